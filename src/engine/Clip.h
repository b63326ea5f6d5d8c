#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/EngineTypes.h"

namespace zarpo::engine
{
class AudioTrack;

/** Where a clip sits: its time on the timeline (seconds) and the offset into its source. */
struct ClipPosition
{
    TimeRange time;
    double offset = 0.0;
};

/** One block of clip playback, in edit time. [audio] */
struct ClipBlock
{
    juce::AudioBuffer<float>* audio = nullptr;   // two channels, numSamples long; clips add into it
    juce::MidiBuffer* midi = nullptr;            // the track's MIDI for the block
    int numSamples = 0;
    double sampleRate = 0.0;
    double time = 0.0;                           // seconds at the block start
};

/** Something placed on a track's timeline. Reference-counted like plug-ins; the track holds it,
    and so does every plan that plays it. [msg, export] */
class Clip : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Clip>;

    Clip (AudioTrack& owner, EditItemID, const juce::String& name, TimeRange position);
    ~Clip() override;

    const EditItemID itemID;

    juce::String getName() const { return name; }
    void setName (const juce::String& newName);
    /** Seconds of edit time. */
    TimeRange getPosition() const noexcept { return position; }

    /** Null once removed. */
    AudioTrack* getTrack() const noexcept { return track.load(); }
    /** Takes the clip off its track; it stays alive while referenced. */
    void removeFromParent();

    // engine-internal ------------------------------------------------------------------------
    void setTrack (AudioTrack* t) noexcept { track.store (t); }

    /** Immutable data a plan keeps for its blocks, taken at compile time. [msg, export] */
    virtual std::shared_ptr<const void> getPlaybackSnapshot() const { return {}; }
    /** Makes the player ready for the rate and block size. Only called while no plan plays the
        clip. [msg, export] */
    virtual void prepareToPlay (double sampleRate, int maxBlockSize) = 0;
    /** Adds the clip's audio or MIDI for the block while the transport plays. [audio] */
    virtual void renderBlock (const ClipBlock&, const void* snapshot) noexcept = 0;
    /** The transport is stopped: end whatever sounds, at sample 0. [audio] */
    virtual void stopPlayback (juce::MidiBuffer&) noexcept {}

    /** How many plans hold this clip; kept by the plans on the message thread. */
    int planUseCount = 0;
    /** The serial of the last plan swap whose new plan holds this clip. [audio] */
    std::uint64_t swapMark = 0;

protected:
    /** The clip's subtree in the track state, or invalid for clips that are not saved. */
    juce::ValueTree state;

private:
    std::atomic<AudioTrack*> track;
    juce::String name;
    TimeRange position;
};

/** MIDI events on a track, in seconds relative to the clip start. Not saved with the edit: MIDI
    clips exist only while an export renders. The player chases notes that are held where playback
    starts, and ends its notes at a stop, a jump and the clip end. */
class MidiClip : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiClip>;
    using Clip::Clip;

    /** Adds the events, whose time stamps are seconds of edit time; note pairs are kept matched.
        A plan that already plays the clip keeps its events until the next compile, which the
        merge asks for. [msg, export] */
    void mergeInMidiSequence (const juce::MidiMessageSequence&);
    /** Times relative to the clip start. */
    const juce::MidiMessageSequence& getSequence() const noexcept { return sequence; }

    // engine-internal
    struct Event
    {
        double time = 0.0;                 // relative to the clip start
        double noteOffTime = 0.0;          // note-ons: time of the matching note-off (+inf when none)
        juce::uint8 bytes[3] {};
        int size = 0;
    };
    using Events = std::vector<Event>;

    std::shared_ptr<const void> getPlaybackSnapshot() const override { return events; }
    void prepareToPlay (double, int) override {}
    void renderBlock (const ClipBlock&, const void* snapshot) noexcept override;
    void stopPlayback (juce::MidiBuffer&) noexcept override;

private:
    void releaseHeldNotes (juce::MidiBuffer&, int samplePosition) noexcept;
    void trackNote (const Event&) noexcept;

    juce::MidiMessageSequence sequence;
    std::shared_ptr<const Events> events = std::make_shared<const Events>();

    // audio only
    const void* lastSnapshot = nullptr;
    double expectedTime = -1.0;            // where the next continuous block starts; < 0: none
    size_t cursor = 0;
    std::array<std::bitset<128>, 16> heldNotes {};
    bool anyHeld = false;
};
} // namespace zarpo::engine
