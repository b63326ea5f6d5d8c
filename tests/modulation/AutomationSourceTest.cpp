/*
 * Checks how an AutomationSource stores breakpoints sorted by beat, reads values between them,
 * records new ones and saves them. Edits and recording fill the same list: addBreakpoint clamps
 * values to -1..1, while recordValue keeps them as they come. startRecording has to come before
 * recordValue, and stopRecording thins the result. Where a matrixLock is set, the tests hold it
 * around recordValue and interpolateAt, but not around startRecording or getBreakpointsCopy.
 */
#include "modulation/AutomationSource.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zarpo;

namespace
{
AutomationSource::Breakpoint bp (double beat, float value) { return { beat, value }; }
} // namespace

TEST (AutomationSource, InterpolatesBetweenPointsAndHoldsTheEnds)
{
    struct Case { const char* name; int interpolation; double beat; float expected; };
    // The curve runs from 0 at beat 0 to 1 at beat 4, so beat 1 is a quarter of the way, t = 0.25.
    // Smooth gives t * t * (3 - 2t) = 0.0625 * 2.5 = 0.15625, and step holds the earlier point's
    // 0.
    const Case cases[] = {
        { "linear", 0, 1.0, 0.25f },
        { "smooth", 2, 1.0, 0.15625f },
        { "step", 1, 1.0, 0.0f },
        { "before the first", 0, -2.0, 0.0f },
        { "after the last", 0, 9.0, 1.0f },
        { "unknown mode gives the last value", 3, 1.0, 1.0f },
        { "not a number gives the last value", 0, std::numeric_limits<double>::quiet_NaN(), 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AutomationSource a;
        a.addBreakpoint (0.0, 0.0f);
        a.addBreakpoint (4.0, 1.0f);
        a.interpolation = c.interpolation;
        EXPECT_NEAR (a.interpolateAt (c.beat), c.expected, 1e-6f);
    }

    // With no points the result is 0; with one point its value holds at any beat, before or after
    // it.
    AutomationSource single;
    EXPECT_FLOAT_EQ (single.interpolateAt (3.0), 0.0f);
    single.addBreakpoint (2.0, 0.5f);
    for (double beat : { -1.0, 2.0, 100.0 })
        EXPECT_FLOAT_EQ (single.interpolateAt (beat), 0.5f);
}

TEST (AutomationSource, EditsClampValuesKeepTheOrderAndIgnoreBadIndices)
{
    AutomationSource a;
    // Added as beats 3, 1, 2 and stored as 1, 2, 3, so the clamped 1.5 ends up last and the
    // clamped -7 first.
    a.addBreakpoint (3.0, 1.5f);
    a.addBreakpoint (1.0, -7.0f);
    a.addBreakpoint (2.0, 0.5f);
    auto points = a.getBreakpointsCopy();
    ASSERT_EQ (points.size(), 3u);
    EXPECT_DOUBLE_EQ (points[0].beat, 1.0);
    EXPECT_FLOAT_EQ (points[0].value, -1.0f);
    EXPECT_FLOAT_EQ (points[2].value, 1.0f);

    // An index past the end or below zero leaves the list as it is.
    a.moveBreakpoint (5, 0.0, 0.0f);
    a.removeBreakpoint (-1);
    EXPECT_EQ (a.getNumBreakpoints(), 3);
    // Moving a point can change its index: the one at 0 passes beats 2 and 3 and becomes the last,
    // so indices held from before the move no longer fit.
    a.moveBreakpoint (0, 10.0, 0.25f);                 // moves to the end
    points = a.getBreakpointsCopy();
    EXPECT_DOUBLE_EQ (points.back().beat, 10.0);
    a.removeBreakpoint (0);
    EXPECT_EQ (a.getNumBreakpoints(), 2);
    a.clearBreakpoints();
    EXPECT_EQ (a.getNumBreakpoints(), 0);
}

TEST (AutomationSource, ThinningKeepsWhatTheToleranceNeeds)
{
    struct Case { const char* name; std::vector<AutomationSource::Breakpoint> points; size_t kept; };
    std::vector<AutomationSource::Breakpoint> line;
    for (int i = 0; i < 10; ++i)
        line.push_back (bp (i, 0.1f * (float) i));
    // The tolerance is 0.25 for each case. A middle point stays if it lies further than that from
    // the line between its neighbours: 0.5 stays, exactly 0.25 goes. The end points stay in either
    // case.
    const Case cases[] = {
        { "two points stay", { bp (0, 0.0f), bp (1, 1.0f) }, 2 },
        { "ten collinear points keep the ends", line, 2 },
        { "a bump is kept", { bp (0, 0.0f), bp (1, 0.5f), bp (2, 0.0f) }, 3 },
        { "a distance equal to the tolerance is dropped", { bp (0, 0.0f), bp (1, 0.25f), bp (2, 0.0f) }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AutomationSource a;
        for (const auto& p : c.points)
            a.addBreakpoint (p.beat, p.value);
        a.thinBreakpoints (0.25f);
        EXPECT_EQ (a.getBreakpointsCopy().size(), c.kept);
    }
}

TEST (AutomationSource, RecordingAppendsInOrderAndThinsOnStop)
{
    AutomationSource a;
    a.recordValue (0.0, 0.5f);                         // not recording: nothing
    EXPECT_EQ (a.getNumBreakpoints(), 0);

    a.startRecording();
    for (int i = 0; i < 4; ++i)
        a.recordValue (i * 0.25, 0.3f);
    // Beats 0, 0.25, 0.5 and 0.75 are stored by now, so 0.1 goes in at index 1.
    a.recordValue (0.1, 2.5f);                         // after a jump back: in place, unclamped
    auto points = a.getBreakpointsCopy();
    ASSERT_EQ (points.size(), 5u);
    EXPECT_DOUBLE_EQ (points[1].beat, 0.1);
    EXPECT_FLOAT_EQ (points[1].value, 2.5f);
    a.recordValue (0.1, 1.0f);                         // equal beats: after the earlier one
    EXPECT_FLOAT_EQ (a.getBreakpointsCopy()[2].value, 1.0f);
    a.stopRecording();
    EXPECT_FALSE (a.isRecording());
    // Six points were recorded. The count drops because the flat run of 0.3 at beats 0.25 to 0.75
    // doesn't need its middle point.
    EXPECT_LT (a.getNumBreakpoints(), 6);
}

TEST (AutomationSource, RecordingIntoReservedStorageAllocatesNothing)
{
    juce::SpinLock lock;
    AutomationSource a;
    a.matrixLock = &lock;
    // Reserves the storage up front, outside the counted block below, so that recording under the
    // lock need not allocate.
    a.startRecording();
    {
        zarpo::testing::ScopedAllocationCount count;
        for (int i = 0; i < AutomationSource::recordingChunk; ++i)
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            a.recordValue (i * 0.008, (float) (i % 100) * 0.01f);
            (void) a.getValue();
        }
        EXPECT_EQ (count.get().total(), 0);
    }
    a.recordValue (1.0e6, 0.0f);                       // past the reserve it still keeps every point
    // Counted before stopRecording, whose thinning would change the number.
    EXPECT_EQ (a.getNumBreakpoints(), AutomationSource::recordingChunk + 1);
    a.stopRecording();
}

TEST (AutomationSource, ARecordingReadsBackTheSameAcrossStorageTopUps)
{
    juce::SpinLock lock;
    AutomationSource a;
    a.matrixLock = &lock;
    a.startRecording();

    // Three and a half reserves' worth, topped up as the message thread's timer does, with one
    // jump back that lands in place across the already stored points.
    constexpr int ticks = AutomationSource::recordingChunk * 7 / 2;
    std::vector<AutomationSource::Breakpoint> expected;
    for (int i = 0; i < ticks; ++i)
    {
        // Called before the lock is taken, since juce::SpinLock is not re-entrant and a callee
        // taking it again would hang. A repeated call during a recording has to keep the points
        // stored so far.
        if (i % (AutomationSource::recordingChunk / 2) == 0)
            a.startRecording();
        // The values step through -1.0 to 0.99 with neighbours always different, so a lost or
        // swapped point shows up in the comparison.
        const auto point = bp (i * 0.001, (float) ((i * 37) % 200 - 100) * 0.01f);
        const juce::SpinLock::ScopedLockType sl (lock);
        a.recordValue (point.beat, point.value);
        expected.push_back (point);
    }
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        a.recordValue (5.0005, 0.9f);
    }
    // Beat 5.0005 falls between tick 5000 (5.000) and tick 5001 (5.001), so it takes index 5001
    // and later ticks move up by one.
    expected.insert (expected.begin() + 5001, bp (5.0005, 0.9f));

    const auto copy = a.getBreakpointsCopy();
    ASSERT_EQ (copy.size(), expected.size());
    for (size_t i = 0; i < copy.size(); ++i)
    {
        ASSERT_EQ (copy[i].beat, expected[i].beat) << i;
        ASSERT_EQ (copy[i].value, expected[i].value) << i;
    }

    const juce::SpinLock::ScopedLockType sl (lock);
    // Halfway between 5.000 and the inserted 5.0005, so the mean of the two values.
    EXPECT_FLOAT_EQ (a.interpolateAt (5.00025), 0.5f * (expected[5000].value + 0.9f));
    // Ticks 200000 and 200001 sit one index higher after the insertion. The list must reach index
    // 200002, which needs a recordingChunk of at least 57144.
    EXPECT_FLOAT_EQ (a.interpolateAt (200.0005), 0.5f * (expected[200001].value + expected[200002].value));
    EXPECT_FLOAT_EQ (a.interpolateAt (1.0e9), expected.back().value);
}

