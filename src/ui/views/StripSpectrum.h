#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <utility>

namespace zarpo
{
/** The 96-band spectrum of one mixer strip's audio, 40 Hz to 18 kHz, smoothed with falling peaks. [msg] */
class StripSpectrum
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;   // samples per analysis
    static constexpr int numBands = 96;
    static constexpr float lowestHz = 40.0f;
    static constexpr float spanRatio = 450.0f;      // 40 Hz x 450 = 18 kHz

    StripSpectrum();

    /** Analyses fftSize mono samples at the sample rate (44100 when not above 0). Allocates nothing. */
    void analyse (const float* mono, double sampleRate) noexcept;
    /** Takes one set of raw band values (0..1): rises at once, falls by 0.7/0.3; peaks fall by 0.98. */
    void smoothInto (const std::array<float, numBands>& values) noexcept;
    void clear() noexcept;

    const std::array<float, numBands>& getBands() const noexcept { return bands; }
    const std::array<float, numBands>& getPeaks() const noexcept { return peaks; }

    /** The FFT bins [lower, upper) of a band, each clamped to 0..511. [any] */
    static std::pair<int, int> getBandBins (int band, double sampleRate) noexcept;
    /** A magnitude already scaled by 1/512, as 0..1 over -90..0 dB; 0 for 0 or less. [any] */
    static float levelOfMagnitude (float scaled) noexcept;
    /** The band values of one transform's magnitudes (fftSize / 2 of them). [any] */
    static void bandValues (const float* magnitudes, double sampleRate, std::array<float, numBands>& out) noexcept;

private:
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::array<float, 2 * fftSize> fftData {};
    std::array<float, numBands> raw {};
    std::array<float, numBands> bands {};
    std::array<float, numBands> peaks {};
};
} // namespace zarpo
