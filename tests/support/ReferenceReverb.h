/*
 * Sums the input to mono, scales it down and sends it through eight parallel damped combs and then
 * four all-passes in series, once per side with different delay lengths. The two results are mixed
 * with the dry signal in place. Delay lines and gain ramps carry over from block to block, so
 * output depends on all earlier calls.
 */
#pragma once

#include <array>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::testing
{
/** The engine's reverb written the plain way, one comb and one sample at a time, for tests and
    benchmarks to hold the plug-in's combs side by side against. Parameters are the plug-in's
    (all 0..1); set them before each block, as the plug-in reads its parameters per block. */
class ReferenceReverb
{
public:
    struct Parameters
    {
        float roomSize = 0.5f, damping = 0.5f, wetLevel = 0.33f, dryLevel = 0.4f, width = 1.0f;
        bool operator== (const Parameters&) const = default;
    };

    ReferenceReverb (double sampleRate, const Parameters& initial)
    {
        static constexpr std::array<int, 8> combTunings { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
        static constexpr std::array<int, 4> allPassTunings { 556, 441, 341, 225 };
        const int rate = (int) sampleRate;
        for (size_t side = 0; side < 2; ++side)
        {
            const int spread = side == 0 ? 0 : 23;
            // Delays are given in samples at 44100 Hz and truncated after scaling: at 48000 the
            // first comb gets 1214 samples on the left and 1239 on the right. At least one sample
            // keeps the index wrap valid.
            for (size_t i = 0; i < 8; ++i)
                combs[side][i].buffer.assign ((size_t) juce::jmax (1, (rate * (combTunings[i] + spread)) / 44100), 0.0f);
            for (size_t i = 0; i < 4; ++i)
                allPasses[side][i].buffer.assign ((size_t) juce::jmax (1, (rate * (allPassTunings[i] + spread)) / 44100), 0.0f);
        }
        setParameters (initial);
        // Resetting after the targets are set makes the first block start at them; later changes
        // ramp over 10 ms.
        for (auto* smoothed : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
            smoothed->reset (sampleRate, 0.01);
    }

    void setParameters (const Parameters& p)
    {
        if (p == last)
            return;
        last = p;
        const float wet = (p.wetLevel / 3.0f) * 3.0f, dry = (p.dryLevel / 2.0f) * 2.0f;
        dryGain.setTargetValue (dry);
        // Width 1 gives wet1 = wet and wet2 = 0, keeping the sides apart; width 0 gives both half
        // of wet, so both sides get the same reverb.
        wetGain1.setTargetValue (0.5f * wet * (1.0f + p.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - p.width));
        damping.setTargetValue (p.damping * 0.4f);
        // Stays within 0.7..0.98 for a room size of 0..1, below 1 so that the combs die away.
        feedback.setTargetValue (p.roomSize * 0.28f + 0.7f);
    }

    /** right may be null (mono). */
    void process (float* left, float* right, int n) noexcept
    {
        juce::ScopedNoDenormals noDenormals;
        for (int i = 0; i < n; ++i)
        {
            const float input = (right != nullptr ? left[i] + right[i] : left[i]) * 0.015f;
            const float d = damping.getNextValue(), fb = feedback.getNextValue(), dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue(), wet2 = right != nullptr ? wetGain2.getNextValue() : 0.0f;
            const float outL = side (0, input, d, fb);
            if (right == nullptr)
            {
                left[i] = outL * wet1 + left[i] * dry;
                continue;
            }
            const float outR = side (1, input, d, fb);
            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }
    }

private:
    struct Line
    {
        std::vector<float> buffer;
        size_t index = 0;
        float last = 0.0f;
    };

    static float flushed (float x) noexcept
    {
        // Rounding near 0.1 swallows tiny values: 1e-9 comes back as 0, so decaying tails end.
        // Simplifying the two steps away would lose this.
        x += 0.1f;
        x -= 0.1f;
        return x;
    }

    float side (size_t s, float input, float d, float fb) noexcept
    {
        float out = 0.0f;
        for (auto& comb : combs[s])
        {
            const float output = comb.buffer[comb.index];
            out += output;
            // A one-pole low-pass inside the feedback loop: higher d keeps more of the previous
            // value and dulls the tail.
            comb.last = flushed (output * (1.0f - d) + comb.last * d);
            comb.buffer[comb.index] = flushed (input + comb.last * fb);
            comb.index = (comb.index + 1) % comb.buffer.size();
        }
        for (auto& allPass : allPasses[s])
        {
            const float buffered = allPass.buffer[allPass.index];
            // Stored before out is replaced, since the line needs the stage's input.
            allPass.buffer[allPass.index] = flushed (out + buffered * 0.5f);
            out = buffered - out;
            allPass.index = (allPass.index + 1) % allPass.buffer.size();
        }
        return out;
    }

    std::array<std::array<Line, 8>, 2> combs;
    std::array<std::array<Line, 4>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
    // Outside 0..1, so the constructor's first setParameters is not taken as unchanged.
    Parameters last { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
};
} // namespace zarpo::testing
