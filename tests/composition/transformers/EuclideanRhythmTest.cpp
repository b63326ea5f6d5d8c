/*
 * Checks a transformer that holds the latest input note and replays it in a rhythm of evenly
 * spread hits. The tests set the public fields, call rebuildPattern so that the edits reach the
 * pattern, then drive the clock through NoteCapture::run and compare the beats and pitches that
 * come out. Later tests cover what must end a sounding note, how loaded settings are bounded, and
 * that playing allocates no memory.
 */
#include "composition/transformers/EuclideanRhythm.h"

#include "composition/transformers/NoteCapture.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zarpo;
using namespace zarpo::testing;

namespace
{
// The default step of half a beat is exactly 32 of these ticks, so hits land on exact beats and
// can be compared without a tolerance.
constexpr double tick = 1.0 / 64.0;

std::string asText (const std::vector<bool>& pattern)
{
    std::string text;
    for (const bool hit : pattern)
        text += hit ? 'x' : '.';
    return text;
}

// Reads the pattern through the object's own accessors, so the text includes the rotation, unlike
// the direct result of generateEuclidean.
std::string patternOf (const EuclideanRhythm& e)
{
    std::string text;
    for (int i = 0; i < e.getPatternLength(); ++i)
        text += e.isHit (i) ? 'x' : '.';
    return text;
}
} // namespace

TEST (EuclideanRhythm, SpreadsHitsAsEvenlyAsPossibleStartingWithAHit)
{
    struct Case { int steps, hits; const char* expected; };
    // The hit count is held between 0 and the step count: 9 hits in 4 steps fill all four, and -2
    // gives none. Zero or negative steps give an empty pattern.
    const Case cases[] = {
        { 8, 3, "x..x..x." },   { 8, 5, "x.xx.xx." },   { 7, 3, "x.x.x.." },
        { 16, 4, "x...x...x...x..." }, { 5, 2, "x.x.." }, { 12, 5, "x..x.x..x.x." },
        { 4, 4, "xxxx" },       { 4, 9, "xxxx" },       { 4, 0, "...." },
        { 3, -2, "..." },       { 0, 3, "" },           { -5, 3, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.steps) + "," + std::to_string (c.hits));
        EXPECT_EQ (asText (EuclideanRhythm::generateEuclidean (c.steps, c.hits)), c.expected);
    }
}

