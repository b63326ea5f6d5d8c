#pragma once

#include <array>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/FastMath.h"

namespace zarpo::testing
{
/** The engine's compressor written the plain way, one channel and one sample at a time, for
    tests and benchmarks to hold the plug-in's vectorised block against. Fixed settings, no
    smoothing of the output gain; call process once per block, as the plug-in is called. */
class ReferenceCompressor
{
public:
    ReferenceCompressor (double sampleRate, float thresholdGain, float ratio, float attackMs, float releaseMs, float outputDb)
    {
        const double perMs = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        auto coefficientFor = [perMs] (float ms) { return ms < 1.0e-3f ? 0.0f : (float) std::exp (perMs / ms); };
        threshold = juce::jmax (0.01f, thresholdGain);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / juce::jmax (1.0f, ratio);
        attack = coefficientFor (juce::jmax (0.3f, attackMs));
        release = coefficientFor (juce::jmax (10.0f, releaseMs));
        outputGain = juce::Decibels::decibelsToGain (outputDb);
    }

    void process (juce::AudioBuffer<float>& b, int start, int n) noexcept
    {
        juce::ScopedNoDenormals noDenormals;
        const float exponent = ratioInverse - 1.0f;
        for (int c = 0; c < juce::jmin (2, b.getNumChannels()); ++c)
        {
            float* x = b.getWritePointer (c, start);
            float& envelope = envelopes[(size_t) c];
            for (int s = 0; s < n; ++s)
            {
                const float level = std::abs (x[s]);
                const float coefficient = level > envelope ? attack : release;
                envelope = level + coefficient * (envelope - level);
                if (! (envelope < threshold))
                    x[s] *= engine::fastmath::decibelsToGain (exponent * engine::fastmath::gainToDecibels (envelope * thresholdInverse));
                if (outputGain != 1.0f)
                    x[s] *= outputGain;
            }
            if (! (envelope < -1.0e-8f || envelope > 1.0e-8f))
                envelope = 0.0f;
        }
    }

private:
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f, attack = 0.0f, release = 0.0f, outputGain = 1.0f;
    std::array<float, 2> envelopes {};
};
} // namespace zarpo::testing
