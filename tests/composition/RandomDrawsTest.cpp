/*
 * Checks the random draws in two ways: against results worked out by hand from scripted 64-bit
 * outputs, and against the standard distributions on a generator with the same seed. ScriptedBits
 * hands out its list in order and counts what was taken in used. That count matters as much as the
 * value, because a draw that takes one output more or less shifts every later draw from the same
 * generator. Comparisons are exact, so a change in rounding or in the order of operations can fail
 * a test.
 */
#include "composition/RandomDraws.h"
#include "composition/ScriptedBits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace draws = zarpo::random;

namespace
{
// n must lie in 0 to 63; a shift by 64 is undefined.
constexpr std::uint64_t bit (int n) { return std::uint64_t (1) << n; }

using zarpo::testing::ScriptedBits;

std::uint64_t bitsForUnit (double u) { return ScriptedBits::forUnit (u); }
} // namespace

TEST (RandomDraws, UnitFractionsRoundEachOutputToNearestEven)
{
    struct Case { const char* name; std::uint64_t x; float expectedFloat; double expectedDouble; };
    // An output x stands for x / 2^64. A float keeps 24 significant bits, so 2^24 + 1 lies halfway
    // between 2^24 and 2^24 + 2 and goes to the even 2^24, giving 2^-40. A double holds that x
    // exactly. In the last row x rounds up to 2^64, which would be 1, so the largest value below
    // one is returned instead and the result stays under 1.
    const Case cases[] = {
        { "zero",                          0,                            0.0f,               0.0 },
        { "smallest output",               1,                            0x1p-64f,           0x1p-64 },
        { "tie below 2^63 goes to even",   bit (24) + 1,                 0x1p-40f,           0x1.000001p-40 },
        { "tie goes up to even",           bit (24) + 3,                 0x1.000004p-40f,    0x1.000003p-40 },
        { "half",                          bit (63),                     0.5f,               0.5 },
        { "float tie above 2^63",          bit (63) + bit (39),          0.5f,               0x1.000001p-1 },
        { "low bit breaks the float tie",  bit (63) + bit (39) + 1,      0x1.000002p-1f,     0x1.000001p-1 },
        { "low bit breaks the double tie", bit (63) + bit (10) + 1,      0.5f,               0x1.0000000000001p-1 },
        { "largest float below one",       ~std::uint64_t (0) - bit (40) + 1, 0x1.fffffep-1f, 0x1.fffffep-1 },
        { "rounds up to one",              ~std::uint64_t (0),           0x1.fffffep-1f,     0x1.fffffffffffffp-1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The float has to come straight from the integer. Going through a double would drop the
        // low bit of 2^63 + 2^39 + 1, leave a tie and give 0.5 instead of the next float up.
        EXPECT_EQ (draws::unitFloatFromBits (c.x), c.expectedFloat);
        EXPECT_EQ (draws::unitDoubleFromBits (c.x), c.expectedDouble);
    }
}

TEST (RandomDraws, UniformIntegerRejectsTheBiasedRegionAndDrawsAgain)
{
    // n = 2^63 + 1: threshold = (2^64 - n) mod n = 2^63 - 1.
    // x = 2: m = 2^64 + 2, low 2 < threshold, so it is drawn again.
    // x = 2^63: m = 2^126 + 2^63, low 2^63 is kept; the result is the high half, 2^62.
    ScriptedBits rejected { { 2, bit (63) } };
    // Both bounds are included, so 0 to 2^63 holds 2^63 + 1 values.
    EXPECT_EQ (draws::uniformInt<std::uint64_t> (rejected, 0, bit (63)), bit (62));
    EXPECT_EQ (rejected.used, 2u);

    // n = 3: threshold = 1. x = (2^64 + 2) / 3 gives low 2, below n but not below the threshold.
    ScriptedBits kept { { 6148914691236517206ull } };
    // The high half of 3x = 2^64 + 2 is 1, so the result is 10 + 1.
    EXPECT_EQ (draws::uniformInt (kept, 10, 12), 11);
    EXPECT_EQ (kept.used, 1u);

    // n = 3, x = 0: low 0 is below the threshold 1.
    ScriptedBits zeroRejected { { 0, bit (63) } };
    // The second output gives 3 * 2^63 = 2^64 + 2^63, whose high half is 1, so the result is -1 +
    // 1 = 0.
    EXPECT_EQ (draws::uniformInt (zeroRejected, -1, 1), 0);
    EXPECT_EQ (zeroRejected.used, 2u);
}

TEST (RandomDraws, UniformIntegerEdgesOfTheRange)
{
    // With n = 8 the largest output gives 8 * 2^64 - 8. The high half is 7, so even this output
    // cannot pass the upper bound.
    ScriptedBits top { { ~std::uint64_t (0) } };
    EXPECT_EQ (draws::uniformInt (top, 0, 7), 7);

    ScriptedBits single { { 12345 } };
    EXPECT_EQ (draws::uniformInt (single, 5, 5), 5);
    // A range of one value still takes an output, so the number of outputs used does not depend on
    // the bounds being equal.
    EXPECT_EQ (single.used, 1u);

    // The full range has 2^64 values, a count that does not fit in 64 bits. The output is used as
    // it is, as an offset from the minimum.
    ScriptedBits fullRange { { 5 } };
    EXPECT_EQ (draws::uniformInt<std::int64_t> (fullRange, std::numeric_limits<std::int64_t>::min(),
                                                 std::numeric_limits<std::int64_t>::max()),
               std::numeric_limits<std::int64_t>::min() + 5);

    // With the bounds reversed the lower argument comes back and nothing is drawn; the script is
    // empty.
    ScriptedBits reversed;
    EXPECT_EQ (draws::uniformInt (reversed, 4, 2), 4);
    EXPECT_EQ (reversed.used, 0u);
}

TEST (RandomDraws, NormalDeviateRejectsPointsOutsideTheDiscAndTheCentre)
{
    // Pair 1: u = 0.9375 twice, x = y = 0.875, s = 1.53125 > 1: rejected.
    // Pair 2: u = 0.5 twice, x = y = 0, s = 0: rejected.
    // Pair 3: u = 0.75 then 0.25, x = 0.5, y = -0.5, s = 0.5: deviate -0.5 * sqrt (-2 ln 0.5 / 0.5).
    const std::vector<std::uint64_t> outputs { bitsForUnit (0.9375), bitsForUnit (0.9375), bit (63), bit (63),
                                               bitsForUnit (0.75), bitsForUnit (0.25) };
    ScriptedBits forFloat { outputs };
    // The second coordinate of the accepted pair, -0.5, supplies the sign and the factor; the
    // result is about -0.83. Regrouping this formula could change its last bit and fail the exact
    // comparison.
    EXPECT_EQ (draws::normalFloat (forFloat), -0.5f * std::sqrt (std::log (0.5f) * -2.0f / 0.5f));
    EXPECT_EQ (forFloat.used, 6u);

    ScriptedBits forDouble { outputs };
    EXPECT_EQ (draws::normalDouble (forDouble), -0.5 * std::sqrt (std::log (0.5) * -2.0 / 0.5));
    EXPECT_EQ (forDouble.used, 6u);
}

TEST (RandomDraws, WeightedIndexWalksTheRunningSum)
{
    struct Case { const char* name; std::vector<float> weights; double u; std::size_t expected; };
    // The target is u times the sum of the weights, and the first item whose running sum reaches
    // it wins, so equality stays with the earlier item. 0x1p-24 is the step to the next float
    // above 0.5. For { -1, 0.5 } the sum is -0.5 and the target -0.25; the running sums -1 and
    // -0.5 never reach it, so the last index is returned.
    const Case cases[] = {
        { "exactly the first share",  { 0.5f, 0.25f, 0.25f }, 0.5,            0 },
        { "just past the first",      { 0.5f, 0.25f, 0.25f }, 0.5 + 0x1p-24,  1 },
        { "exactly the second",       { 0.5f, 0.25f, 0.25f }, 0.75,           1 },
        { "into the third",           { 0.5f, 0.25f, 0.25f }, 0.75 + 0x1p-24, 2 },
        { "all zero weights",         { 0.0f, 0.0f, 0.0f },   0.9,            0 },
        { "no item reaches the target", { -1.0f, 0.5f },      0.5,            1 },
        { "a single item",            { 3.0f },               0.99,           0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedBits rng { { bitsForUnit (c.u) } };
        EXPECT_EQ (draws::weightedIndex (rng, c.weights), c.expected);
        EXPECT_EQ (rng.used, 1u);
    }

    ScriptedBits untouched;
    // An empty list also gives 0, which is not a valid index into it, so a caller has to check for
    // emptiness first.
    EXPECT_EQ (draws::weightedIndex (untouched, {}), 0u);
    EXPECT_EQ (untouched.used, 0u);
}

// On this machine's standard library the same formulas are what its distributions compute, which
// ties our draws to a second, independent implementation over many outputs.
TEST (RandomDraws, MatchesTheStandardDistributionsOnTheSameGenerator)
{
    struct Range { const char* name; std::int64_t lo, hi; };
    // The large odd range has n = 3 * 2^61 + 1 values and a threshold of 2^62 - 2, so about a
    // quarter of all outputs are rejected and the redraw path runs often.
    const Range ranges[] = {
        { "single value",    7, 7 },
        { "die",             1, 6 },
        { "signed",          -12, 12 },
        { "int range",       INT_MIN, INT_MAX },
        { "large odd range", 0, std::int64_t (bit (61)) * 3 },
        { "full range",      std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max() },
    };
    for (const std::uint64_t seed : { 0ull, 42ull, 0xA5A5A5A5A5A5A5A5ull })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        // Both generators must advance in step: after one draw that takes a different number of
        // outputs, the comparisons that follow no longer look at the same numbers.
        draws::Generator ours (seed), theirs (seed);

        for (int i = 0; i < 2000; ++i)
        {
            ASSERT_EQ (draws::unitFloat (ours), (std::generate_canonical<float, 24> (theirs)));
            ASSERT_EQ (draws::unitDouble (ours), (std::generate_canonical<double, 53> (theirs)));
            // A new distribution object for each draw, because a standard one may keep the second
            // deviate of a pair and return it next time without drawing.
            ASSERT_EQ (draws::normalFloat (ours), std::normal_distribution<float>() (theirs));
            ASSERT_EQ (draws::normalDouble (ours), std::normal_distribution<double>() (theirs));
            for (const auto& r : ranges)
            {
                SCOPED_TRACE (r.name);
                ASSERT_EQ (draws::uniformInt (ours, r.lo, r.hi), std::uniform_int_distribution<std::int64_t> (r.lo, r.hi) (theirs));
            }
            ASSERT_EQ (draws::uniformInt (ours, 0, 4), std::uniform_int_distribution<int> (0, 4) (theirs));
        }
        // Equal next outputs show that both sides took the same number of outputs over the whole
        // run.
        EXPECT_EQ (ours(), theirs());
    }
}

TEST (RandomDraws, UniformFloatScalesTheUnitFraction)
{
    ScriptedBits rng { { bit (63), bitsForUnit (0.25) } };
    // The unit value 0.5 gives -1 + 0.5 * 4 = 1.
    EXPECT_EQ (draws::uniformFloat (rng, -1.0f, 3.0f), 1.0f);
    EXPECT_EQ (draws::uniformFloat (rng, 2.0f, 2.0f), 2.0f);
}
