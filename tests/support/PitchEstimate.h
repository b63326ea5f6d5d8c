#pragma once

namespace zarpo::testing
{
/** The frequency (Hz) of a periodic signal from its rising zero crossings, each placed between
    its two samples; 0 when fewer than two crossings are found. */
inline double estimateFrequencyHz (const float* samples, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < numSamples; ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            const auto at = (double) (i - 1) + (double) -samples[i - 1] / (double) (samples[i] - samples[i - 1]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (double) (crossings - 1) * sampleRate / (last - first) : 0.0;
}
} // namespace zarpo::testing
