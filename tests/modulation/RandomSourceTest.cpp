/*
 * Checks the random source by stepping its time with process and comparing getValue before and
 * after. The seed is set first, so a run repeats exactly, and the step lengths are chosen against
 * the period that rate and tempo give.
 */
#include "modulation/RandomSource.h"

#include <gtest/gtest.h>

using namespace zarpo;

TEST (RandomSource, SampleAndHoldTakesANewValueEachPeriod)
{
    RandomSource random;
    random.setSeed (1);
    const float first = random.getValue();
    random.process (0.49);                  // rate 1 at 120 BPM: a new value every half second
    EXPECT_EQ (random.getValue(), first);
    random.process (0.02);
    EXPECT_NE (random.getValue(), first);
    EXPECT_GE (random.getValue(), -1.0f);
    EXPECT_LT (random.getValue(), 1.0f);
}

TEST (RandomSource, SmoothnessOneNeverMovesAndNoiseAtZeroFollowsEveryStep)
{
    struct Case { const char* name; int mode; float smoothness; bool moves; };
    // The steps of 0.6 s below are longer than the half-second period, so a value that stands
    // still does so because of its smoothness and not because no new value was due.
    for (auto c : { Case { "smooth at 1", RandomSource::smoothMode, 1.0f, false }, Case { "noise at 1", RandomSource::noise, 1.0f, false },
                    Case { "noise at 0", RandomSource::noise, 0.0f, true } })
    {
        SCOPED_TRACE (c.name);
        RandomSource random;
        random.setSeed (3);
        random.mode = c.mode;
        random.smoothness = c.smoothness;
        for (int i = 0; i < 5; ++i)
        {
            const float before = random.getValue();
            random.process (0.6);
            if (c.moves)
            {
                EXPECT_NE (random.getValue(), before);
                EXPECT_EQ (random.getValue(), random.targetValue.load());   // the coefficient is clamped to 1
            }
            else
                EXPECT_EQ (random.getValue(), before);
        }
    }
}

TEST (RandomSource, SameSeedSameSequence)
{
    RandomSource a, b;
    a.setSeed (99);
    b.setSeed (99);
    // Ten steps of 0.3 s cover 3 s, about six periods, so the two sources have to agree over
    // several draws and not just on the first value.
    for (int i = 0; i < 10; ++i)
    {
        a.process (0.3);
        b.process (0.3);
        EXPECT_EQ (a.getValue(), b.getValue());
    }
    a.mode = 7;                             // an unknown mode freezes the value
    const float held = a.getValue();
    a.process (5.0);
    EXPECT_EQ (a.getValue(), held);
}

TEST (RandomSource, StateRoundTrips)
{
    RandomSource random;
    random.mode = 2;
    random.rate = 4.0f;
    random.smoothness = 0.5f;
    RandomSource loaded;
    loaded.setState (random.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (random.getState()));
}
