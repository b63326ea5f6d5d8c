#pragma once

#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/Clip.h"
#include "engine/EngineTypes.h"
#include "engine/LiveMidiQueue.h"
#include "engine/PluginList.h"
#include "engine/TrackOutput.h"

namespace zarpo::engine
{
class Edit;
class VolumeAndPanPlugin;
class LevelMeterPlugin;
class WaveAudioClip;

/** One track of an edit: a plug-in chain fed by live MIDI, device inputs and other tracks, with one
    output. The edit owns it; it may outlive the edit as an orphan that is never processed. */
class AudioTrack : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioTrack>;

    /** Made by the edit from its "TRACK" subtree. [msg] */
    AudioTrack (Edit&, const juce::ValueTree& state);
    ~AudioTrack() override;

    juce::ValueTree state;
    const EditItemID itemID;

    /** Null once the track was deleted for longer than the grace period, or the edit is gone. [any] */
    Edit* getEdit() const noexcept { return edit.load(); }

    /** [any; copies under a spin lock, no allocation] */
    juce::String getName() const;
    /** [msg] */
    void setName (const juce::String&);

    /** The id of the node this track belongs to, saved as "nodeId"; empty when none.
        getNodeId: [any; copies under a spin lock]; setNodeId: [msg] */
    juce::String getNodeId() const;
    void setNodeId (const juce::String&);

    /** [msg] Not structural: takes effect at the next block. */
    void setMute (bool);
    /** Own mute, or, when asked, the mute of any track this one feeds, directly or through others. [any] */
    bool isMuted (bool includeMutingByDestination = false) const noexcept;

    bool isProcessing() const noexcept { return true; }

    TrackOutput& getOutput() noexcept { return output; }
    const TrackOutput& getOutput() const noexcept { return output; }

    PluginList pluginList;

    /** The first of each in list order, or null. [any] */
    VolumeAndPanPlugin* getVolumePlugin() const;
    LevelMeterPlugin* getLevelMeterPlugin() const;

    /** The clips in insertion order. [msg, export] */
    juce::Array<Clip*> getClips() const;
    /** A new MIDI clip over the range (seconds); the selection manager is ignored. [msg, export] */
    MidiClip* insertMIDIClip (const juce::String& name, TimeRange, void* selectionManager = nullptr);
    /** A new wave clip of the file at the position; with deleteExistingClips the track's other
        clips go first. The clip is saved in the track state. [msg] */
    WaveAudioClip* insertWaveClip (const juce::String& name, const juce::File&, ClipPosition, bool deleteExistingClips);
    /** [msg, export] */
    void removeClip (Clip&);

    /** Plays the message one block after it arrives, at its sample of the next block (stamped now
        on the live clock, or at the thread's LiveClock::ScopedArrival). Messages of 1 to 3 bytes
        only; refused ones are counted. [any; never blocks, never allocates] */
    void injectLiveMidiMessage (const juce::MidiMessage&, int mpeSourceID = 0) noexcept;
    int getNumDroppedLiveMidiMessages() const noexcept { return liveMidi.getNumDropped(); }

    // engine-internal
    LiveMidiQueue& getLiveMidiQueue() noexcept { return liveMidi; }
    /** True while the track is in its edit's track list. [any] */
    bool isInEdit() const noexcept { return inEdit.load(); }
    void setInEdit (bool b) noexcept { inEdit.store (b); }
    void markOrphaned();
    /** Adds a clip read from the track state. [msg] */
    void addClipFromState (Clip::Ptr);
    juce::uint32 removedAtMs = 0;

private:
    std::atomic<Edit*> edit;
    TrackOutput output;
    mutable juce::SpinLock nameLock;   // innermost lock: never held while another is taken
    juce::String name, nodeId;
    // shared: written by msg, read by any
    std::atomic<bool> muted { false };
    std::atomic<bool> inEdit { false };
    LiveMidiQueue liveMidi;
    juce::ReferenceCountedArray<Clip> clips;

    JUCE_DECLARE_NON_COPYABLE (AudioTrack)
};

using Track = AudioTrack;
} // namespace zarpo::engine
