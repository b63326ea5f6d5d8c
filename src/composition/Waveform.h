#pragma once

#include "composition/CompositionNode.h"
#include "composition/NodeAudioFile.h"
#include "composition/WavePlayheadLane.h"
#include "core/RelaxedAtomic.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <memory>

namespace zarpo
{
/** A node holding one audio file as a loop, run by four playhead lanes in beats; the project
    builds its tracks and clips from the working copy and the fields below.

    process and reset run on the clock thread under the clock lock; everything else, and the
    editors' writes to the lane and region fields, on the message thread.
*/
class Waveform : public CompositionNode
{
public:
    static constexpr int numLanes = 4;

    Waveform();
    ~Waveform() override;

    bool acceptsAudioInput() const override { return true; }

    /** Applies waiting lane commands when a whole beat passes, then moves the enabled lanes.
        Allocates nothing. [clock] */
    void process (double deltaBeats) noexcept override;
    /** Counter to 0, waiting commands dropped, every lane back to loopStart. [clock, msg] */
    void reset() noexcept override;

    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    /** Copies the user's file into the working folder and takes it as the node's audio. A file no
        reader can be made for leaves the node's audio, name, preset id and lengths as they were. */
    void loadAudioFile (const juce::File& source);
    /** Takes audio bytes (an embedded clip) and names the node; null or empty does nothing. */
    void loadFromMemory (const void* data, int numBytes, const juce::String& clipName);

    /** The shortest loop a Waveform plays, in beats. */
    static constexpr double shortestLoopBeats = 4.0;

    /** length becomes the nearest of 4, 8, 16, 32 and 64 beats (a tie to the smaller) for the
        audio's duration at the tempo; nothing without audio or with a tempo not above 0. */
    void snapBeatLength (double tempoBpm);
    /** Whether the audio lasts less than the shortest loop at the tempo: such a one-shot plays at
        its own speed and pitch, padded with silence to the loop, never stretched. */
    bool isShorterThanShortestLoop (double tempoBpm) const noexcept;

    /** Each lane's position / length in 0..1 while enabled, else 0. [msg] */
    std::array<double, numLanes> getLaneVisualStates() const;

    /** The nearest zero crossing of the left channel within 1,024 samples, in beats; the given
        position when there is none or no audio. Opens a reader on every call. */
    double findNearestZeroCrossing (double beatPosition) const;

    /** The thumbnail draws the file, or stays empty when no reader can be made for it. */
    void createThumbnailFromFile (const juce::File& file);

    /** Step 1 of process: waiting commands take effect when the whole beat grew. [clock] */
    void applyPendingLaneChanges (double previousCounter, double newCounter) noexcept;
    /** Step 2 of process for one lane: moves and wraps it inside the loop region. [clock] */
    void processLane (WavePlayheadLane& lane, double deltaBeats) const noexcept;

    struct LoopRegion
    {
        double start = 0.0, end = 0.0, span = 0.0;
    };
    /** The lanes' loop region in beats; span is length when end - start is not positive. [any] */
    LoopRegion getLoopRegion() const noexcept;

    juce::AudioThumbnail& getThumbnail() noexcept { return audioFiles.getThumbnail(); }
    const juce::File& getAudioFile() const noexcept { return audioFile; }

    double sampleStart = 0.0;                       // beats
    RelaxedAtomic<double> sampleEnd { -1.0 };       // beats; negative: length
    RelaxedAtomic<double> loopStart { 0.0 };        // beats
    RelaxedAtomic<double> loopEnd { -1.0 };         // beats; negative: length
    int timeStretchMode = 0;                        // 0 resampled, 1 time-stretched
    int outputRouting = 0;                          // 0 one output, 1 one output per lane
    RelaxedAtomic<double> length { 4.0 };           // beats
    double lengthInSeconds = 0.0;
    int numChannels = 0;
    double audioSampleRate = 44100.0;
    juce::String presetWaveId;
    std::array<WavePlayheadLane, numLanes> lanes;

private:
    void applyFacts (const NodeAudioFile::Facts& facts);
    void takeWrittenCopy (const juce::File& copy, bool createdNow, const juce::String& nodeName, bool clearPreset,
                          bool logFacts);

    double beatCounter = 0.0;   // clock only
    NodeAudioFile audioFiles;
    juce::File audioFile;
};
} // namespace zarpo
