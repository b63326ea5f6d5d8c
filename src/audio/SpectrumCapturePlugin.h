#pragma once

#include "core/RelaxedAtomic.h"
#include "engine/Plugin.h"

namespace zarpo
{
/** Copies the audio passing a node's track into a FIFO from which its mixer strip draws a spectrum. */
class SpectrumCapturePlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;   // "zarpo_spectrum_capture"
    static constexpr int fifoSize = 4096;   // 4095 samples usable

    explicit SpectrumCapturePlugin (engine::PluginCreationInfo);
    ~SpectrumCapturePlugin() override;

    juce::String getSelectableDescription() override { return "Spectrum Capture Plugin"; }
    juce::String getName() const override { return "Spectrum Capture"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** Reads the oldest numSamples per channel into dest (2 channels) when that many are ready. [msg] */
    bool readSpectrumChunk (juce::AudioBuffer<float>& dest, int numSamples = 1024);

    juce::AbstractFifo spectrumFifo { fifoSize };
    juce::AudioBuffer<float> spectrumBuffer { 2, fifoSize };
    RelaxedAtomic<bool> spectrumEnabled { false };

private:
    juce::SpinLock readLock;   // the reader copying; the writer only tries it to drop old samples
};
} // namespace zarpo
