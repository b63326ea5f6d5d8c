/*
 * Drives a PolyrhythmClock without a real timer or message loop and checks how elapsed time
 * becomes beats, node steps, track phases and callbacks. ManualClock supplies the environment:
 * time is a number the test moves, and posted calls wait in a list until runPosted delivers them.
 * fireAfter moves the time and then fires the timer callback, which hands steps to the nodes on
 * the tracks, where StepRecorder keeps them for comparison. Tests that call processTick give the
 * step directly in beats and need no passing time.
 */
#include "core/PolyrhythmClock.h"

#include "composition/CompositionNode.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::PolyrhythmClock;

namespace
{
/** Remembers every step it is given. */
class StepRecorder : public CompositionNode
{
public:
    // The room is reserved up front so that push_back does not allocate inside the measured part
    // of StepAllocatesNothing, where each recorder takes 267 steps.
    StepRecorder() : CompositionNode (Type::Pattern) { steps.reserve (4096); }
    void process (double deltaBeats) override { steps.push_back (deltaBeats); }
    void reset() override {}
    std::vector<double> steps;
};

/** A clock on a hand-driven millisecond counter, a collected message queue and a counted timer. */
struct ManualClock
{
    double nowMs = 1000.0;
    std::vector<std::function<void()>> posted;
    int timerStarts = 0, timerStops = 0;
    // Declared last so that it is destroyed first, while the counters and the list its environment
    // writes to still exist. The lambdas below hold this, so a ManualClock must stay where it was
    // built.
    std::unique_ptr<PolyrhythmClock> clock;

    ManualClock()
    {
        PolyrhythmClock::Environment env;
        env.nowMs = [this] { return nowMs; };
        env.postToMessageThread = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
        // The interval is ignored and no thread is started; a callback comes only from fireAfter,
        // on the test's own thread.
        env.startTimerThread = [this] (int) { ++timerStarts; };
        env.stopTimerThread = [this] { ++timerStops; };
        clock = std::make_unique<PolyrhythmClock> (120.0, std::move (env));
    }

    /** Lets ms pass and fires the timer once. */
    void fireAfter (double ms)
    {
        nowMs += ms;
        clock->hiResTimerCallback();
    }

    void runPosted()
    {
        // The list is emptied before the calls run, so a call that posts again adds to the fresh
        // list instead of growing the vector being walked.
        auto calls = std::move (posted);
        posted.clear();
        for (auto& call : calls)
            call();
    }
};

// 0.002 beats per millisecond, valid only while the clock keeps the 120 BPM it is built with.
constexpr double beatsPerMs = 120.0 / 60000.0;
} // namespace

TEST (PolyrhythmClock, StartsItsTimerOnceAndIgnoresCallbacksWhileStopped)
{
    ManualClock m;
    StepRecorder node;
    m.clock->assignNodeToTrack (&node, 0);

    m.fireAfter (5);                        // not running: nothing
    EXPECT_TRUE (node.steps.empty());

    // The second start finds the clock already running and must not start the timer again.
    m.clock->start();
    m.clock->start();
    EXPECT_EQ (m.timerStarts, 1);
    EXPECT_TRUE (m.clock->isRunning());

    m.fireAfter (0);                        // less than a millisecond: nothing, not counted
    EXPECT_EQ (m.clock->getTimingStats().callbacks, 0);

    m.clock->stop();
    EXPECT_FALSE (m.clock->isRunning());
    m.fireAfter (3);
    EXPECT_TRUE (node.steps.empty());
}

TEST (PolyrhythmClock, LateCallbackIsCutIntoStepsOfAtMostEightMilliseconds)
{
    ManualClock m;
    StepRecorder node;
    m.clock->assignNodeToTrack (&node, 0);
    m.clock->start();

    // 20 ms is cut into 8 + 8 + 4, that is 0.016, 0.016 and 0.008 beats, and together they move
    // the position by 0.04.
    m.fireAfter (20);
    ASSERT_EQ (node.steps.size(), 3u);
    EXPECT_DOUBLE_EQ (node.steps[0], 8 * beatsPerMs);
    EXPECT_DOUBLE_EQ (node.steps[1], 8 * beatsPerMs);
    EXPECT_DOUBLE_EQ (node.steps[2], 4 * beatsPerMs);
    EXPECT_NEAR (m.clock->getCurrentBeat(), 20 * beatsPerMs, 1e-12);

    m.fireAfter (1);
    // Callbacks and ticks are counted apart: the 20 ms callback gave three ticks and the 1 ms one
    // gave a fourth. Only the first counts as late.
    const auto stats = m.clock->getTimingStats();
    EXPECT_EQ (stats.callbacks, 2);
    EXPECT_EQ (stats.ticks, 4);
    EXPECT_EQ (stats.lateCallbacks, 1);
    EXPECT_EQ (stats.maxElapsedMs, 20);

    m.clock->resetTimingStats();
    EXPECT_EQ (m.clock->getTimingStats().ticks, 0);
}

