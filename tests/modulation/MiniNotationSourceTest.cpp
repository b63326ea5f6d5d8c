/*
 * Runs a source that evaluates a parsed text pattern at a musical position. Each process call
 * turns seconds into beats by the tempo, derives the cycle index from the cycle length of 1 / rate
 * beats, evaluates the pattern there and smooths towards the result. Tests compare positions and
 * values with hand calculations, check what happens to text that doesn't parse, and require ticks
 * to be free of allocations.
 */
#include "modulation/MiniNotationSource.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarpo;

// At the default 120 BPM a 10 ms tick is 0.02 beats, so tick 50 completes the first one-beat
// cycle. The small addend keeps rounding in the expected product from placing that tick in the
// cycle before.
TEST (MiniNotationSource, BeatAndCycleFollowTheTempoAndRate)
{
    MiniNotationSource source;
    for (int i = 1; i <= 60; ++i)
    {
        source.process (0.01);
        ASSERT_NEAR (source.currentBeat.load(), 0.02 * i, 1e-9);
        ASSERT_EQ (source.cycleIndex.load(), (int) std::floor (0.02 * i + 1e-12));
    }
}

// The floor is the float 0.1f, which differs from the double 0.1 once widened; the expected length
// must divide by the same widened value to match to double precision.
TEST (MiniNotationSource, CycleLengthIsClampedThroughTheRate)
{
    struct Case { const char* name; float rate, rateMod; double beats; };
    const Case cases[] = {
        { "rate 0.05 clamps to 0.1", 0.05f, 0.0f, 1.0 / (double) 0.1f },
        { "rate 20 clamps to 16", 20.0f, 0.0f, 0.0625 },
        { "modulated below the floor", 1.0f, -0.95f, 1.0 / (double) 0.1f },
        { "rate 2", 2.0f, 0.0f, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MiniNotationSource source;
        source.rate = c.rate;
        source.applyParamModulation ("rate", c.rateMod);
        source.applyParamModulation ("smoothing", 5.0f);    // not a parameter of this source
        EXPECT_DOUBLE_EQ (source.getCycleLengthBeats(), c.beats);
        source.clearParamModulation();
        EXPECT_FLOAT_EQ (source.rateMod, 0.0f);
    }
}

TEST (MiniNotationSource, OutputsThePatternsValueAtItsBeat)
{
    // A saw rises over each cycle; at 120 BPM and rate 1 a quarter second is half a cycle.
    MiniNotationSource source;
    source.setPatternText ("saw");
    ASSERT_TRUE (source.hasPattern());
    source.process (0.25);
    // The parsed result is a temporary that lives until the end of this statement, so its root
    // stays valid during the call.
    const float expected = mininotation::evaluateContinuous (*mininotation::parse ("saw").root, 1.0, 0.5, 0);
    EXPECT_FLOAT_EQ (source.getValue(), expected);
    // Rules out that both sides agree merely because both are zero.
    EXPECT_GT (source.getValue(), 0.0f);
}

// Text that fails to parse is stored while the earlier pattern goes on playing. The saved state
// holds the text but not the parsed pattern, so a source loaded from it has nothing to play and
// outputs 0. An empty text drops the pattern straight away.
TEST (MiniNotationSource, ABadTextKeepsTheOldPatternUntilReloaded)
{
    MiniNotationSource source;
    source.setPatternText ("sine");
    source.setPatternText ("[[[");
    EXPECT_TRUE (source.hasPattern());
    EXPECT_EQ (source.patternText, "[[[");

    MiniNotationSource loaded;
    loaded.setState (source.getState());
    EXPECT_FALSE (loaded.hasPattern());
    loaded.process (0.1);
    EXPECT_FLOAT_EQ (loaded.getValue(), 0.0f);
    EXPECT_TRUE (loaded.getState().isEquivalentTo (source.getState()));

    source.setPatternText ("");
    EXPECT_FALSE (source.hasPattern());
    source.process (0.1);
    EXPECT_FLOAT_EQ (source.getValue(), 0.0f);
}

// The time constant here is 0.1 s times the smoothing value, so one 0.1 s tick at smoothing 1
// covers 1 - exp(-1) of the distance from 0 to the target.
TEST (MiniNotationSource, SmoothingMovesPartOfTheWayEachTick)
{
    struct Case { const char* name; float smoothing; float expectedFraction; };
    for (auto c : { Case { "0.0009 is no smoothing", 0.0009f, 1.0f }, Case { "1 with 0.1 s ticks", 1.0f, 1.0f - std::exp (-1.0f) } })
    {
        SCOPED_TRACE (c.name);
        MiniNotationSource source;
        source.setPatternText ("1");
        source.smoothing = c.smoothing;
        source.process (0.1);
        ASSERT_GT (source.targetValue.load(), 0.0f);
        EXPECT_NEAR (source.getValue(), source.targetValue.load() * c.expectedFraction, 1e-5f);
    }
}

TEST (MiniNotationSource, SyncAndResetMoveItsOwnTimeBase)
{
    MiniNotationSource source;
    source.rate = 0.5f;
    // Beat 5 in two-beat cycles lies in cycle 2. One second at 90 BPM then adds 1.5 beats, which
    // shows that the tempo was taken over along with the position.
    source.syncToPosition (5.0, 90.0);
    EXPECT_EQ (source.cycleIndex.load(), 2);
    source.process (1.0);
    EXPECT_DOUBLE_EQ (source.currentBeat.load(), 6.5);
    source.reset();
    EXPECT_DOUBLE_EQ (source.currentBeat.load(), 0.0);
    EXPECT_EQ (source.cycleIndex.load(), 0);
}

TEST (MiniNotationSource, ATickAllocatesNothing)
{
    MiniNotationSource source;
    source.setPatternText ("<0 0.25 [0.5 1]> sine");
    source.smoothing = 0.2f;
    // One tick runs before counting starts, so first-use work isn't measured. The counted 8 s span
    // 16 beats and pass through all three alternatives several times.
    source.process (0.001);
    zarpo::testing::ScopedAllocationCount count;
    for (int i = 0; i < 1000; ++i)
        source.process (0.008);
    EXPECT_EQ (count.get().total(), 0);
}

// In the last row beat 0.75 is 0.375 of the stretched cycle and still in its first half; with a
// one-beat cycle it would read 0.75.
TEST (MiniNotationSource, PatternValuesFollowTheBeatAndTheCycle)
{
    struct Case { const char* name; const char* text; float rate; double seconds; float expected; };
    const Case cases[] = {
        { "first half of a sequence", "0.25 0.75", 1.0f, 0.125, 0.25f },      // beat 0.25
        { "second half of a sequence", "0.25 0.75", 1.0f, 0.375, 0.75f },     // beat 0.75
        { "alternation, first cycle", "<0.25 0.75>", 1.0f, 0.25, 0.25f },     // beat 0.5, cycle 0
        { "alternation, second cycle", "<0.25 0.75>", 1.0f, 0.75, 0.75f },    // beat 1.5, cycle 1
        { "rate 0.5 stretches the cycle", "0.25 0.75", 0.5f, 0.375, 0.25f },  // beat 0.75 of a 2-beat cycle
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MiniNotationSource source;
        source.setPatternText (c.text);
        source.rate = c.rate;
        source.process (c.seconds);
        EXPECT_NEAR (source.getValue(), c.expected, 1e-6f);
    }
}
