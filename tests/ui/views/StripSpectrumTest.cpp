/*
 * Checks the path from an audio block to the displayed spectrum, first stage by stage and then as
 * a whole. The static helpers turn a band into a bin range, a magnitude into a level, and a set of
 * magnitudes into band values, each with hand-made input. A sine then passes through the full
 * analysis, and the last test feeds the smoothing directly to pin down how bands and peaks fall.
 */
#include "ui/views/StripSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zarpo
{
TEST (StripSpectrum, BandEdgesRunLogarithmicallyFrom40HzTo18kHz)
{
    struct Case { const char* name; int band; double rate; int lower, upper; };
    // Edges follow 40 Hz * 450^(band / 96), divided by the bin width and rounded down. At 48 kHz a
    // bin is 46.875 Hz wide: band 51 starts near 1027 Hz, bin 21, and its upper bin 23 is
    // exclusive. At 8 kHz the top edge would be bin 2304, so it is held at 511.
    const Case cases[] = {
        { "lowest band lies inside bin 0", 0, 48000.0, 0, 0 },
        { "band 50 at 48 kHz", 50, 48000.0, 20, 21 },
        { "band 51 holds the bins next to 1 kHz", 51, 48000.0, 21, 23 },
        { "top band ends at 18 kHz", 95, 48000.0, 360, 384 },
        { "no rate reads as 44.1 kHz", 95, 0.0, 392, 417 },
        { "a low rate clamps to the last bin", 95, 8000.0, 511, 511 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [lower, upper] = StripSpectrum::getBandBins (c.band, c.rate);
        EXPECT_EQ (lower, c.lower);
        EXPECT_EQ (upper, c.upper);
    }
}

TEST (StripSpectrum, LevelsMapMinus90To0DbOntoZeroToOne)
{
    // The level is (dB + 90) / 90, clamped to 0..1. A magnitude of 0.001 is -60 dB and gives 30 /
    // 90 = 0.3333, while 1e-5 is -100 dB and gives 0. Zero and negative input have no logarithm
    // and must also give 0.
    struct Case { float scaled, level; };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { -1.0f, 0.0f }, Case { 1.0f, 1.0f }, Case { 2.0f, 1.0f },
                           Case { 0.001f, 0.3333f }, Case { 1e-5f, 0.0f } })
    {
        SCOPED_TRACE (c.scaled);
        EXPECT_NEAR (StripSpectrum::levelOfMagnitude (c.scaled), c.level, 1e-3f);
    }
}

TEST (StripSpectrum, ABandInsideOneBinTakesThatBinAlone)
{
    std::vector<float> magnitudes (512, 0.0f);
    magnitudes[0] = 512.0f;   // 0 dB in bin 0
    std::array<float, StripSpectrum::numBands> values {};
    // Band 0 has equal lower and upper bins, so a plain half-open loop would read nothing; it must
    // still pick up bin 0.
    StripSpectrum::bandValues (magnitudes.data(), 48000.0, values);
    EXPECT_FLOAT_EQ (values[0], 1.0f);
    EXPECT_FLOAT_EQ (values[60], 0.0f);
}

TEST (StripSpectrum, AOneKilohertzSineAt48kHzPeaksInItsBand)
{
    StripSpectrum spectrum;
    std::vector<float> sine (StripSpectrum::fftSize);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 48000.0);
    spectrum.analyse (sine.data(), 48000.0);

    const auto& bands = spectrum.getBands();
    const auto loudest = std::max_element (bands.begin(), bands.end()) - bands.begin();
    EXPECT_EQ (loudest, 51);   // bins 21 and 22 (984 and 1031 Hz) around the tone
    // A level of 0.7 means -27 dB, far enough below the tone's -6 dB to allow for energy spread
    // over neighbouring bins.
    EXPECT_GT (bands[51], 0.7f);
    EXPECT_LT (bands[20], bands[51] * 0.5f);
    EXPECT_EQ (spectrum.getPeaks()[51], bands[51]);
}

TEST (StripSpectrum, SmoothingRisesAtOnceAndFallsByThreeTenths)
{
    StripSpectrum spectrum;
    std::array<float, StripSpectrum::numBands> values {};
    values[3] = 0.8f;
    spectrum.smoothInto (values);
    EXPECT_FLOAT_EQ (spectrum.getBands()[3], 0.8f);
    values[3] = 0.2f;
    spectrum.smoothInto (values);
    // A falling band keeps 0.7 of its old value and takes 0.3 of the new one: 0.56 + 0.06 = 0.62.
    // The peak falls more slowly, by a factor of 0.98 per step, to 0.784.
    EXPECT_NEAR (spectrum.getBands()[3], 0.8f * 0.7f + 0.2f * 0.3f, 1e-6f);
    EXPECT_NEAR (spectrum.getPeaks()[3], 0.8f * 0.98f, 1e-6f);
    spectrum.clear();
    EXPECT_EQ (spectrum.getBands()[3], 0.0f);
}
} // namespace zarpo
