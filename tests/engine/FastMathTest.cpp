/*
 * Checks fast approximations of decibel conversion, sine and tangent against the standard
 * library's double-precision results. Decibel readings and sine are held to an absolute error,
 * since both pass through zero, while gains and tangent are held to a ratio because their values
 * span orders of magnitude.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/FastMath.h"

namespace zarpo::engine
{
namespace
{
TEST (FastMathTest, DecibelConversionsStayWithinATenThousandthOfADecibel)
{
    struct Case
    {
        const char* name;
        float gain;
    };
    // 1.4142135f and 1.4142137f are neighbouring floats on either side of the square root of two.
    // A gain of 1e-29 is -580 dB, so it must still convert normally rather than land on the -600
    // floor.
    const Case cases[] = { { "unity", 1.0f },           { "just above unity", 1.0000001f }, { "just below unity", 0.9999999f },
                           { "mantissa fold", 1.4142135f }, { "above the fold", 1.4142137f },   { "half", 0.5f },
                           { "-96 dB floor", 1.5e-5f },   { "quiet", 3.1e-4f },                { "loud", 7.9f },
                           { "tiny", 1.0e-29f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double exact = 20.0 * std::log10 ((double) c.gain);
        EXPECT_NEAR (fastmath::gainToDecibels (c.gain), exact, 1.0e-4);
        EXPECT_NEAR (fastmath::decibelsToGain ((float) exact) / c.gain, 1.0, 1.2e-5);   // 1e-4 dB
    }

    // Every level and gain reduction the dynamics meet, in hundredths of a decibel.
    for (int i = -15000; i <= 6000; ++i)
    {
        const float dB = (float) i * 0.01f;
        // The reference starts from the rounded float dB, so the rounding of i * 0.01f is not
        // counted as conversion error.
        const double exact = std::pow (10.0, dB / 20.0);
        ASSERT_NEAR (fastmath::decibelsToGain (dB) / exact, 1.0, 1.2e-5) << dB;
        ASSERT_NEAR (fastmath::gainToDecibels ((float) exact), dB, 1.0e-4) << dB;
    }

    // Zero, negative and NaN gains must give exactly -600, not minus infinity or NaN.
    EXPECT_EQ (fastmath::gainToDecibels (0.0f), -600.0f);
    EXPECT_EQ (fastmath::gainToDecibels (-1.0f), -600.0f);
    EXPECT_EQ (fastmath::gainToDecibels (std::nanf ("")), -600.0f);
    EXPECT_TRUE (std::isfinite (fastmath::decibelsToGain (1.0e9f)));
    EXPECT_GE (fastmath::decibelsToGain (-1.0e9f), 0.0f);
}

TEST (FastMathTest, SineMatchesOverSeveralTurnsEitherSide)
{
    for (int i = -200000; i <= 200000; ++i)
    {
        const double x = i * 0.00025;   // -50..50 rad
        ASSERT_NEAR (fastmath::sine (x), std::sin (x), 1.0e-6) << x;
    }
}

TEST (FastMathTest, TangentMatchesUpToTheHighestPrewarpedFrequency)
{
    // pi f / rate for a cut-off of 20 Hz at 96 kHz up to 0.493 of the rate.
    for (int i = 0; i <= 4000; ++i)
    {
        // The last point, 1.5485, stays short of pi/2 (about 1.5708), where the tangent diverges.
        const double x = 0.00065 + (1.5485 - 0.00065) * i / 4000.0;
        ASSERT_NEAR (fastmath::tanBelowQuarterTurn (x) / std::tan (x), 1.0, 1.0e-6) << x;
    }
}
} // namespace
} // namespace zarpo::engine
