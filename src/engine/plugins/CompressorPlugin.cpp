#include "engine/plugins/CompressorPlugin.h"

#include <cmath>

#include "engine/FastMath.h"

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
    sampleRate = info.sampleRate;
    outputGain.reset (info.sampleRate, 0.01);
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outputDbParam->getCurrentValue()));
    lastSettings = {};
    applySettings();
    reset();
}

void CompressorPlugin::reset()
{
    envelopes.fill (0.0f);
}

// Real-time: [audio] ------------------------------------------------------
void CompressorPlugin::applySettings() noexcept
{
    const std::array<float, 4> now { thresholdParam->getCurrentValue(), ratioParam->getCurrentValue(),
                                     attackParam->getCurrentValue(), releaseParam->getCurrentValue() };
    if (now == lastSettings)
        return;
    // A time constant of t ms makes the envelope follow with e^(-2 pi 1000 / (rate t)) per sample.
    const double perMs = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    auto coefficientFor = [perMs] (float ms) { return ms < 1.0e-3f ? 0.0f : (float) std::exp (perMs / ms); };
    threshold = juce::jmax (0.01f, now[0]);
    thresholdInverse = 1.0f / threshold;
    ratioInverse = 1.0f / juce::jmax (1.0f, now[1]);
    attackCoefficient = coefficientFor (juce::jmax (0.3f, now[2]));
    releaseCoefficient = coefficientFor (juce::jmax (10.0f, now[3]));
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
    // Above the threshold the gain is (envelope / threshold)^(1 / ratio - 1), taken through
    // decibels without library calls; both channels in one pass.
    const float exponent = ratioInverse - 1.0f;
    for (int s = 0; s < rc.bufferNumSamples; ++s)
        for (int c = 0; c < channels; ++c)
        {
            const float x = channelPointers[c][s];
            const float level = std::abs (x);
            auto& envelope = envelopes[(size_t) c];
            const float coefficient = level > envelope ? attackCoefficient : releaseCoefficient;
            envelope = level + coefficient * (envelope - level);
            const float gain = envelope < threshold
                                   ? 1.0f
                                   : fastmath::decibelsToGain (exponent * fastmath::gainToDecibels (envelope * thresholdInverse));
            channelPointers[c][s] = gain * x;
        }
    for (auto& envelope : envelopes)
        if (! (envelope < -1.0e-8f || envelope > 1.0e-8f))
            envelope = 0.0f;

    for (int s = 0; s < rc.bufferNumSamples; ++s)
    {
        const float g = outputGain.getNextValue();
        for (int c = 0; c < channels; ++c)
            channelPointers[c][s] *= g;
    }
}
} // namespace zarpo::engine
