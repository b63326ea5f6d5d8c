/*
 * Checks the musical helpers used while notes are generated: weighted choice, metric strength,
 * chord tone search, tension and humanizing. ScriptedBits supplies a chosen random value and
 * counts draws, so boundary choices are exact. The humanizing tests instead run a second generator
 * from the same seed and recompute the expected value from it, so a changed number or order of
 * draws shows up as a mismatch. The last test runs the helpers together with the scale, harmony
 * and rhythm lookups under an allocation counter.
 */
#include "composition/HarmonyRules.h"
#include "composition/MusicalIntelligence.h"
#include "composition/RhythmLibrary.h"
#include "composition/ScaleLibrary.h"
#include "composition/ScriptedBits.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using zarpo::MusicalIntelligence;
using zarpo::ScaleLibrary;
using zarpo::testing::ScriptedBits;

TEST (MusicalIntelligence, SelectWeightedWalksTheRunningSum)
{
    const std::vector<int> items { 1, 4, 5 };
    const std::vector<float> weights { 0.5f, 0.25f, 0.25f };
    struct Case { double u; int expected; };
    // The running sums are 0.5, 0.75 and 1.0, and a draw equal to a sum still belongs to that
    // item. So 0.5 picks 1, while 0.5 + 2^-24, the next float above 0.5, passes the first sum and
    // picks 4. The same step past 0.75 picks 5.
    const Case cases[] = { { 0.0, 1 }, { 0.5, 1 }, { 0.5 + 0x1p-24, 4 }, { 0.75, 4 }, { 0.75 + 0x1p-24, 5 }, { 0.99, 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.u);
        ScriptedBits rng { { ScriptedBits::forUnit (c.u) } };
        EXPECT_EQ (MusicalIntelligence::selectWeighted (items, weights, rng), c.expected);
        EXPECT_EQ (rng.used, 1u);
    }

    // With weights that sum to zero the draw of 0.9 cannot steer the choice, and the first item
    // comes back.
    ScriptedBits zeroWeights { { ScriptedBits::forUnit (0.9) } };
    EXPECT_EQ (MusicalIntelligence::selectWeighted (items, { 0.0f, 0.0f, 0.0f }, zeroWeights), 1);
}

TEST (MusicalIntelligence, SelectWeightedDrawsNothingForEmptyOrMismatchedLists)
{
    ScriptedBits rng;
    // An empty list has no item to return, so the result is 0. Three items with two weights fall
    // back to the first item, 7, although the second weight is the larger.
    EXPECT_EQ (MusicalIntelligence::selectWeighted (std::vector<int> {}, {}, rng), 0);
    EXPECT_EQ (MusicalIntelligence::selectWeighted (std::vector<int> { 7, 8, 9 }, { 0.1f, 0.9f }, rng), 7);
    EXPECT_EQ (rng.used, 0u);
}

TEST (MusicalIntelligence, MetricStrengthFollowsTheFourBeatBar)
{
    struct Case { double beat; float expected; };
    // Beats within 0.0005 of a grid point count as on it, so 3.9995 and 8.0005 are downbeats.
    // Negative beats wrap into the bar: -1 scores like beat 3, and -0.25 is a plain sixteenth at
    // 0.1.
    const Case cases[] = {
        { 0, 1.0f }, { 4, 1.0f }, { 3.9995, 1.0f }, { 8.0005, 1.0f }, { 2, 0.8f }, { 1, 0.6f }, { 3, 0.6f }, { -1, 0.6f },
        { 0.5, 0.3f }, { 2.5, 0.3f }, { 3.5, 0.3f }, { 1.4995, 0.3f }, { 0.25, 0.1f }, { 1.75, 0.1f }, { -0.25, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.beat);
        EXPECT_EQ (MusicalIntelligence::getMetricStrength (c.beat, 4.0), c.expected);
        // A length of 7.0 must give the same strengths: beat 4 stays a downbeat at 1.0 even though
        // it lies inside a seven-beat bar.
        EXPECT_EQ (MusicalIntelligence::getMetricStrength (c.beat, 7.0), c.expected);
    }
}

TEST (MusicalIntelligence, NearestChordToneTakesRootThenThirdThenFifthOnTies)
{
    struct Case { const char* name; int pitch, root; const char* scale; int lo, hi, expected; };
    // Pitch 62 is two semitones from both 60 and 64, so the root wins. Pitch 66 is one from 67 and
    // two from 64, so distance decides before the tie order does. When lo to hi holds no chord
    // tone, as with 61 to 62, the input pitch returns unchanged.
    const Case cases[] = {
        { "tie between C and E goes to the root", 62, 0, "Major", 0, 127, 60 },
        { "F sharp goes to G",                    66, 0, "Major", 0, 127, 67 },
        { "minor third",                          62, 0, "Minor", 0, 127, 63 },
        { "range leaves only E",                  62, 0, "Major", 63, 65, 64 },
        { "no tone in range",                     62, 0, "Major", 61, 62, 62 },
        { "chromatic counts as major",            62, 0, "Chromatic", 0, 127, 60 },
        { "chord on G",                           70, 7, "Major", 0, 127, 71 },
        { "top of the search",                    127, 0, "Major", 0, 127, 127 },
        { "B flat goes up to the next root",      70, 0, "Major", 0, 127, 72 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MusicalIntelligence::nearestChordTone (c.pitch, c.root, ScaleLibrary::getByName (c.scale), c.lo, c.hi), c.expected);
    }
}

