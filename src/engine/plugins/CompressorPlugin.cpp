#include "engine/plugins/CompressorPlugin.h"

namespace zarpo::engine
{
const char* CompressorPlugin::xmlTypeName = "compressor";

CompressorPlugin::CompressorPlugin (PluginCreationInfo info)
    : Plugin (info),
      thresholdParam (addParam ("threshold", "Threshold", { 0.01f, 1.0f }, 1.0f, "threshold")),
      ratioParam (addParam ("ratio", "Ratio", { 1.0f, 20.0f }, 2.0f, "ratio")),
      attackParam (addParam ("attack", "Attack", { 0.3f, 200.0f }, 10.0f, "attack")),
      releaseParam (addParam ("release", "Release", { 10.0f, 1000.0f }, 100.0f, "release")),
      outputDbParam (addParam ("output gain", "Output Gain", { -20.0f, 20.0f }, 0.0f, "outputDb"))
{
}

void CompressorPlugin::setThreshold (float linearGain)
{
    thresholdParam->setParameter (linearGain, juce::sendNotification);
}

void CompressorPlugin::setRatio (float ratio)
{
    ratioParam->setParameter (ratio, juce::sendNotification);
}

void CompressorPlugin::initialise (const PluginInitialisationInfo& info)
{
    compressor.prepare ({ info.sampleRate, (juce::uint32) juce::jmax (1, info.blockSizeSamples), 2 });
    outputGain.reset (info.sampleRate, 0.01);
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outputDbParam->getCurrentValue()));
    lastSettings = {};
    applySettings();
    compressor.reset();
}

void CompressorPlugin::reset()
{
    compressor.reset();
}

// Real-time: [audio] ------------------------------------------------------
void CompressorPlugin::applySettings() noexcept
{
    const std::array<float, 4> now { thresholdParam->getCurrentValue(), ratioParam->getCurrentValue(),
                                     attackParam->getCurrentValue(), releaseParam->getCurrentValue() };
    if (now == lastSettings)
        return;
    compressor.setThreshold (juce::Decibels::gainToDecibels (juce::jmax (0.01f, now[0])));
    compressor.setRatio (juce::jmax (1.0f, now[1]));
    compressor.setAttack (juce::jmax (0.3f, now[2]));
    compressor.setRelease (juce::jmax (10.0f, now[3]));
    lastSettings = now;
}

void CompressorPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;
    applySettings();
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (outputDbParam->getCurrentValue()));

    auto& b = *rc.destBuffer;
    const int channels = juce::jmin (2, b.getNumChannels());
    float* channelPointers[2] = { b.getWritePointer (0, rc.bufferStartSample),
                                  channels > 1 ? b.getWritePointer (1, rc.bufferStartSample) : nullptr };
    juce::dsp::AudioBlock<float> block (channelPointers, (size_t) channels, (size_t) rc.bufferNumSamples);
    compressor.process (juce::dsp::ProcessContextReplacing<float> (block));

    for (int s = 0; s < rc.bufferNumSamples; ++s)
    {
        const float g = outputGain.getNextValue();
        for (int c = 0; c < channels; ++c)
            channelPointers[c][s] *= g;
    }
}
} // namespace zarpo::engine
