/*
 * Checks the wavetable bank's names, peaks, spectra and interpolation against values worked out by
 * hand. The tests share one bank and address its stacks and frames by number, so the order fixed
 * by the name test is what gives the indices in the others their meaning. Spectra are read one bin
 * at a time with a direct Fourier sum, while lookups are compared with the stored samples. The
 * last two tests cover the band-limited levels, where each level up halves the number of harmonics
 * kept.
 */
#include "audio/WavetableBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <set>

namespace zarpo
{
namespace
{
/** Built once: every test reads the same immutable bank. */
const WavetableBank& bank()
{
    // Built at the first call, not at program start, and then shared by the tests in this process.
    static const WavetableBank b;
    return b;
}

/** Magnitude of DFT bin n of a frame, scaled so a unit sine at harmonic n gives 1. */
double binMagnitude (const WavetableBank::Frame& frame, int n)
{
    std::complex<double> sum;
    for (int k = 0; k < WavetableBank::frameSize; ++k)
        sum += (double) frame[(size_t) k] * std::polar (1.0, -2.0 * M_PI * n * k / WavetableBank::frameSize);
    // A unit sine at harmonic n sums to half the frame size, so with 2048 samples 1024 * 2 / 2048
    // = 1. The scale does not suit bin 0, where a constant 1 would read as 2.
    return std::abs (sum) * 2.0 / WavetableBank::frameSize;
}
} // namespace

TEST (WavetableBank, StacksAndFramesCarryTheirNames)
{
    // Each row holds the stack's name and then its five frames, hence the f + 1 below. Reordering
    // stacks in the bank also shifts the indices used by the other tests.
    const std::array<std::array<const char*, 6>, 8> names { {
        { "Basic", "Sine", "Triangle", "Saw", "Square", "Pulse" },
        { "PWM", "PW 10%", "PW 25%", "PW 50%", "PW 75%", "PW 90%" },
        { "Formant", "Low", "Mid-Low", "Mid", "Mid-High", "High" },
        { "Digital", "Clean", "4-bit", "3-bit", "2-bit", "1-bit" },
        { "Metallic", "Bell", "Chime", "Clang", "Ring", "Noise" },
        { "Warm", "Pure", "Soft", "Drive", "Saturate", "Crush" },
        { "Ethereal", "Hollow", "Sparse", "Open", "Dense", "Shimmer" },
        { "Vocal", "Ah", "Ee", "Oo", "Oh", "Uh" },
    } };
    for (size_t s = 0; s < names.size(); ++s)
    {
        SCOPED_TRACE (names[s][0]);
        EXPECT_STREQ (WavetableBank::stackNames[s], names[s][0]);
        EXPECT_EQ (bank().stacks[s].name, names[s][0]);
        for (size_t f = 0; f < 5; ++f)
            EXPECT_EQ (bank().stacks[s].frameNames[f], names[s][f + 1]);
    }
}

TEST (WavetableBank, EveryFramePeaksAtOne)
{
    for (const auto& stack : bank().stacks)
        for (size_t f = 0; f < 5; ++f)
        {
            SCOPED_TRACE ((stack.name + " " + stack.frameNames[f]).toStdString());
            float peak = 0.0f;
            for (auto x : stack.frames[f])
            {
                // Has to come before the maximum: std::max (peak, NaN) returns peak, so a NaN
                // sample would slip through.
                ASSERT_TRUE (std::isfinite (x));
                peak = std::max (peak, std::abs (x));
            }
            // Compared exactly: at least one sample must be 1 or -1 to the last bit.
            EXPECT_EQ (peak, 1.0f);
        }
}

TEST (WavetableBank, FramesHaveTheSpectraTheirRulesGive)
{
    const auto& basic = bank().stacks[0];
    EXPECT_LT (binMagnitude (basic.frames[4], 1), 1.0e-4) << "Pulse has no fundamental";
    EXPECT_GT (binMagnitude (basic.frames[4], 3), 0.1);
    EXPECT_NEAR (binMagnitude (basic.frames[0], 1), 1.0, 1.0e-4) << "Sine is one unit harmonic";
    EXPECT_LT (binMagnitude (basic.frames[0], 2), 1.0e-4);
    EXPECT_LT (binMagnitude (basic.frames[3], 2), 1.0e-4) << "Square has no even harmonics";
    // Saw: harmonic n at 1/n of the fundamental.
    EXPECT_NEAR (binMagnitude (basic.frames[2], 3) / binMagnitude (basic.frames[2], 1), 1.0 / 3.0, 1.0e-3);
    EXPECT_EQ (basic.frames[0], bank().stacks[5].frames[0]) << "Basic Sine and Warm Pure are the same sine";

    // Formant: the fundamental is always 0.3 against the Gaussian peak near its centre over n.
    const auto& low = bank().stacks[2].frames[0];
    // A ratio cancels the scaling that brings the frame's peak to one. The expected value takes
    // harmonic 3 as the Gaussian's peak of 1 over n = 3, which gives 0.3 / 0.3333 = 0.9.
    EXPECT_NEAR (binMagnitude (low, 1) / binMagnitude (low, 3), 0.3 / (1.0 / 3.0), 1.0e-3);
}

TEST (WavetableBank, DigitalFramesHoldOnlyTheirLevels)
{
    const auto& digital = bank().stacks[3];
    EXPECT_EQ (digital.frames[0], bank().stacks[0].frames[2]) << "Clean is the plain saw";
    const int levels[] = { 16, 8, 4, 2 };
    for (size_t f = 1; f < 5; ++f)
    {
        SCOPED_TRACE (digital.frameNames[f].toStdString());
        const auto l = (float) levels[f - 1];
        std::set<float> seen;
        for (auto x : digital.frames[f])
        {
            // Each sample must be a whole multiple of 1 / l. The levels are powers of two, so the
            // product is exact and needs no tolerance.
            ASSERT_EQ (std::round (x * l), x * l) << x;
            seen.insert (x);
        }
        EXPECT_GT (seen.size(), 2u);
        // Multiples of 1 / l from -1 to 1 number 2 * l + 1: for two levels -1, -0.5, 0, 0.5 and 1,
        // so five.
        EXPECT_LE (seen.size(), (size_t) (2 * levels[f - 1] + 1));
    }
}

TEST (WavetableBank, MorphPicksAndCrossfadesFrames)
{
    const auto& stack = bank().stacks[1];
    struct Case { const char* name; float morph; size_t frame; };
    // Five frames span the morph range, so the frame position is morph * 4 and 0.5 gives frame 2.
    // Values outside the range hold the end frames, and NaN falls to frame 0.
    const Case cases[] = {
        { "below the range", -0.5f, 0 }, { "zero", 0.0f, 0 }, { "half", 0.5f, 2 },
        { "one", 1.0f, 4 }, { "above the range", 3.0f, 4 }, { "not a number", std::nanf (""), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // k / 2048 is exact in a double, so the phase lands on a sample and the result must equal
        // it bit for bit.
        for (int k = 0; k < WavetableBank::frameSize; k += 7)
            ASSERT_EQ (WavetableBank::lookup (stack, c.morph, (double) k / WavetableBank::frameSize), stack.frames[c.frame][(size_t) k]) << k;
    }

    // Between frames and between samples: linear in both, wrapping at the end of the cycle.
    const auto& f1 = stack.frames[1];
    const auto& f2 = stack.frames[2];
    // Position 2047.5 is half way from the last sample to the first, which follows it in the
    // cycle.
    const auto a = f1[2047] + 0.5f * (f1[0] - f1[2047]);
    const auto b = f2[2047] + 0.5f * (f2[0] - f2[2047]);
    // Morph 0.3125 * 4 = 1.25: a quarter of the way from frame 1 to frame 2.
    EXPECT_NEAR (WavetableBank::lookup (stack, 0.3125f, 2047.5 / 2048.0), a + 0.25f * (b - a), 1.0e-6f);
    EXPECT_EQ (WavetableBank::lookup (stack, 0.0f, 1.25), WavetableBank::lookup (stack, 0.0f, 0.25));
}
} // namespace zarpo

namespace zarpo
{
TEST (WavetableBank, LevelsKeepTheHarmonicsBelowTheirLimit)
{
    // Saw, the 1-bit saw (shaped past 64 harmonics) and the Bell (partials between harmonics).
    struct Case { size_t stack, frame; };
    for (const auto [s, f] : { Case { 0, 2 }, Case { 3, 4 }, Case { 4, 0 } })
    {
        const auto& stack = bank().stacks[s];
        SCOPED_TRACE (stack.frameNames[f].toStdString());
        ASSERT_EQ (stack.bandLimited.size(), (size_t) WavetableBank::numLevels - 1);
        // The addresses are compared, so level 0 must be the original frames and not a copy; that
        // is why bandLimited holds one entry fewer than numLevels.
        EXPECT_EQ (&stack.level (0), &stack.frames);
        for (int level = 1; level < WavetableBank::numLevels; ++level)
        {
            SCOPED_TRACE (level);
            const auto& limited = stack.level (level)[f];
            // With 64 harmonics, level 1 keeps 32 and level 3 keeps 8. The highest one kept must
            // be as strong as in the frame, and the next one already gone.
            const int top = WavetableBank::numHarmonics >> level;
            for (int n : { 1, top })
                EXPECT_NEAR (binMagnitude (limited, n), binMagnitude (stack.frames[f], n), 1.0e-5) << n;
            for (int n : { top + 1, top + 2, 2 * top + 1, 200, 1023 })
                EXPECT_LT (binMagnitude (limited, n), 1.0e-6) << n;
        }
    }
}

TEST (WavetableBank, LevelZeroAloneIsThePlainLookup)
{
    const auto& stack = bank().stacks[6];
    for (double phase : { 0.0, 0.1234, 0.5, 0.999 })
        for (float morph : { 0.0f, 0.37f, 1.0f })
            EXPECT_EQ (WavetableBank::lookup (stack, WavetableBank::Level {}, morph, phase), WavetableBank::lookup (stack, morph, phase));

    // Half way between levels 2 and 3 is the mean of the two.
    const auto& two = stack.level (2)[1];
    const auto& three = stack.level (3)[1];
    // Morph 0.25 is exactly frame 1 and the phase exactly sample 100, so the blend between levels
    // is the sole interpolation left.
    EXPECT_NEAR (WavetableBank::lookup (stack, { 2, 0.5f }, 0.25f, 100.0 / 2048.0), 0.5f * (two[100] + three[100]), 1.0e-6f);
}
} // namespace zarpo
