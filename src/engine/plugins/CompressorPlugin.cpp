#include "engine/plugins/CompressorPlugin.h"

#include <algorithm>
#include <cmath>

#include "engine/FastMath.h"

namespace zarpo::engine
{
namespace
{
constexpr int chunkSize = 256;   // samples of envelope worked out ahead of the gain
} // namespace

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
    nonFinite.startStream();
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
    nonFinite.run (rc, NonFiniteGuard::Check::InputAndOutput, [&] { processBlock (rc); }, [this] { reset(); });
}

void CompressorPlugin::processBlock (const PluginRenderContext& rc)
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
    // A chunk at a time: the envelopes recur sample by sample (both channels side by side), then
    // the gain, (envelope / threshold)^(1 / ratio - 1) taken through decibels without library
    // calls, applies only where an envelope reached the threshold; below it the gain is 1.
    const float exponent = ratioInverse - 1.0f;
    std::array<std::array<float, chunkSize>, 2> envelopeRun;
    for (int done = 0; done < rc.bufferNumSamples; done += chunkSize)
    {
        const int n = std::min (chunkSize, rc.bufferNumSamples - done);
        bool reached = false;   // some envelope at or above the threshold in this chunk
        auto follow = [&] (float level, float& envelope) noexcept
        {
            const float coefficient = level > envelope ? attackCoefficient : releaseCoefficient;
            envelope = level + coefficient * (envelope - level);
            reached = reached | ! (envelope < threshold);
            return envelope;
        };
        if (channels > 1)
        {
            const float *x0 = channelPointers[0] + done, *x1 = channelPointers[1] + done;
            float e0 = envelopes[0], e1 = envelopes[1];
            for (int s = 0; s < n; ++s)
            {
                envelopeRun[0][(size_t) s] = follow (std::abs (x0[s]), e0);
                envelopeRun[1][(size_t) s] = follow (std::abs (x1[s]), e1);
            }
            envelopes = { e0, e1 };
        }
        else
        {
            const float* x0 = channelPointers[0] + done;
            float e0 = envelopes[0];
            for (int s = 0; s < n; ++s)
                envelopeRun[0][(size_t) s] = follow (std::abs (x0[s]), e0);
            envelopes[0] = e0;
        }
        if (reached)
            for (int c = 0; c < channels; ++c)
            {
                float* x = channelPointers[c] + done;
                const float* run = envelopeRun[(size_t) c].data();
                for (int s = 0; s < n; ++s)
                    if (! (run[s] < threshold))
                        x[s] *= fastmath::decibelsToGain (exponent * fastmath::gainToDecibels (run[s] * thresholdInverse));
            }
    }
    for (auto& envelope : envelopes)
        if (! (envelope < -1.0e-8f || envelope > 1.0e-8f))
            envelope = 0.0f;

    if (! outputGain.isSmoothing())
    {
        const float g = outputGain.getTargetValue();
        if (g != 1.0f)
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::multiply (channelPointers[c], g, rc.bufferNumSamples);
        return;
    }
    for (int s = 0; s < rc.bufferNumSamples; ++s)
    {
        const float g = outputGain.getNextValue();
        for (int c = 0; c < channels; ++c)
            channelPointers[c][s] *= g;
    }
}
} // namespace zarpo::engine
