#pragma once

#include "core/RelaxedAtomic.h"
#include "engine/Plugin.h"

namespace zarpo
{
/** Records the audio passing a track into a buffer prepared ahead, for the main window's WAV export. */
class RecordingCapturePlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;   // "zarpo_recording_capture"

    explicit RecordingCapturePlugin (engine::PluginCreationInfo);
    ~RecordingCapturePlugin() override;

    juce::String getSelectableDescription() override { return "Recording Capture Plugin"; }
    juce::String getName() const override { return "Recording Capture"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** Sizes (allocating when the size differs) and clears the recording and rewinds it; leaves
        `capturing` alone. Must not be called while capturing. [msg] */
    void prepareCapture (double sampleRate, int numSamples, int numChannels);
    void startCapture() noexcept;
    void stopCapture() noexcept;
    /** The samples the audio thread has finished writing into recordBuffer; what it wrote up to
        there is visible to the caller. [any] */
    int getPublishedSampleCount() const noexcept { return publishedSamples.load (std::memory_order_acquire); }

    juce::AudioBuffer<float> recordBuffer;
    RelaxedAtomic<bool> capturing { false };
    RelaxedAtomic<int> recordPosition { 0 };
    double recordSampleRate = 44100.0;

private:
    bool bufferKnownClear = true;
    std::atomic<int> publishedSamples { 0 };
};
} // namespace zarpo
