/*
 * Drives Pattern::process step by step and checks which note events come out, in which order, and
 * where the lanes end up. Playing is the usual harness: it puts notes into state 0, reserves
 * storage and turns both callbacks into one log, so that note-ons, note-offs and loop ends can be
 * compared in sequence. Tests then place or configure lanes, step by a fraction of a beat, and
 * read the log and the lane fields. The region is four beats long unless a test sets another. The
 * last tests feed in damaged regions and count allocations.
 */
#include "composition/Pattern.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

using zarpo::Note;
using zarpo::NoteEvent;
using zarpo::Pattern;

namespace
{
Note noteAt (double start, int pitch = 60, double duration = 0.05)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

/** A pattern whose events and loop ends are written down in order. */
struct Playing
{
    Pattern pattern;
    std::vector<NoteEvent> events;
    std::vector<std::string> log;   // "on 60@0", "off 60", "loop"

    // The callbacks capture this, so a Playing must stay where it was built: a copy would go on
    // writing into the first object. Storage is reserved once the notes are in place, the same
    // order that SteadyStateAllocatesNothing uses.
    explicit Playing (std::vector<Note> notes)
    {
        pattern.states[0].notes = std::move (notes);
        pattern.reserveStorage();
        pattern.onNoteEvent = [this] (const NoteEvent& e)
        {
            events.push_back (e);
            log.push_back ((e.noteOn ? "on " : "off ") + std::to_string (e.note.pitch) + "@" + std::to_string (e.port));
        };
        pattern.onLoopComplete = [this] { log.push_back ("loop"); };
    }

    // Leaves out the note-offs and keeps the order in which the callback was called, so a
    // comparison checks the order as well as the pitches.
    std::vector<int> onPitches() const
    {
        std::vector<int> pitches;
        for (const auto& e : events)
            if (e.noteOn)
                pitches.push_back (e.note.pitch);
        return pitches;
    }

    // Sets position and lastPosition alike, so the lane begins its next step with no distance
    // between them. A lane with direction 1 moves backward even when forward is true, as the sweep
    // table shows.
    void placeLane (int lane, double position, bool forward = true)
    {
        pattern.lanes[(size_t) lane].position = position;
        pattern.lanes[(size_t) lane].lastPosition = position;
        pattern.lanes[(size_t) lane].movingForward = forward;
    }
};
} // namespace

// A step covers its start but not its end: the spans are 0 to 0.5, 0.5 to 1 and 1 to 1.5, so the
// note at 0.5 belongs to the second step alone. With both ends included it would play twice, with
// neither not at all.
TEST (PatternPlayback, ANoteOnAStepBoundaryPlaysExactlyOnce)
{
    Playing p ({ noteAt (0.0, 60), noteAt (0.5, 62), noteAt (1.0, 64) });
    p.pattern.process (0.5);
    EXPECT_EQ (p.onPitches(), (std::vector<int> { 60 }));
    p.pattern.process (0.5);
    EXPECT_EQ (p.onPitches(), (std::vector<int> { 60, 62 }));
    p.pattern.process (0.5);
    EXPECT_EQ (p.onPitches(), (std::vector<int> { 60, 62, 64 }));
    EXPECT_EQ (p.events.back().beat, 1.5);      // the lane's position, not the note's start
    EXPECT_EQ (p.events.back().port, 0);
}

