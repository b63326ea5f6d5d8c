#include "engine/plugins/PhaserPlugin.h"

#include <cmath>

namespace zarpo::engine
{
namespace
{
float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }
} // namespace

const char* PhaserPlugin::xmlTypeName = "phaser";

PhaserPlugin::PhaserPlugin (PluginCreationInfo info) : Plugin (info)
{
    depth.refer (state, "depth", 0.5f);
    rate.refer (state, "rate", 1.0f);
    feedback.refer (state, "feedback", 0.7f);
}

void PhaserPlugin::refreshFromState()
{
    depth.refresh();
    rate.refresh();
    feedback.refresh();
}

void PhaserPlugin::initialise (const PluginInitialisationInfo& info)
{
    phaser.prepare ({ info.sampleRate, (juce::uint32) juce::jmax (1, info.blockSizeSamples), 2 });
    phaser.setCentreFrequency (1300.0f);
    phaser.setMix (0.5f);
    lastSettings = { -1.0f, -1.0f, -1.0f };
    applySettings();
    phaser.reset();
}

void PhaserPlugin::reset()
{
    phaser.reset();
}

// Real-time: [audio] ------------------------------------------------------
void PhaserPlugin::applySettings() noexcept
{
    const std::array<float, 3> now { juce::jlimit (0.0f, 1.0f, finiteOr (depth.get(), 0.5f)),
                                     juce::jlimit (0.1f, 10.0f, finiteOr (rate.get(), 1.0f)),
                                     juce::jlimit (0.0f, 0.95f, finiteOr (feedback.get(), 0.7f)) };
    if (now == lastSettings)
        return;
    phaser.setDepth (now[0]);
    phaser.setRate (now[1]);
    phaser.setFeedback (now[2]);
    lastSettings = now;
}

void PhaserPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;
    applySettings();
    auto& b = *rc.destBuffer;
    const int channels = juce::jmin (2, b.getNumChannels());
    float* channelPointers[2] = { b.getWritePointer (0, rc.bufferStartSample),
                                  channels > 1 ? b.getWritePointer (1, rc.bufferStartSample) : nullptr };
    juce::dsp::AudioBlock<float> block (channelPointers, (size_t) channels, (size_t) rc.bufferNumSamples);
    phaser.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace zarpo::engine
