/*
 * Checks three pure functions that shape a melody: the bias of degree weights by a contour, the
 * tension at a beat, and the pull of a pitch towards a register. The expected values are worked
 * out from the default rules.
 */
#include "composition/GeneratorMelody.h"

#include <gtest/gtest.h>

#include <vector>

namespace melody = zarpo::generatormelody;

TEST (GeneratorMelody, AscendingContourFavoursStepsUp)
{
    zarpo::ContourRule rule;
    rule.shape = 1;
    rule.strength = 0.5f;
    // Seven equal weights with degree 3 as the current one. At strength 0.5 steps up are scaled by
    // 1.5 and steps down by 0.75.
    std::vector<float> w (7, 1.0f);
    melody::applyContourBias (w, rule, 3, 0.0f);
    EXPECT_FLOAT_EQ (w[4], 1.5f);
    EXPECT_FLOAT_EQ (w[5], 1.5f);
    EXPECT_FLOAT_EQ (w[3], 1.0f);
    EXPECT_FLOAT_EQ (w[2], 0.75f);
    EXPECT_FLOAT_EQ (w[1], 0.75f);
    EXPECT_LT (w[0], 0.75f);            // a leap of three degrees is penalised by the step bias

    std::vector<float> single { 1.0f };
    melody::applyContourBias (single, rule, 0, 0.0f);
    EXPECT_FLOAT_EQ (single[0], 1.0f);
}

TEST (GeneratorMelody, TensionFollowsItsArc)
{
    struct Case { const char* name; int arc; double beat; float expected; };
    // The default phrase lasts four beats, so beat 3.0 is 75 %. The wave there is 0.5 + 0.5 * sin
    // (2 * pi * position), which peaks at 25 %.
    const Case cases[] = {
        { "build at 75 %",          4, 3.0, 1.0f },
        { "release at 87.5 %",      4, 3.5, 0.5f },
        { "wave start",             3, 0.0, 0.5f },
        { "wave at 25 %",           3, 1.0, 1.0f },
        { "rising past the end",    1, 9.0, 1.0f },
        { "falling",                2, 1.0, 0.75f },
        { "unknown arc",            9, 1.0, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        zarpo::PhraseRule rule;
        rule.tensionArc = c.arc;
        EXPECT_NEAR (melody::tensionAt (rule, c.beat), c.expected, 1e-5f);
    }

    zarpo::PhraseRule none;
    // A phrase without length has no position to compute, so the tension stays in the middle.
    none.phraseLength = 0.0;
    none.tensionArc = 1;
    EXPECT_EQ (melody::tensionAt (none, 3.0), 0.5f);
}

TEST (GeneratorMelody, RegisterPullMovesTowardsTheRecentMean)
{
    // The target keeps the pitch class. 40 is an E, and the E nearest to 62 is 64.
    EXPECT_EQ (melody::registerTarget (40, 62), 64);
    EXPECT_EQ (melody::blendPitch (40, melody::registerTarget (40, 62), 1.0f), 64);
    EXPECT_EQ (melody::registerTarget (66, 60), 54);       // 54 and 66 lie 6 away: the lower wins
    EXPECT_EQ (melody::registerTarget (7, 200), 127);      // classes up to G reach octave 10
    // Class 8 would give 128 in octave 10, which is out of range, so it stays an octave lower.
    EXPECT_EQ (melody::registerTarget (8, 200), 116);
    EXPECT_EQ (melody::blendPitch (60, 65, 0.5f), 63);     // 62.5 rounds away from zero
    EXPECT_EQ (melody::blendPitch (120, 200, 1.0f), 127);
}
