/*
 * Checks a step sequencer whose position is a step index plus a phase within that step. process
 * advances the position by tempo and rate, syncToPosition sets it from a beat, and getValue reads
 * the step there, gliding to the next one when smooth is on. The position wraps at the step count,
 * which stays between 1 and 256.
 */
#include "modulation/StepSequencerSource.h"

#include <gtest/gtest.h>

using namespace zarpo;

TEST (StepSequencerSource, StepCountsAndValuesAreClamped)
{
    struct Case { const char* name; int requested, expected; };
    for (auto c : { Case { "zero", 0, 1 }, Case { "thousand", 1000, 256 }, Case { "twelve", 12, 12 } })
    {
        SCOPED_TRACE (c.name);
        StepSequencerSource seq (4);
        seq.setNumSteps (c.requested);
        EXPECT_EQ (seq.getNumSteps(), c.expected);
    }

    StepSequencerSource seq (4);
    seq.setStepValue (2, 1.5f);
    // Indices 4 and -1 lie outside the four steps: writing there changes nothing, and reading
    // index 4 gives 0.
    seq.setStepValue (4, 0.5f);
    seq.setStepValue (-1, 0.5f);
    EXPECT_FLOAT_EQ (seq.getStepValue (2), 1.0f);
    EXPECT_FLOAT_EQ (seq.getStepValue (4), 0.0f);

    // Shrinking to two steps leaves step 3 past the end, so the current step goes back to 0.
    seq.currentStep = 3;
    seq.setNumSteps (2);
    EXPECT_EQ (seq.currentStep.load(), 0);
    seq.setNumSteps (4);
    EXPECT_FLOAT_EQ (seq.getStepValue (2), 0.0f);       // dropped steps come back as 0
}

TEST (StepSequencerSource, StepsAdvanceWithTheTempoAndGlideWraps)
{
    StepSequencerSource seq (4);
    for (int i = 0; i < 4; ++i)
        seq.setStepValue (i, 0.25f * (float) i);
    seq.rate = 2.0f;                        // 2 steps per beat at 120 BPM: 4 steps per second

    seq.process (0.25);
    EXPECT_EQ (seq.currentStep.load(), 1);
    EXPECT_FLOAT_EQ (seq.getValue(), 0.25f);
    // 0.625 s at 4 steps per second is 2.5 steps. From step 1 that leads to position 3.5, which is
    // step 3 at phase 0.5.
    seq.process (0.625);                    // 2.5 more steps
    EXPECT_EQ (seq.currentStep.load(), 3);
    EXPECT_NEAR (seq.stepPhase.load(), 0.5, 1e-9);
    EXPECT_FLOAT_EQ (seq.getValue(), 0.75f);
    // Half way from the last step, 0.75, to the first, 0, the glide gives 0.75 + 0.5 * (0 - 0.75)
    // = 0.375.
    seq.smooth = true;
    EXPECT_FLOAT_EQ (seq.getValue(), 0.375f);       // last step glides into the first

    // With a single step the glide starts and ends on the same value, so the phase makes no
    // difference.
    StepSequencerSource single (1);
    single.setStepValue (0, 1.0f);
    single.smooth = true;
    single.stepPhase = 0.5;
    EXPECT_FLOAT_EQ (single.getValue(), 1.0f);
}

TEST (StepSequencerSource, RateMultiplierReadsAFasterPosition)
{
    StepSequencerSource seq (4);
    for (int i = 0; i < 4; ++i)
        seq.setStepValue (i, (float) i / 4.0f);
    // Step and phase make position 1.5, and the multiplier scales that sum: 1.5 * 2 = 3 reads step
    // 3.
    seq.currentStep = 1;
    seq.stepPhase = 0.5;
    EXPECT_FLOAT_EQ (seq.getValueWithRateMultiplier (1.0f), seq.getValue());
    EXPECT_FLOAT_EQ (seq.getValueWithRateMultiplier (2.0f), 0.75f);        // position 3
    EXPECT_FLOAT_EQ (seq.getValueWithRateMultiplier (3.0f), 0.0f);         // 4.5 wraps to 0.5: step 0
}

TEST (StepSequencerSource, SyncPutsTheStepWhereTheBeatFallsAlsoBeforeZero)
{
    struct Case { const char* name; double beat; int step; double phase; };
    // Beat 5.25 wraps at four steps to 1.25. Beat -1.5 wraps upwards to 2.5; a plain remainder
    // would stay negative and give no valid step.
    const Case cases[] = {
        { "beat 5.25", 5.25, 1, 0.25 },
        { "count-in beat -1.5", -1.5, 2, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StepSequencerSource seq (4);
        seq.syncToPosition (c.beat, 90.0);
        EXPECT_EQ (seq.currentStep.load(), c.step);
        EXPECT_NEAR (seq.stepPhase.load(), c.phase, 1e-9);
        EXPECT_DOUBLE_EQ (seq.tempoBpm.load(), 90.0);
        EXPECT_FLOAT_EQ (seq.getValue(), 0.0f);
    }
}

TEST (StepSequencerSource, StepTextLoadsIntoTheSavedCount)
{
    struct Case { const char* name; int numSteps; const char* text; std::vector<float> expected; };
    // The saved count decides the size: missing values become 0 and surplus ones are dropped.
    // Loaded values skip the limit that setStepValue applies, so 3 stays 3, and a count of -5
    // becomes 1.
    const Case cases[] = {
        { "fewer tokens than steps", 4, "0.5,1,-1", { 0.5f, 1.0f, -1.0f, 0.0f } },
        { "more tokens than steps", 2, "0.5,1,-1", { 0.5f, 1.0f } },
        { "values are not clamped", 1, "3", { 3.0f } },
        { "count clamped", -5, "0.25", { 0.25f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StepSequencerSource seq (8);
        seq.setState (juce::ValueTree ("ModSource", { { "numSteps", c.numSteps }, { "steps", c.text } }));
        ASSERT_EQ (seq.getNumSteps(), (int) c.expected.size());
        for (int i = 0; i < seq.getNumSteps(); ++i)
            EXPECT_FLOAT_EQ (seq.getStepValue (i), c.expected[(size_t) i]);
    }

    StepSequencerSource seq (3);
    seq.setStepValue (0, 0.5f);
    seq.setStepValue (1, 1.0f);
    EXPECT_EQ (seq.getState()["steps"].toString(), "0.5,1,0");
    StepSequencerSource loaded (8);
    loaded.setState (seq.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (seq.getState()));
}