TEST (PolyrhythmClock, TickGetsTheStepInSecondsBeforeThePositionMoves)
{
    ManualClock m;
    std::vector<std::pair<double, double>> ticks;   // seconds, beat at the time of the tick
    // Reading the position inside the callback shows the order: the second tick still sees 0.5, so
    // its own 0.25 is added only afterwards.
    m.clock->onTick = [&] (double seconds) { ticks.emplace_back (seconds, m.clock->getCurrentBeat()); };
    m.clock->setMasterTempo (90.0);
    m.clock->processTick (0.5);
    m.clock->processTick (0.25);
    ASSERT_EQ (ticks.size(), 2u);
    EXPECT_DOUBLE_EQ (ticks[0].first, 0.5 / 90.0 * 60.0);
    EXPECT_DOUBLE_EQ (ticks[0].second, 0.0);
    EXPECT_DOUBLE_EQ (ticks[1].second, 0.5);

    struct Case { double requested, stored; };
    // The tempo is held within 20 to 999; a request outside is moved to the nearer limit, not
    // refused.
    for (auto c : { Case { 5.0, 20.0 }, Case { 5000.0, 999.0 }, Case { 140.0, 140.0 } })
    {
        m.clock->setMasterTempo (c.requested);
        EXPECT_EQ (m.clock->getMasterTempo(), c.stored);
    }
}

TEST (PolyrhythmClock, CountInReportsNegativeBeatsAndRunsNothingElseUntilZero)
{
    ManualClock m;
    StepRecorder node;
    m.clock->assignNodeToTrack (&node, 0);
    int ticksBeforeZero = 0;
    bool sawNonNegative = false;
    std::vector<double> reported;
    reported.reserve (1024);
    m.clock->onBeatPosition = [&] (double beat) { reported.push_back (beat); sawNonNegative = sawNonNegative || beat >= 0.0; };
    // onTick runs before the position is reported, so in the step that crosses zero sawNonNegative
    // is still false and that tick is counted. A tick during the count-in would push the count
    // above one.
    m.clock->onTick = [&] (double) { if (! sawNonNegative) ++ticksBeforeZero; };

    m.clock->startAtBeat (-4.0);
    int callbacks = 0;
    // Each callback is a single step of 0.014 beats, so the 286th takes the position from -0.01 to
    // 0.004 and gives the node its first step. The bound of 1000 ends the loop if that step never
    // comes.
    while (node.steps.empty() && callbacks++ < 1000)
        m.fireAfter (7);

    ASSERT_EQ (node.steps.size(), 1u);
    EXPECT_DOUBLE_EQ (node.steps[0], 7 * beatsPerMs);       // the crossing step is given whole
    EXPECT_EQ (ticksBeforeZero, 1);                         // the tick ran first in that same step
    ASSERT_GE (reported.size(), 2u);
    for (size_t i = 0; i + 1 < reported.size(); ++i)
        EXPECT_LT (reported[i], 0.0);
    EXPECT_GE (reported.back(), 0.0);
    EXPECT_NEAR (reported.front(), -4.0 + 7 * beatsPerMs, 1e-12);
}

TEST (PolyrhythmClock, EndBeatClampsPostsOneStopAndProcessesNoNode)
{
    ManualClock m;
    StepRecorder node;
    m.clock->assignNodeToTrack (&node, 0);
    int ticks = 0, beatReports = 0, endCalls = 0;
    m.clock->onTick = [&] (double) { ++ticks; };
    m.clock->onBeatPosition = [&] (double) { ++beatReports; };
    m.clock->onEndBeatReached = [&] { ++endCalls; EXPECT_FALSE (m.clock->isRunning()); };
    m.clock->setEndBeat (64.0);
    m.clock->startAtBeat (63.99);

    // 63.99 + 0.013 would be 64.003; the position is set to exactly 64 instead. The tick callback
    // has already run by then, but the nodes and the beat report are skipped.
    m.clock->processTick (0.013);
    EXPECT_EQ (m.clock->getCurrentBeat(), 64.0);
    EXPECT_EQ (ticks, 1);
    EXPECT_TRUE (node.steps.empty());
    EXPECT_EQ (beatReports, 0);
    EXPECT_EQ (m.posted.size(), 1u);
    EXPECT_TRUE (m.clock->isRunning());     // the stop happens on the message thread

    m.clock->processTick (0.013);           // a step before the stop arrives posts no second one
    EXPECT_EQ (m.posted.size(), 1u);
    EXPECT_EQ (m.clock->getCurrentBeat(), 64.0);

    // Only the difference is checked, so the test does not depend on whether earlier calls stopped
    // the timer as well.
    const auto stopsBefore = m.timerStops;
    m.runPosted();
    EXPECT_FALSE (m.clock->isRunning());
    EXPECT_EQ (m.timerStops, stopsBefore + 1);
    EXPECT_EQ (endCalls, 1);
}

