#pragma once

#include "engine/Plugin.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zarpo
{
/** Plays a Waveform or Slicer node's audio under the editor's pointer and records what it plays. */
class ScribblePlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;   // "zarpo_scribble"
    /** Samples of every fade in and out at the edges of a segment. */
    static constexpr int fadeSamples = 64;
    static constexpr double captureSeconds = 60.0;

    /** What the scrubber reads: the audio, its slice starts (may be null), their rate and lock. */
    struct AudioDataView
    {
        const juce::AudioBuffer<float>* buffer = nullptr;
        const std::vector<long long>* markers = nullptr;
        double sampleRate = 44100.0;
        juce::SpinLock* lock = nullptr;
    };

    explicit ScribblePlugin (engine::PluginCreationInfo);
    ~ScribblePlugin() override;

    juce::String getSelectableDescription() override { return "Scribble Plugin"; }
    juce::String getName() const override { return "Scribble"; }
    juce::String getPluginType() override { return xmlTypeName; }
    /** A rate more than 1 Hz away from the capture's prepares a new capture (what was captured
        is dropped). [msg] */
    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** Decodes the whole file as the source; an unreadable file keeps the source there was. [msg] */
    void loadFromFile (const juce::File& file);
    /** Points the scrubber at a node's audio; the pointers must stay valid while they are set,
        and the node changes what they point to only while it holds lock. [msg] */
    void setSlicerData (const juce::AudioBuffer<float>* buffer, const std::vector<long long>* markers, double sampleRate,
                        juce::SpinLock* lock);
    AudioDataView getAudioDataView() const;

    /** A zeroed stereo capture of 60 seconds at the rate, rewound. It is built here and swapped in
        between blocks, so a block never sees it half made; the old one is freed here. [msg] */
    void prepareCapture (double sampleRate);

    /** The slice of a position over the markers of the current block: -1 without markers, else
        the highest index whose marker is at or before it (0 before the first). [audio] */
    int findSliceIndex (std::int64_t samplePosition) const noexcept;
    static int findSliceIndex (const std::vector<long long>* markers, std::int64_t samplePosition) noexcept;

    /** The capture, its samples below getCaptureWritePos() complete. Read on the message thread
        (the editor, once the gesture is over); only prepareCapture changes the buffer itself. */
    const juce::AudioBuffer<float>& getCaptureBuffer() const noexcept { return captureBuffer; }
    int getCaptureWritePos() const noexcept { return captureWritePos.load (std::memory_order_acquire); }
    double getCaptureSampleRate() const noexcept { return captureSampleRate.load(); }

private:
    /** Output samples of one segment for the block's source rate: at least fadeSamples. */
    int segmentLengthFor (double sourceRate) const noexcept;
    void startSegment (double position, int length) noexcept;
    void renderScrub (juce::AudioBuffer<float>& out, int start, int num, bool capturing) noexcept;

    mutable juce::SpinLock dataLock;
    const juce::AudioBuffer<float>* sourceBuffer = nullptr;
    const std::vector<long long>* sourceMarkers = nullptr;
    double sourceSampleRate = 44100.0;
    juce::SpinLock* sourceLock = nullptr;

    juce::AudioBuffer<float> fileBuffer;
    AudioDataView block;                   // the four source values as this block took them
    juce::SpinLock fileBufferLock;         // also tried when the source brings no lock of its own

public:
    // Scrub controls, written by the editor on every drag event and read by the audio thread.
    std::atomic<double> scrubPosition { 0.0 };   // 0 (start) to 1 (end) of the audio
    std::atomic<double> scrubSpeed { 1.0 };      // 0.25 (display bottom) to 4 (top)
    std::atomic<bool> scrubActive { false };     // the pointer is down
    std::atomic<float> segmentMs { 100.0f };     // length of the repeated segment

private:
    // Audio thread only.
    double readPosition = 0.0;             // source samples
    int segmentSamplesLeft = 0;
    int segmentLength = 0;                 // output samples
    int currentSlice = -1;
    bool playing = false;
    int fadeInSamplesLeft = 0;

    // The audio thread only tries captureLock, once per block; prepareCapture holds it for the swap.
    juce::SpinLock captureLock;
    juce::AudioBuffer<float> captureBuffer;
    std::atomic<int> captureWritePos { 0 };
    std::atomic<double> captureSampleRate { 44100.0 };

    std::atomic<double> deviceSampleRate { 44100.0 };
};
} // namespace zarpo