TEST (PatternPlayback, LanesSweepForwardBackwardAndBackAndForth)
{
    struct Case
    {
        const char* name;
        int direction;
        double from, step;
        bool forward;
        double endsAt;
        bool endsForward;
        std::vector<int> pitches;   // notes: 3.95 -> 1, 3.75 -> 2, 0.05 -> 3, 0.15 -> 4
    };
    // The loop is 4 beats long, so 3.9 + 0.2 wraps to 0.1, and 0.1 - 0.2 wraps to 3.9. A pendulum
    // folds back instead: 3.8 + 0.5 overshoots by 0.3 and lands on 3.7, and the note at 3.95,
    // passed on the way out and back, plays once. The reverse row expects pitch 1 before 3
    // although the lane reaches 0.05 first, so the order of events does not follow the travel
    // there.
    const Case cases[] = {
        { "forward across the loop end", 0, 3.9, 0.2, true, 0.1, true, { 1, 3 } },
        { "reverse across the loop start", 1, 0.1, 0.2, true, 3.9, true, { 1, 3 } },
        { "pendulum turning at the end", 2, 3.8, 0.5, true, 3.7, false, { 2, 1 } },
        { "pendulum turning at the start", 2, 0.1, 0.2, false, 0.1, true, { 3 } },
        { "pendulum without a turn", 2, 0.1, 0.2, true, 0.3, true, { 4 } },
        { "a lane that stands still", 5, 1.0, 0.2, true, 1.0, true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Playing p ({ noteAt (0.05, 3), noteAt (0.15, 4), noteAt (3.75, 2), noteAt (3.95, 1) });
        p.pattern.lanes[0].direction = c.direction;
        p.placeLane (0, c.from, c.forward);
        p.pattern.process (c.step);
        EXPECT_EQ (p.onPitches(), c.pitches);
        EXPECT_NEAR ((double) p.pattern.lanes[0].position, c.endsAt, 1e-9);
        EXPECT_EQ ((bool) p.pattern.lanes[0].movingForward, c.endsForward);
    }
}

TEST (PatternPlayback, WrapRaisesTheLoopHookOnceAtTheBoundaryBetweenTheTwoCyclesEvents)
{
    // Both lanes wrap in the same step, yet the hook fires once. The part of the step before beat
    // 4 is played for both lanes, then the loop end is raised, then the part after it is played.
    // Lane 1 adds 12, hence the pitches 13 and 15.
    Playing p ({ noteAt (0.05, 3), noteAt (3.95, 1) });
    p.pattern.lanes[1].enabled = true;
    p.pattern.lanes[1].pitchOffset = 12;
    p.placeLane (0, 3.9);
    p.placeLane (1, 3.9);
    p.pattern.process (0.2);
    EXPECT_EQ (p.log, (std::vector<std::string> { "on 1@0", "on 13@1", "loop", "on 3@0", "on 15@1" }));
    EXPECT_NEAR ((double) p.pattern.lanes[0].position, 0.1, 1e-9);
}

TEST (PatternPlayback, SoundingNotesCountDownFromThePartAlreadyPassed)
{
    // A note that starts inside a step has already used up the part of the step behind it: 1.0 -
    // 0.25 leaves 0.75. For the short note 0.2 - 0.25 is negative, so a floor of 0.001 keeps it
    // sounding, and its note-off comes one step after its note-on.
    Playing p ({ noteAt (0.0, 60, 1.0), noteAt (0.0, 61, 0.2) });
    p.pattern.process (0.25);
    const auto& active = p.pattern.lanes[0].activeNotes;
    ASSERT_EQ (active.size(), 2u);
    EXPECT_DOUBLE_EQ (active[0].remainingBeats, 0.75);
    EXPECT_DOUBLE_EQ (active[1].remainingBeats, 0.001);
    EXPECT_EQ (p.pattern.getActivityCounter(), 2);

    p.pattern.process (0.01);               // the short one ends in the next step
    ASSERT_EQ (p.log.size(), 3u);
    EXPECT_EQ (p.log[2], "off 61@0");
    p.pattern.process (0.74);
    EXPECT_EQ (p.log.back(), "off 60@0");
    EXPECT_EQ (p.pattern.getActivityCounter(), 0);
}

TEST (PatternPlayback, LaneAndNodeTransformsShapePitchAndVelocity)
{
    struct Case { const char* name; int pitch; int offset; bool inverted; float transpose; int expected; };
    // Inversion takes the pitch from 120, so 0 becomes 120, and 127 gives -7, clamped to 0. The
    // transposition is rounded by itself before it is added: -2.5 becomes -3 and 60 becomes 57,
    // whereas rounding the sum 57.5 would give 58.
    const Case cases[] = {
        { "inverted middle", 60, 0, true, 0.0f, 60 },
        { "inverted bottom", 0, 0, true, 0.0f, 120 },
        { "inverted top", 127, 0, true, 0.0f, 0 },
        { "transpose clamps at the top", 120, 0, false, 24.0f, 127 },
        { "offset clamps before inverting", 125, 10, true, 0.0f, 0 },
        { "transpose rounds halves away from zero", 60, 0, false, 2.5f, 63 },
        { "negative halves too", 60, 0, false, -2.5f, 57 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pattern p;
        zarpo::PlayheadLane lane;
        lane.pitchOffset = c.offset;
        lane.inverted = c.inverted;
        p.setParamValue ("transpose", c.transpose);
        EXPECT_EQ (p.transformNote (noteAt (0.0, c.pitch), lane).pitch, c.expected);
    }

    Pattern p;
    zarpo::PlayheadLane lane;
    // 0.8 * 1.5 is 1.2, clamped to 1. In the second check the modulation is added to the parameter
    // before scaling: 0.5 - 0.25 is 0.25, and 0.8 * 0.25 is 0.2.
    lane.velocityScale = 1.5f;
    auto loud = noteAt (0.0);
    loud.velocity = 0.8f;
    EXPECT_FLOAT_EQ (p.transformNote (loud, lane).velocity, 1.0f);
    p.setParamValue ("velocityScale", 0.5f);
    p.applyModulation ("velocityScale", -0.25f);
    lane.velocityScale = 1.0f;
    EXPECT_FLOAT_EQ (p.transformNote (loud, lane).velocity, 0.2f);
}

TEST (PatternPlayback, PendingLaneChangesWaitForTheNextWholeBeat)
{
    Playing p ({ noteAt (0.0, 60, 4.0), noteAt (1.0, 62, 0.05) });
    p.pattern.lanes[1].enabled = true;
    p.pattern.lanes[1].pitchOffset = 1;
    // Thirteen steps of 0.2 stop between two whole beats, so the changes requested next must wait
    // through the step to 2.9 and take hold in the one that crosses 3.
    for (int i = 0; i < 13; ++i)
        p.pattern.process (0.2);            // to 2.6
    ASSERT_EQ (p.pattern.lanes[1].activeNotes.size(), 1u);      // its long note still sounds

    p.pattern.lanes[1].pendingChange = zarpo::PlayheadLane::disableAtNextBeat;
    p.pattern.lanes[2].pendingChange = zarpo::PlayheadLane::enableAtNextBeat;
    p.pattern.process (0.3);                // 2.9: nothing yet
    EXPECT_TRUE ((bool) p.pattern.lanes[1].enabled);
    EXPECT_FALSE ((bool) p.pattern.lanes[2].enabled);

    const auto before = p.log.size();
    // The lane that goes silences its long note before anything else is logged in this step. Lane
    // 2 moves by the whole step, so it stands at 0.2 although beat 3 lies halfway through.
    p.pattern.process (0.2);                // crosses 3
    EXPECT_FALSE ((bool) p.pattern.lanes[1].enabled);
    EXPECT_TRUE (p.pattern.lanes[1].activeNotes.empty());
    ASSERT_GT (p.log.size(), before);
    EXPECT_EQ (p.log[before], "off 61@1");
    EXPECT_TRUE ((bool) p.pattern.lanes[2].enabled);
    EXPECT_NEAR ((double) p.pattern.lanes[2].position, 0.2, 1e-9);   // restarted at the loop start
    EXPECT_EQ (p.log.back(), "on 60@2");
}

TEST (PatternPlayback, ALaneThatDoesNotLoopPlaysTheRegionOnce)
{
    Playing p ({ noteAt (0.5, 60), noteAt (3.5, 62) });
    p.pattern.lanes[0].looping = false;
    // Forty steps of 0.5 would make five passes of four beats. The first one sounds, the rest are
    // silent, and no loop end is reported until reset makes the lane play again.
    for (int i = 0; i < 40; ++i)
        p.pattern.process (0.5);
    EXPECT_EQ (p.onPitches(), (std::vector<int> { 60, 62 }));
    EXPECT_EQ (std::count (p.log.begin(), p.log.end(), "loop"), 0);

    p.pattern.reset();
    p.pattern.process (1.0);
    EXPECT_EQ (p.onPitches(), (std::vector<int> { 60, 62, 60 }));
}

TEST (PatternPlayback, NotesPlayAtTheirPlaceInsideTheLength)
{
    Playing p ({ noteAt (-0.5, 59), noteAt (4.0, 72), noteAt (2.0, 64) });
    p.pattern.process (4.0 - 1e-6);
    EXPECT_EQ (p.onPitches(), (std::vector<int> { 59, 64 }));   // list order; -0.5 plays at 3.5, 4.0 never
    // Four more beats lead the lane from just before 4 around to the same place, so the folded
    // note sounds a second time.
    for (int i = 0; i < 8; ++i)
        p.pattern.process (0.5);
    const auto pitches = p.onPitches();
    EXPECT_EQ (std::count (pitches.begin(), pitches.end(), 72), 0);
    EXPECT_EQ (std::count (pitches.begin(), pitches.end(), 59), 2);
}

TEST (PatternPlayback, WithoutACallbackLanesStillMoveAndLoopsStillEnd)
{
    Pattern p;
    // The second pass starts this note at beat 4, and with two beats to run it would still sound
    // at beat 5. The activity count of 0 therefore shows that no note is booked as sounding when
    // nobody receives the events.
    p.states[0].notes = { noteAt (0.0, 60, 2.0) };
    int loops = 0;
    p.onLoopComplete = [&] { ++loops; };
    for (int i = 0; i < 10; ++i)
        p.process (0.5);
    EXPECT_EQ (loops, 1);
    EXPECT_EQ (p.getActivityCounter(), 0);
    EXPECT_NEAR ((double) p.lanes[0].position, 1.0, 1e-9);
}

TEST (PatternPlayback, ResetSilencesAndReturnsToBeatZero)
{
    Playing p ({ noteAt (0.0, 60, 3.0) });
    p.pattern.lanes[0].pendingChange = zarpo::PlayheadLane::disableAtNextBeat;
    p.pattern.process (0.5);
    p.pattern.reset();
    EXPECT_EQ (p.log.back(), "off 60@0");
    EXPECT_EQ ((double) p.pattern.lanes[0].position, 0.0);
    EXPECT_EQ ((int) p.pattern.lanes[0].pendingChange, 0);
    EXPECT_EQ (p.pattern.currentBeat, 0.0);

    p.pattern.states[0].loopStart = 1.0;    // beat 0 lies before the loop: the first step wraps in
    p.log.clear();
    // The region from 1 to 4 is 3 beats long, so 0 + 0.25 is moved up by 3 to 3.25. That counts as
    // a loop end, and the note at 0 lies outside the region and stays silent.
    p.pattern.process (0.25);
    EXPECT_EQ (p.log, (std::vector<std::string> { "loop" }));
    EXPECT_NEAR ((double) p.pattern.lanes[0].position, 3.25, 1e-9);
}

TEST (PatternPlayback, VisualStatesFollowTheEnabledLanes)
{
    Playing p ({ noteAt (0.0, 60, 3.0) });
    p.pattern.lanes[1].enabled = true;
    p.pattern.lanes[1].direction = 1;
    p.pattern.process (1.0);
    // Positions are fractions of the length: 1 of 4 beats is 0.25, and the reversed lane, wrapped
    // to beat 3, shows 0.75. Its movingForward is false here, although the lane's own flag stays
    // true for direction 1 in the sweep test.
    const auto v = p.pattern.getLaneVisualStates();
    EXPECT_DOUBLE_EQ (v[0].position, 0.25);
    EXPECT_EQ (v[0].activeNoteCount, 1);
    EXPECT_TRUE (v[0].movingForward);
    EXPECT_DOUBLE_EQ (v[1].position, 0.75);
    EXPECT_FALSE (v[1].movingForward);
    EXPECT_EQ (v[2].activeNoteCount, 0);
    EXPECT_TRUE (v[2].movingForward);
}

TEST (PatternPlayback, DamagedRegionsCannotStallAStep)
{
    struct Case { const char* name; double length, loopEnd; float speed; int direction; };
    const Case cases[] = {
        { "tiny loop", 4.0, 1e-300, 1.0f, 0 },
        { "denormal loop", 4.0, 5e-324, 1.0f, 1 },
        { "huge speed", 4.0, -1.0, 3.0e38f, 0 },
        { "huge speed backwards", 4.0, -1.0, 3.0e38f, 1 },
        { "huge pendulum", 4.0, -1.0, 3.0e38f, 2 },
        { "infinite speed", 4.0, -1.0, std::numeric_limits<float>::infinity(), 0 },
        { "length not a number", std::numeric_limits<double>::quiet_NaN(), -1.0, 1.0f, 0 },
        { "huge length", 1e308, -1.0, 1.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Playing p ({ noteAt (0.0), noteAt (0.5), noteAt (std::numeric_limits<double>::quiet_NaN()) });
        p.pattern.states[0].length = c.length;
        p.pattern.states[0].loopEnd = c.loopEnd;
        p.pattern.lanes[0].speedRatio = c.speed;
        p.pattern.lanes[0].direction = c.direction;
        p.pattern.states[0].mutation.enabled = true;
        // Finishing is the whole check. Wrapping one pass at a time would take about 0.016 /
        // 1e-300 rounds for the tiny loop, which would not end in any practical time. Mutation is
        // on so that it meets the same values.
        for (int i = 0; i < 200; ++i)
            p.pattern.process (0.016);
        SUCCEED();
    }
}

TEST (PatternPlayback, DamagedTreeCannotStallAStep)
{
    // Takes the damage through a saved tree and its XML text, so that setState is covered as well
    // as process.
    auto tree = Pattern().getState();
    auto state = tree.getChildWithName ("States").getChild (0);
    state.setProperty ("loopEnd", 1e-300, nullptr);
    auto lane = state.getChildWithName ("Lanes").getChild (0);
    lane.setProperty ("speedRatio", 1e30, nullptr);
    state.getChildWithName ("Notes").appendChild (noteAt (0.0).toValueTree(), nullptr);

    Playing p ({});
    p.pattern.setState (juce::ValueTree::fromXml (*tree.createXml()));
    ASSERT_EQ (p.pattern.states[0].notes.size(), 1u);
    for (int i = 0; i < 500; ++i)
        p.pattern.process (0.016);
    EXPECT_TRUE (std::isfinite ((double) p.pattern.lanes[0].position));
}

TEST (PatternPlayback, SteadyStateAllocatesNothing)
{
    Pattern p;
    for (int i = 0; i < 256; ++i)
        p.states[0].notes.push_back (noteAt (i / 64.0, 40 + i % 48, 0.2));
    for (auto& lane : p.lanes)
        lane.enabled = true;
    p.lanes[1].direction = 1;
    p.lanes[2].direction = 2;
    p.lanes[3].speedRatio = 1.5f;
    p.states[0].mutation = { true, 0.3f, 0.2f, 0.2f, 0.05f, 0.5f, 0.0f, 7 };
    // Has to come after the notes are filled in and before counting starts.
    p.reserveStorage();
    int events = 0;
    p.onNoteEvent = [&] (const NoteEvent&) { ++events; };
    // 600 steps of 0.016 are 9.6 beats, more than two passes of the loop; the counted 2000 are 32
    // beats, or eight passes. The callback just raises a number, since recording events as Playing
    // does would itself allocate.
    for (int i = 0; i < 600; ++i)           // warm up past several mutation passes
        p.process (0.016);

    zarpo::testing::ScopedAllocationCount count;
    for (int i = 0; i < 2000; ++i)
        p.process (0.016);
    EXPECT_EQ (count.get().total(), 0);
    // Guards against a silent pattern, which would pass the allocation check without doing the
    // work.
    EXPECT_GT (events, 0);
}
