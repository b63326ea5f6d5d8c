/*
 * Drives a SceneTimeline by hand, one step call per stretch of beats, and drains the scene changes
 * those steps produce. A recall enters through ask, which the next step takes up, or through
 * setPending, which waits for a bar line. takeAll empties the queue, so a second call right after
 * it finds nothing.
 */
#include "core/SceneTimeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarpo
{
namespace
{
std::vector<SceneTimeline::Change> takeAll (SceneTimeline& t)
{
    std::vector<SceneTimeline::Change> changes;
    SceneTimeline::Change c;
    while (t.takeChange (c))
        changes.push_back (c);
    return changes;
}

/** Steps of 0.25 beats in 4/4 from the beat given up to (not including) the end. */
void stepFrom (SceneTimeline& t, double from, double to)
{
    // Steps of 0.25 are exact in binary, so beat reaches the end without drift: 0.0 to 4.0 gives
    // 16 steps, the last at 3.75, and beat 4.0 is left to the caller.
    for (auto beat = from; beat < to; beat += 0.25)
        t.step (beat, 4, 0.25);
}
} // namespace

TEST (SceneTimeline, ARecallAskedInAStepMeetsThatStepsBarLine)
{
    SceneTimeline t;
    stepFrom (t, 0.0, 4.0);
    t.ask (3, 2.0);                 // a section starting at beat 4 asks in the step that begins there
    t.step (4.0, 4, 0.25);
    const auto changes = takeAll (t);
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes[0].index, 3);
    EXPECT_EQ (changes[0].crossfadeBeats, 2.0);
    EXPECT_EQ (changes[0].beat, 4.0);
    EXPECT_EQ (changes[0].fadeStartBeats, 4.0);   // the steps before it: 16 of 0.25 beats
    EXPECT_TRUE (changes[0].atBarLine);
    EXPECT_EQ (t.getElapsedBeats(), 4.25);
    EXPECT_EQ (t.getPendingIndex(), -1);
}

TEST (SceneTimeline, WaitingRecallsAndRecallsAtOnce)
{
    SceneTimeline t;
    stepFrom (t, 0.0, 1.0);
    t.setPending (2, 4.0);
    stepFrom (t, 1.0, 4.0);
    EXPECT_TRUE (takeAll (t).empty());            // nothing before the bar line
    EXPECT_EQ (t.getPendingIndex(), 2);

    t.ask (5, 0.0);                                // at once, and the waiting one ends
    t.step (4.0, 4, 0.25);
    auto changes = takeAll (t);
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes[0].index, 5);
    // Beat 4.0 is a bar line as well, but a recall asked with a zero crossfade doesn't wait for
    // one, so the flag stays false.
    EXPECT_FALSE (changes[0].atBarLine);
    EXPECT_EQ (t.getPendingIndex(), -1);

    int index = -1;
    double beats = 0.0;
    t.ask (7, 1.5);
    EXPECT_TRUE (t.takeAsked (index, beats));
    EXPECT_EQ (index, 7);
    EXPECT_EQ (beats, 1.5);
    EXPECT_FALSE (t.takeAsked (index, beats));
}

TEST (SceneTimeline, AReaderTooFarBehindLosesTheOldestAndAStopReturnsTheLastBarLineRecall)
{
    SceneTimeline t;
    // Bars of one beat with steps of one beat put a bar line at the start of every step, so each
    // pending recall fires in the very next step.
    t.step (0.0, 1, 1.0);
    for (int bar = 1; bar <= 12; ++bar)
    {
        t.setPending (bar % 16, 1.0);
        t.step ((double) bar, 1, 1.0);
    }
    const auto changes = takeAll (t);
    ASSERT_EQ ((int) changes.size(), SceneTimeline::capacity - 1);
    EXPECT_EQ (changes.back().index, 12);
    // The capacity - 1 changes kept end at index 12, so the oldest is 12 - (capacity - 1) + 1.
    EXPECT_EQ (changes.front().index, 12 - SceneTimeline::capacity + 2);

    t.setPending (4, 2.0);
    t.step (13.0, 1, 1.0);
    t.returnUnreadChanges();
    EXPECT_TRUE (takeAll (t).empty());
    EXPECT_EQ (t.getPendingIndex(), 4);
}
} // namespace zarpo