TEST (EuclideanRhythm, RotationTurnsThePatternLeft)
{
    struct Case { const char* name; int rotation; const char* expected; };
    // Turning left by one moves the leading hit of x..x..x. to the end. A rotation of 9 over 8
    // steps leaves 9 % 8 = 1, the same result.
    const Case cases[] = {
        { "by one", 1, "..x..x.x" },
        { "taken modulo the length", 9, "..x..x.x" },
        { "negative does not rotate", -2, "x..x..x." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EuclideanRhythm e;
        e.rotation = c.rotation;
        e.rebuildPattern();
        EXPECT_EQ (patternOf (e), c.expected);
    }
}

TEST (EuclideanRhythm, ReplaysTheHeldNoteOnEachHit)
{
    EuclideanRhythm e;
    NoteCapture out (e);
    e.receiveNoteEvent (noteOn (62, 0.6f, 3));
    EXPECT_TRUE (out.events.empty());           // the input is never forwarded

    out.run (8.0, tick);
    // The first step falls due after one full step length, at 0.5. Hits at steps 0, 3 and 6 give
    // 0.5, 2.0 and 3.5, and the next round of eight steps begins 4 beats later at 4.5.
    EXPECT_EQ (out.beats (true), (std::vector<double> { 0.5, 2.0, 3.5, 4.5, 6.0, 7.5 }));
    // 0.4 beats long: each ends in the first tick at or after its length.
    EXPECT_EQ (out.beats (false), (std::vector<double> { 0.90625, 2.40625, 3.90625, 4.90625, 6.40625, 7.90625 }));
    // Pitch and velocity come from the held note, but the length is 0.8 of a step instead of the
    // input's 0.5, and the port is 0 although the input came in on 3.
    for (const auto& c : out.events)
    {
        EXPECT_EQ (c.event.note.pitch, 62);
        EXPECT_EQ (c.event.note.velocity, 0.6f);
        EXPECT_EQ (c.event.note.duration, 0.8 * 0.5);
        EXPECT_EQ (c.event.port, 0);
    }
}

TEST (EuclideanRhythm, HitCountsAndEmptyPatterns)
{
    struct Case { const char* name; int steps, hits; std::size_t notesInTwoBeats; };
    // Two beats hold four steps of half a beat, so a full pattern gives four notes. The empty
    // pattern must not be indexed or used as a divisor.
    const Case cases[] = {
        { "every step", 4, 4, 4 },
        { "no hits", 4, 0, 0 },
        { "no steps", 0, 3, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EuclideanRhythm e;
        e.steps = c.steps;
        e.hits = c.hits;
        e.rebuildPattern();
        NoteCapture out (e);
        e.receiveNoteEvent (noteOn (60));
        out.run (2.0, tick);
        EXPECT_EQ (out.pitches (true).size(), c.notesInTwoBeats);
    }
}

TEST (EuclideanRhythm, ShorterPatternContinuesFromTheWrappedStep)
{
    EuclideanRhythm e;
    e.steps = 16;
    e.hits = 0;
    e.rebuildPattern();
    NoteCapture out (e);
    e.receiveNoteEvent (noteOn (60));
    out.run (6.0, tick);                        // twelve silent steps: the next one is step 12

    e.steps = 8;
    e.hits = 3;
    e.rebuildPattern();                         // x..x..x.: step 12 reads entry 4
    out.run (2.0, tick);
    // Entry 4 is read at 6.5, entry 5 at 7.0 and the hit at entry 6 at 7.5. A step counter
    // restarted by rebuildPattern would have played at 6.5 instead.
    EXPECT_EQ (out.beats (true), std::vector<double> { 7.5 });
}

TEST (EuclideanRhythm, LatestNoteOnReplacesAndAnyNoteOffStops)
{
    EuclideanRhythm e;
    e.hits = 8;
    e.rebuildPattern();
    NoteCapture out (e);
    e.receiveNoteEvent (noteOn (60));
    out.run (1.0, tick);
    e.receiveNoteEvent (noteOn (64));
    out.run (1.0, tick);
    // The held note is 64 by now, yet a note-off for 60 still stops the replay: the pitch of the
    // note-off is not compared.
    e.receiveNoteEvent (noteOff (60));
    out.run (2.0, tick);

    EXPECT_EQ (out.pitches (true), (std::vector<int> { 60, 60, 64, 64 }));
    EXPECT_EQ (out.receiver().hanging(), 0);
}

TEST (EuclideanRhythm, ResetEndsSoundingNotesAndStartsOver)
{
    EuclideanRhythm e;
    NoteCapture out (e);
    e.receiveNoteEvent (noteOn (60));
    out.run (0.5, tick);
    // The hit at 0.5 has just started and has 0.4 beats left, so only reset can have sent the
    // note-off expected below.
    ASSERT_EQ (e.getSoundingNotes().size(), 1u);
    e.reset();
    EXPECT_EQ (out.pitches (false), std::vector<int> { 60 });
    EXPECT_EQ (out.receiver().hanging(), 0);

    // No note is held after a reset.
    out.run (4.0, tick);
    EXPECT_EQ (out.pitches (true).size(), 1u);
}

TEST (EuclideanRhythm, SwitchingOffWhileHeldLeavesNoNoteBehind)
{
    EuclideanRhythm e;
    e.hits = 8;
    e.rebuildPattern();
    NoteCapture out (e);
    e.receiveNoteEvent (noteOn (60));
    out.run (0.5, tick);
    e.setEnabled (false);
    out.run (1.0, tick);
    // The release arrives while the transformer is off. It must still clear the held note, or the
    // replay would resume once it is switched on again.
    e.receiveNoteEvent (noteOff (60));
    e.setEnabled (true);
    out.run (1.0, tick);

    EXPECT_EQ (out.pitches (true), std::vector<int> { 60 });
    // With a single note-on recorded, zero hanging and zero stray together mean that exactly one
    // note-off for 60 was sent.
    EXPECT_EQ (out.receiver().hanging(), 0);
    EXPECT_EQ (out.receiver().strayNoteOffs, 0);
}

TEST (EuclideanRhythm, DamagedSettingsAreBoundedOnLoad)
{
    struct Case { const char* name; juce::var steps, stepLength; int length; double loadedStepLength; std::size_t notesInOneBeat; };
    // Steps are capped at 32 and a tiny positive step length is raised to 0.0625, which is 16
    // steps per beat. Zero and negative lengths are kept as loaded and mean that nothing plays.
    const Case cases[] = {
        { "huge step count", 1000000000, 0.5, 32, 0.5, 2 },
        { "tiny step length", 8, 1e-12, 8, 0.0625, 16 },
        { "zero step length stops", 8, 0.0, 8, 0.0, 0 },
        { "negative step length stops", 8, -1.0, 8, -1.0, 0 },
        { "zero steps stays silent", 0, 0.5, 0, 0.5, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EuclideanRhythm e;
        auto tree = e.getState();
        tree.setProperty ("steps", c.steps, nullptr);
        // More hits than steps makes each step a hit, so the number of notes equals the number of
        // steps that fell due.
        tree.setProperty ("hits", 1000000000, nullptr);
        tree.setProperty ("stepLength", c.stepLength, nullptr);

        EuclideanRhythm loaded;
        loaded.setState (tree);
        EXPECT_EQ (loaded.getPatternLength(), c.length);
        EXPECT_EQ (loaded.stepLength, c.loadedStepLength);

        NoteCapture out (loaded);
        loaded.receiveNoteEvent (noteOn (60));
        out.run (1.0, tick);
        EXPECT_EQ (out.pitches (true).size(), c.notesInOneBeat);
    }

    EuclideanRhythm e;
    // Written straight to the field, so the bounds applied by setState are bypassed and process
    // itself has to cope with a value that fails every comparison.
    e.stepLength = std::numeric_limits<double>::quiet_NaN();
    NoteCapture out (e);
    e.receiveNoteEvent (noteOn (60));
    out.run (1.0, tick);
    EXPECT_TRUE (out.events.empty());
}

TEST (EuclideanRhythm, SavedStateRoundTripsAndRebuilds)
{
    EuclideanRhythm e;
    e.steps = 12;
    e.hits = 5;
    e.rotation = 2;
    e.stepLength = 0.25;
    e.rebuildPattern();

    EuclideanRhythm loaded;
    loaded.setState (throughXml (e.getState()));
    // The pattern is compared without calling rebuildPattern on the loaded object, so setState has
    // to do that itself.
    EXPECT_EQ (patternOf (loaded), patternOf (e));
    EXPECT_EQ (loaded.stepLength, 0.25);
    EXPECT_EQ (savedText (loaded), savedText (e));
}

TEST (EuclideanRhythm, NotesAndClockStepsAllocateNothing)
{
    EuclideanRhythm e;
    e.steps = 16;
    e.hits = 11;
    e.rebuildPattern();
    NoteCapture out (e);

    // Counting starts after rebuildPattern and NoteCapture, which may allocate while setting up.
    ScopedAllocationCount allocations;
    e.receiveNoteEvent (noteOn (60));
    out.run (8.0, tick);
    e.receiveNoteEvent (noteOn (67));
    out.run (8.0, tick);
    e.receiveNoteEvent (noteOff (67));
    out.run (1.0, tick);
    e.reset();
    EXPECT_EQ (allocations.get().total(), 0);
    // Guards against an idle pass: each run of 8 beats covers 16 steps with 11 hits, so two runs
    // give 22 note-ons besides their note-offs.
    EXPECT_GT (out.events.size(), 20u);
}