TEST (PolyrhythmClock, PostedStopArrivingAfterDestructionDoesNothing)
{
    ManualClock m;
    int endCalls = 0;
    m.clock->onEndBeatReached = [&] { ++endCalls; };
    m.clock->setEndBeat (1.0);
    m.clock->processTick (2.0);
    ASSERT_EQ (m.posted.size(), 1u);

    // The posted call lies in the list of ManualClock and outlives the clock. It therefore has to
    // notice by itself that the clock is gone, and neither touch it nor call onEndBeatReached.
    m.clock.reset();
    m.runPosted();
    EXPECT_EQ (endCalls, 0);
}

TEST (PolyrhythmClock, ManualAdvanceUsesWholeMillisecondsInStepsOfEight)
{
    ManualClock m;
    StepRecorder node;
    m.clock->assignNodeToTrack (&node, 0);

    // The 0.7 is dropped, so the last step is 4 ms and not 4.7. Steps made this way stay out of
    // the timing statistics.
    m.clock->advanceManually (20.7);
    ASSERT_EQ (node.steps.size(), 3u);
    EXPECT_DOUBLE_EQ (node.steps[2], 4 * beatsPerMs);
    EXPECT_EQ (m.clock->getTimingStats().ticks, 0);

    m.clock->advanceManually (0.0);
    m.clock->advanceManually (-5.0);
    EXPECT_EQ (node.steps.size(), 3u);
}

TEST (PolyrhythmClock, TracksDriveTheirNodesAtTheirRatio)
{
    ManualClock m;
    StepRecorder onMaster, onHalf;
    onMaster.ratioNum = 3;
    onMaster.ratioDen = 2;

    m.clock->assignNodeToTrack (&onMaster, 0);
    EXPECT_EQ (onMaster.ratioNum, 1);       // a saved 3:2 is replaced by the track's 1:1
    EXPECT_EQ (onMaster.ratioDen, 1);

    // The last argument is the phase the track starts from: one beat at 1:2 moves it from 0.25 to
    // 0.75. The bar phase counts four beats, so one beat gives 0.25.
    const auto half = m.clock->addRatioTrack ("Half", { 1, 2 }, 0.25);
    EXPECT_EQ (half, 1);
    m.clock->assignNodeToTrack (&onHalf, half);
    EXPECT_EQ (onHalf.ratioDen, 2);

    m.clock->processTick (1.0);
    EXPECT_DOUBLE_EQ (onMaster.steps.at (0), 1.0);
    EXPECT_DOUBLE_EQ (onHalf.steps.at (0), 0.5);
    auto phases = m.clock->getPhaseInfo();
    EXPECT_DOUBLE_EQ (phases.trackPhases.at (0), 0.0);      // 1.0 wrapped
    EXPECT_DOUBLE_EQ (phases.trackPhases.at (1), 0.75);
    EXPECT_DOUBLE_EQ (phases.barPhase, 0.25);

    m.clock->assignNodeToTrack (&onHalf, 0);                // moves, not copies
    m.clock->processTick (1.0);
    EXPECT_EQ (onHalf.steps.size(), 2u);
    EXPECT_DOUBLE_EQ (onHalf.steps.at (1), 1.0);

    m.clock->assignNodeToTrack (&onHalf, 7);                // invalid: on no track
    m.clock->removeRatioTrack (0);                          // never removed
    m.clock->removeRatioTrack (5);
    EXPECT_EQ (m.clock->getNumRatioTracks(), 2);
    EXPECT_EQ (m.clock->getRatioTrack (2), nullptr);
    m.clock->processTick (1.0);
    EXPECT_EQ (onHalf.steps.size(), 2u);
    EXPECT_EQ (onMaster.steps.size(), 3u);

    // Reset takes a track back to its starting phase, 0.25 here, and not to zero.
    m.clock->reset();
    phases = m.clock->getPhaseInfo();
    EXPECT_DOUBLE_EQ (phases.trackPhases.at (1), 0.25);
    m.clock->startAtBeat (-1.0);
    EXPECT_DOUBLE_EQ (m.clock->getPhaseInfo().barPhase, -0.25);    // keeps the sign
}

