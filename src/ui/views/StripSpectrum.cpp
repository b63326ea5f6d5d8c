/*
 * Turns one block of mono samples into log-spaced band levels for a display. The block is windowed
 * and transformed in place, the magnitudes inside each band are averaged and put on a decibel
 * scale, and the result is folded into levels and peaks that persist between analyses until they
 * are cleared.
 */
#include "ui/views/StripSpectrum.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
StripSpectrum::StripSpectrum() = default;

std::pair<int, int> StripSpectrum::getBandBins (int band, double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double binWidth = rate / fftSize;
    auto binOf = [binWidth] (double hz) { return juce::jlimit (0, fftSize / 2 - 1, (int) (hz / binWidth)); };
    // Band edges rise by a constant ratio, and one band's upper edge is the next one's lower edge.
    // At 44100 Hz a bin is about 43.07 Hz wide, so band 0 (40 to about 42.6 Hz) has both edges in
    // bin 0.
    const double lower = lowestHz * std::pow ((double) spanRatio, band / (double) numBands);
    const double upper = lowestHz * std::pow ((double) spanRatio, (band + 1) / (double) numBands);
    return { binOf (lower), binOf (upper) };
}

float StripSpectrum::levelOfMagnitude (float scaled) noexcept
{
    // The negated test sends NaN to 0 as well.
    if (! (scaled > 0.0f))
        return 0.0f;
    const float dB = 20.0f * std::log10 (scaled);
    return juce::jlimit (0.0f, 1.0f, (dB + 90.0f) / 90.0f);
}

void StripSpectrum::bandValues (const float* magnitudes, double sampleRate, std::array<float, numBands>& out) noexcept
{
    for (int i = 0; i < numBands; ++i)
    {
        const auto [lower, upper] = getBandBins (i, sampleRate);
        float value = magnitudes[lower];
        // Low bands can be narrower than one bin; an empty range keeps the single bin read above
        // and avoids dividing by zero.
        if (lower < upper)
        {
            float sum = 0.0f;
            for (int b = lower; b < upper; ++b)
                sum += magnitudes[b];
            value = sum / (float) (upper - lower);
        }
        out[(size_t) i] = levelOfMagnitude (value / 512.0f);
    }
}

void StripSpectrum::analyse (const float* mono, double sampleRate) noexcept
{
    std::copy (mono, mono + fftSize, fftData.begin());
    // The transform works in place on twice fftSize floats, so samples fill only the first half.
    std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);
    window.multiplyWithWindowingTable (fftData.data(), (size_t) fftSize);
    fft.performFrequencyOnlyForwardTransform (fftData.data());
    bandValues (fftData.data(), sampleRate, raw);
    smoothInto (raw);
}

void StripSpectrum::smoothInto (const std::array<float, numBands>& values) noexcept
{
    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const float v = values[i];
        bands[i] = v > bands[i] ? v : bands[i] * 0.7f + v * 0.3f;
        peaks[i] = v > peaks[i] ? v : peaks[i] * 0.98f;
    }
}

void StripSpectrum::clear() noexcept
{
    bands.fill (0.0f);
    peaks.fill (0.0f);
}
} // namespace zarpo
