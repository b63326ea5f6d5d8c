#pragma once

#include "composition/CompositionNode.h"
#include "composition/NodeAudioFile.h"
#include "composition/Note.h"
#include "composition/RexFileLoader.h"

#include "engine/AudioTrack.h"
#include "engine/Plugin.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zarpo
{
/** A node holding one decoded audio file and the sample positions its slices start at; notes
    routed to it play one slice each through the slice player on its own track.

    Everything runs on the message thread except receiveNoteEvent (the routing thread) and reset.
    The audio thread reads audioBuffer and sliceMarkers only while it holds bufferLock, which the
    message thread takes only to exchange storage, never while it decodes or copies samples.
*/
class Slicer : public CompositionNode
{
public:
    enum class SliceMode : std::int32_t
    {
        Transient = 0,
        Eighths = 1,
        Sixteenths = 2
    };

    Slicer();
    ~Slicer() override;

    bool acceptsAudioInput() const override { return true; }
    int getActivityCounter() const override { return activityCounter.load (std::memory_order_relaxed); }
    void process (double) noexcept override {}
    /** Activity counter to 0. [any] */
    void reset() noexcept override;

    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    /** Copies the user's file into the working folder and takes it as the node's audio; the
        markers stay. A file no reader can be made for leaves everything as it was. */
    void loadAudioFile (const juce::File& source);
    /** Takes audio bytes (an embedded clip) and names the node; null or empty does nothing. */
    void loadFromMemory (const void* data, int numBytes, const juce::String& clipName);
    /** Decodes the whole file into audioBuffer (empty when no reader can be made). */
    void readAudioIntoBuffer (const juce::File& file);
    void createThumbnailFromFile (const juce::File& file);

    /** Markers from the transients at transientSensitivity; nothing without samples. */
    void applyTransientDetection();
    /** Two (Eighths) or four (otherwise) equal slices per whole beat of length, at least one;
        nothing without samples or a length not above 0. */
    void applyStraightSlices (SliceMode mode);
    /** The nearest zero crossing within 1,024 samples. */
    long long snapToZeroCrossing (long long samplePosition) const;
    /** length becomes the nearest of 4, 8, 16, 32 and 64 beats (a tie to the smaller) for the
        audio's duration at the tempo. */
    void snapBeatLength (double tempoBpm);

    /** REX loops are read through RexFileLoader; without a loop from it nothing changes. */
    void loadRexFile (const juce::File& file);
    /** Takes a decoded REX loop as the node's audio and markers, named after rexFile. */
    void applyRexResult (RexLoadResult result, const juce::File& rexFile);

    /** Counts note-ons. [clock, midi, msg] */
    void receiveNoteEvent (const NoteEvent& event) noexcept;

    juce::AudioThumbnail& getThumbnail() noexcept { return audioFiles.getThumbnail(); }
    const juce::File& getAudioFile() const noexcept { return audioFile; }

    juce::AudioBuffer<float> audioBuffer;
    double audioSampleRate = 44100.0;
    mutable juce::SpinLock bufferLock;
    double length = 4.0;                 // beats
    double lengthInSeconds = 0.0;
    int numChannels = 0;
    std::vector<long long> sliceMarkers;
    SliceMode sliceMode = SliceMode::Transient;
    float transientSensitivity = 0.5f;   // 0 to 1 in the editor; used as it is
    std::atomic<std::int32_t> activityCounter { 0 };
    std::atomic<std::uint64_t> activeSliceMask { 0 };
    juce::String presetWaveId;

    // The player and its track, resolved when the node is wired so that note routing walks no
    // track list; swapped under the clock lock, read by the routing thread under it.
    engine::Plugin::Ptr player;           // a SlicerPlugin
    engine::AudioTrack::Ptr playerTrack;

private:
    void applyFacts (const NodeAudioFile::Facts& facts);
    /** Exchanges the storage of audioBuffer under the lock; the old storage goes after it. */
    void swapInAudio (juce::AudioBuffer<float>& newAudio);
    void replaceMarkers (std::vector<long long>& newMarkers);

    NodeAudioFile audioFiles;
    juce::File audioFile;
};
} // namespace zarpo