TEST (PolyrhythmClock, NextAlignmentIsTheCommonCycleOfTheTracks)
{
    ManualClock m;
    const auto half = m.clock->addRatioTrack ("Half", { 1, 2 }, 0.0);
    const auto quarter = m.clock->addRatioTrack ("Quarter", { 1, 4 }, 0.0);

    struct Case { const char* name; double position; std::vector<int> tracks; double expected; };
    // A 1:2 track repeats every 2 beats and a 1:4 track every 4, so the answer is the next
    // multiple of the longest cycle here: 4.5 with quarter and half gives 8. A position already on
    // a boundary answers the following one, so 2.0 gives 4.0.
    const Case cases[] = {
        { "half and master inside a cycle", 1.5, { half, 0 }, 2.0 },
        { "half and master on a boundary", 2.0, { half, 0 }, 4.0 },
        { "a single track answers the position", 1.5, { half }, 1.5 },
        { "out-of-range indices are skipped", 0.5, { 9, 0, half }, 2.0 },
        { "quarter and half", 4.5, { quarter, half }, 8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        m.clock->startAtBeat (c.position);
        EXPECT_NEAR (m.clock->getNextAlignmentBeat (c.tracks), c.expected, 1e-9);
    }
}

TEST (PolyrhythmClock, StepAllocatesNothing)
{
    ManualClock m;
    StepRecorder a, b;
    m.clock->assignNodeToTrack (&a, 0);
    m.clock->assignNodeToTrack (&b, 0);
    double lastBeat = 0.0;
    m.clock->onTick = [&] (double) {};
    m.clock->onBeatPosition = [&] (double beat) { lastBeat = beat; };
    m.clock->start();

    // Counting begins only after the nodes, callbacks and start are in place, since setting these
    // up may allocate. The 11 ms gaps make the loop cover callbacks cut into two steps, 8 + 3, as
    // well as single ones.
    zarpo::testing::ScopedAllocationCount count;
    for (int i = 0; i < 200; ++i)
        m.fireAfter (i % 3 == 0 ? 11 : 1);
    EXPECT_EQ (count.get().total(), 0);
    EXPECT_GT (lastBeat, 0.0);
}

TEST (PolyrhythmClock, BeatZeroLiesWhereStartPutItToAFractionOfAMillisecond)
{
    struct Case { const char* name; double startMs; std::vector<double> callbackGapsMs; };
    const Case cases[] = {
        { "start on a whole millisecond", 1000.0, { 1.0, 1.0, 1.0 } },
        { "start late in a millisecond", 1000.93, { 1.02, 0.99, 1.01, 3.5 } },
        { "gaps below a millisecond carry over", 2000.37, { 0.6, 0.6, 0.3, 0.95 } },
        { "late callback cut into steps", 5000.5, { 11.25, 1.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ManualClock m;
        // Set before start, because beat zero is measured from the time at which the clock is
        // started.
        m.nowMs = c.startMs;
        m.clock->start();
        for (auto gap : c.callbackGapsMs)
        {
            m.fireAfter (gap);
            // Going back from now by the time the beats stand for gives the moment of beat zero.
            // Time the clock still holds back makes this later than the start by the same amount.
            const auto beatZeroMs = m.nowMs - m.clock->getCurrentBeat() / beatsPerMs;
            // the clock may hold back less than a millisecond, never more, never run ahead
            EXPECT_GE (m.clock->getCurrentBeat(), 0.0);
            EXPECT_LE (beatZeroMs, c.startMs + 1.0);
        }
        const auto beatZeroMs = m.nowMs - m.clock->getCurrentBeat() / beatsPerMs;
        // The last gap of each case brings the waiting time to at least a millisecond, so nothing
        // may be held back here. In the third case 0.6 waits, 1.2 is passed on, 0.3 waits and 1.25
        // is passed on: 2.45 ms in all, with no fraction lost.
        EXPECT_NEAR (beatZeroMs, c.startMs, 0.01);
    }
}
