#include "audio/VoiceFastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zarpo
{
namespace
{
/** One approximation against the library over its range: the largest error, absolute or
    relative to the library's value, must stay within the error its header states. */
struct Approximation
{
    const char* name;
    std::function<double (double)> fast, exact;
    double lo, hi;
    int steps;
    double tolerance;
    bool relative;
};

TEST (VoiceFastMath, EachApproximationStaysWithinItsStatedErrorOverItsRange)
{
    constexpr double twoPi = 6.283185307179586;
    const auto sineTurns = [] (double t) { return (double) voicemath::sineOfTurns ((float) t); };
    const auto cosineTurns = [] (double t) { return (double) voicemath::cosineOfTurns ((float) t); };
    // The float inputs themselves, so only the approximation's error is measured.
    const auto exactSineTurns = [twoPi] (double t) { return std::sin (twoPi * (double) (float) t); };
    const auto exactCosineTurns = [twoPi] (double t) { return std::cos (twoPi * (double) (float) t); };
    const auto prewarp = [] (double rate) { return [rate] (double share) { return voicemath::prewarp (share * rate, rate); }; };
    const auto tangent = [] (double share) { return std::tan (3.141592653589793 * share); };

    const Approximation cases[] = {
        { "sine of a phase in turns", sineTurns, exactSineTurns, -2.0, 2.0, 400000, 3.0e-7, false },
        { "sine of a phase far out", sineTurns, exactSineTurns, -1.0e6, 1.0e6, 400001, 3.0e-7, false },
        { "cosine of a phase in turns", cosineTurns, exactCosineTurns, -2.0, 2.0, 400000, 3.0e-7, false },
        { "cosine of a phase far out", cosineTurns, exactCosineTurns, -1.0e6, 1.0e6, 400001, 3.0e-7, false },
        { "2^x over a few octaves", [] (double x) { return voicemath::exp2 (x); }, [] (double x) { return std::exp2 (x); }, -8.0, 8.0,
          400000, 1.0e-14, true },
        { "2^x over its whole range", [] (double x) { return voicemath::exp2 (x); }, [] (double x) { return std::exp2 (x); }, -1000.0,
          1000.0, 400001, 1.0e-14, true },
        { "prewarp at 44.1 kHz", prewarp (44100.0), tangent, 1.0e-5, 0.49, 100000, 1.0e-6, true },
        { "prewarp at 192 kHz", prewarp (192000.0), tangent, 1.0e-5, 0.49, 100000, 1.0e-6, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double worst = 0.0, worstAt = c.lo;
        for (int i = 0; i <= c.steps; ++i)
        {
            const double x = c.lo + (c.hi - c.lo) * i / c.steps;
            const double exact = c.exact (x);
            const double error = std::abs (c.fast (x) - exact) / (c.relative ? std::abs (exact) : 1.0);
            if (! (error <= worst))
            {
                worst = error;
                worstAt = x;
            }
        }
        EXPECT_LE (worst, c.tolerance) << "at " << worstAt;
    }
}

TEST (VoiceFastMath, TheFloatSineIsTheCorrectlyRoundedOne)
{
    // Within half a float step of the sine (plus the series' 1e-13): the float nearest to it or,
    // at a near tie, its neighbour. The LFOs' sound before these approximations came from the
    // library's sinf, which is within one step.
    for (int i = -300000; i <= 300000; ++i)
    {
        const auto x = (float) (i * 2.1e-5);   // -6.3..6.3 rad: every phase of an LFO
        const double exact = std::sin ((double) x);
        const auto exactFloat = (float) exact;
        const double halfStep = 0.5 * std::abs ((double) std::nextafter (exactFloat, 2.0f) - (double) exactFloat);
        ASSERT_LE (std::abs ((double) voicemath::sine (x) - exact), halfStep + 1.0e-13) << x;
    }
    EXPECT_EQ (voicemath::sine (0.0f), 0.0f);
    EXPECT_NEAR (voicemath::sine (1.0e4f), std::sin ((double) 1.0e4f), 1.0e-7);
    EXPECT_NEAR (voicemath::sine (-1.0e4f), std::sin ((double) -1.0e4f), 1.0e-7);
}

TEST (VoiceFastMath, TwoToTheXIsExactAtZeroAndClampedBeyondItsRange)
{
    EXPECT_EQ (voicemath::exp2 (0.0), 1.0);
    EXPECT_EQ (voicemath::exp2 (5.0e3), voicemath::exp2 (1000.0));
    EXPECT_EQ (voicemath::exp2 (-5.0e3), voicemath::exp2 (-1000.0));
    EXPECT_GT (voicemath::exp2 (-5.0e3), 0.0);
    EXPECT_TRUE (std::isfinite (voicemath::exp2 (std::numeric_limits<double>::infinity())));
}
} // namespace
} // namespace zarpo