TEST (AutomationSource, TimeAdvancesWithTheTempo)
{
    AutomationSource a;
    a.addBreakpoint (0.0, 0.0f);
    a.addBreakpoint (4.0, 1.0f);
    // At 60 BPM one second is one beat: from beat 1 to beat 2, halfway up the ramp. With a tempo
    // of 0 the position then stays at 2.
    a.syncToPosition (1.0, 60.0);
    a.process (1.0);
    EXPECT_NEAR (a.getValue(), 0.5f, 1e-6f);
    a.tempoBpm = 0.0;
    a.process (1.0);
    EXPECT_DOUBLE_EQ (a.currentBeat.load(), 2.0);
    a.reset();
    EXPECT_DOUBLE_EQ (a.currentBeat.load(), 0.0);
}

TEST (AutomationSource, StateRoundTripsAndLoadsDamagedPointsSafely)
{
    AutomationSource a;
    a.interpolation = 2;
    a.addBreakpoint (1.0, 0.5f);
    a.addBreakpoint (0.5, -0.25f);
    AutomationSource loaded;
    loaded.setState (a.getState());
    EXPECT_TRUE (loaded.getState().isEquivalentTo (a.getState()));

    auto state = a.getState();
    // A ValueTree refers to shared data, so children appended to this list also appear in state.
    auto list = state.getChildWithName ("Breakpoints");
    list.appendChild (juce::ValueTree ("Anything", { { "beat", 0.25 }, { "value", 2.5 } }), nullptr);
    list.appendChild (juce::ValueTree ("BP", { { "beat", std::numeric_limits<double>::quiet_NaN() } }), nullptr);
    list.appendChild (juce::ValueTree ("BP"), nullptr);
    state.setProperty ("interpolation", 3, nullptr);
    AutomationSource damaged;
    damaged.setState (state);
    const auto points = damaged.getBreakpointsCopy();
    // The two saved points plus two of the three appended ones. The child's type name is not
    // checked, and a missing beat reads as 0, which gives beats 0, 0.25, 0.5 and 1.
    ASSERT_EQ (points.size(), 4u);                     // the point without a number beat is left out
    EXPECT_DOUBLE_EQ (points[0].beat, 0.0);
    EXPECT_FLOAT_EQ (points[1].value, 2.5f);
    EXPECT_EQ (damaged.interpolation.load(), 3);
    EXPECT_FLOAT_EQ (damaged.interpolateAt (0.1), 0.5f);      // an unknown mode gives the last value
}

TEST (AutomationSource, WeakReferencesClearWithTheSource)
{
    juce::WeakReference<AutomationSource> ref;
    {
        AutomationSource a;
        ref = &a;
        EXPECT_NE (ref.get(), nullptr);
    }
    EXPECT_EQ (ref.get(), nullptr);
}