TEST (MusicalIntelligence, TensionRisesWithDissonanceAndOutsideTheScale)
{
    const auto& major = ScaleLibrary::getMajor();
    struct Case { int pitch; float expected; };
    // The pitches outside C major (61, 63, 66, 70) score 0.6 to 0.9, while those inside stay at or
    // below 0.3.
    const Case cases[] = { { 60, 0.0f }, { 64, 0.1f }, { 67, 0.0f }, { 71, 0.3f }, { 61, 0.8f }, { 63, 0.6f }, { 66, 0.9f },
                           { 65, 0.0f }, { 62, 0.3f }, { 70, 0.8f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pitch);
        EXPECT_FLOAT_EQ (MusicalIntelligence::calculateTension (c.pitch, 0, major, 0), c.expected);
    }
}

TEST (MusicalIntelligence, HumanizeVelocityAddsScaledNormalNoiseAndClamps)
{
    // Both generators start from seed 7 and must stay in step, so each call may take just one
    // normal draw. Amount 0.5 gives a deviation of 0.5 * 0.1 = 0.05 around 0.6.
    zarpo::random::Generator rng (7), reference (7);
    for (int i = 0; i < 200; ++i)
    {
        const float expected = std::clamp (zarpo::random::normalFloat (reference) * (0.5f * 0.1f) + 0.6f, 0.0f, 1.0f);
        ASSERT_EQ (MusicalIntelligence::humanizeVelocity (0.6f, 0.5f, rng), expected);
    }

    // Amount 0 still draws, so later choices do not shift when humanizing is switched off.
    zarpo::random::Generator quiet (3), untouched (3);
    EXPECT_EQ (MusicalIntelligence::humanizeVelocity (1.3f, 0.0f, quiet), 1.0f);
    EXPECT_EQ (MusicalIntelligence::humanizeVelocity (-0.2f, 0.0f, quiet), 0.0f);
    EXPECT_EQ (MusicalIntelligence::humanizeVelocity (0.4f, 0.0f, quiet), 0.4f);
    // Three calls have moved quiet on while untouched is still at its start, so their next outputs
    // differ.
    EXPECT_NE (quiet(), untouched());

    zarpo::random::Generator loud (11);
    bool sawTop = false, sawBottom = false;
    for (int i = 0; i < 1000; ++i)
    {
        // Amount 10 makes the deviation 1.0 around 0.99. Roughly half the draws then pass 1 and
        // about a sixth fall below 0, so 1000 rounds reach both clamps.
        const float v = MusicalIntelligence::humanizeVelocity (0.99f, 10.0f, loud);
        ASSERT_GE (v, 0.0f);
        ASSERT_LE (v, 1.0f);
        sawTop |= v == 1.0f;
        sawBottom |= v == 0.0f;
    }
    EXPECT_TRUE (sawTop);
    EXPECT_TRUE (sawBottom);
}

TEST (MusicalIntelligence, HumanizeTimingRepeatsFromTheSameGeneratorState)
{
    zarpo::random::Generator a (99), b (99), reference (99);
    for (int i = 0; i < 200; ++i)
    {
        // The amount is widened to double before the multiplication. The comparison is exact, so
        // doing the product in float would change the last bits.
        const double expected = zarpo::random::normalDouble (reference) * (double (0.7f) * 0.03) + 2.0;
        const double first = MusicalIntelligence::humanizeTiming (2.0, 0.7f, a);
        ASSERT_EQ (first, expected);
        ASSERT_EQ (MusicalIntelligence::humanizeTiming (2.0, 0.7f, b), first);
    }
    zarpo::random::Generator still (5);
    EXPECT_EQ (MusicalIntelligence::humanizeTiming (1.25, 0.0f, still), 1.25);
}

TEST (MusicalIntelligence, ClockThreadHelpersAllocateNothing)
{
    const juce::String scaleName ("Harmonic Minor"), patternName ("Funk");
    const std::vector<int> degrees { 1, 4, 5 };
    const std::vector<float> weights { 0.5f, 0.25f, 0.25f };
    zarpo::random::Generator rng (21);
    (void) ScaleLibrary::getByName (scaleName);
    (void) zarpo::RhythmLibrary::getByName (patternName);

    // Counting starts after the strings, vectors and one lookup of each name, so setup done on
    // first use stays outside the count.
    zarpo::testing::ScopedAllocationCount allocations;
    int sum = 0;
    float level = 0.0f;
    for (int note = 0; note < 64; ++note)
    {
        const auto& scale = ScaleLibrary::getByName (scaleName);
        // The degree runs from -2 to 6, which takes the lookup below the first degree as well.
        const int pitch = scale.getPitchForDegree (note % 9 - 2, 2, 4);
        sum += scale.quantizePitch (pitch + 1, 2);
        sum += MusicalIntelligence::nearestChordTone (pitch, 7, scale, 0, 127);
        sum += MusicalIntelligence::selectWeighted (degrees, weights, rng);
        sum += zarpo::HarmonyRules::getNextChordCandidates (note % 8, note % 2 == 0).front().first;
        sum += zarpo::RhythmLibrary::getByName (patternName).size();
        level += MusicalIntelligence::getMetricStrength (note * 0.25, 4.0);
        level += MusicalIntelligence::humanizeVelocity (0.7f, 0.3f, rng);
        level += float (MusicalIntelligence::humanizeTiming (0.0, 0.3f, rng));
    }
    EXPECT_EQ (allocations.get().total(), 0);
    EXPECT_NE (sum, 0);
    EXPECT_GT (level, 0.0f);
}
