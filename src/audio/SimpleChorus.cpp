/*
 * Delays each channel by a slowly varying number of samples and blends the delayed signal back
 * into the buffer. For each sample, process stores the dry input in both lines, reads each line
 * behind the shared write index, then advances the sweep and the index. The lines and phase carry
 * over between calls, so consecutive blocks join without a jump.
 */
#include "audio/SimpleChorus.h"

#include <cmath>

namespace zarpo
{
void SimpleChorus::prepare (double newSampleRate, int) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
void SimpleChorus::reset() noexcept
{
    left.fill (0.0f);
    right.fill (0.0f);
    writeIndex = 0;
    lfoPhase = 0.0;
}

namespace
{
float readLine (const std::array<float, SimpleChorus::lineLength>& line, int writeIndex, float sweepPosition, float sweepSamples) noexcept
{
    // The delay stays between 100 and 700 samples, so one added line length is enough: write index
    // 100 with a delay of 400 gives -300, which becomes 3796.
    auto r = (float) writeIndex - (sweepPosition * sweepSamples + 400.0f);
    if (r < 0.0f)
        r += (float) SimpleChorus::lineLength;
    // Adding the length to a tiny negative can round to exactly 4096, which the remainder turns
    // back into 0.
    const int j = ((int) r) % SimpleChorus::lineLength;
    const int j2 = (j + 1) % SimpleChorus::lineLength;
    const float u = r - std::floor (r);
    return line[(size_t) j] + u * (line[(size_t) j2] - line[(size_t) j]);
}
} // namespace

void SimpleChorus::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, float rateHz, float depth, float mix) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    constexpr float twoPi = 6.2831855f;
    const double increment = (double) rateHz / sampleRate;
    // Within one line length whatever the caller hands in, so the read never leaves the line.
    const float safeDepth = depth > 1.0f ? 1.0f : (depth >= -1.0f ? depth : (depth < -1.0f ? -1.0f : 0.0f));
    const float sweep = safeDepth * 300.0f;
    auto* l = buffer.getWritePointer (0);
    auto* r = buffer.getWritePointer (1);

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        // The input goes into the lines before the mix below overwrites it in place.
        left[(size_t) writeIndex] = l[i];
        right[(size_t) writeIndex] = r[i];

        const auto phase = (float) lfoPhase;
        const float s = std::sin (twoPi * phase);
        const float c = std::cos (twoPi * phase);
        const float wetLeft = readLine (left, writeIndex, s, sweep);
        const float wetRight = readLine (right, writeIndex, c, sweep);

        l[i] = l[i] * (1.0f - mix) + wetLeft * mix;
        r[i] = r[i] * (1.0f - mix) + wetRight * mix;

        lfoPhase += increment;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
        writeIndex = (writeIndex + 1) % lineLength;
    }
}
} // namespace zarpo
