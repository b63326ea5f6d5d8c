/*
 * Checks the random shift that RandomTranspose adds to note-ons against a reference
 * std::mt19937_64 with the same seed, which fixes both the shift and the number of draws. The
 * shift range comes from the minSemi and maxSemi parameters. A note-off has to leave with the
 * pitch its note-on was sent with, so several tests change the range, the modulation or the
 * enabled switch while notes are held.
 */
#include "composition/transformers/RandomTranspose.h"

#include "composition/RandomDraws.h"
#include "composition/transformers/NoteCapture.h"

#include <gtest/gtest.h>

#include <set>

using namespace zarpo;
using namespace zarpo::testing;

TEST (RandomTranspose, DrawsTheShiftFromTheRangeInEitherOrder)
{
    struct Case { const char* name; float minSemi, maxSemi; int lo, hi; };
    const Case cases[] = {
        { "ordered", -2.0f, 3.0f, -2, 3 },
        { "swapped", 5.0f, 2.0f, 2, 5 },
        { "fractions truncated", -1.9f, 1.9f, -1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RandomTranspose t;
        t.setRandomSeed (11);
        t.setParamValue ("minSemi", c.minSemi);
        t.setParamValue ("maxSemi", c.maxSemi);
        NoteCapture out (t);

        std::mt19937_64 reference (11);
        std::set<int> seen;
        for (int i = 0; i < 200; ++i)
        {
            t.receiveNoteEvent (noteOn (60));
            t.receiveNoteEvent (noteOff (60));
            // The limits are cut toward zero: -1.9 to 1.9 becomes -1 to 1, so 60 can turn into 59,
            // 60 or 61. The note-off takes no draw, so the reference advances once per round.
            const int expected = 60 + random::uniformInt (reference, c.lo, c.hi);
            EXPECT_EQ (out.events[out.events.size() - 2].event.note.pitch, expected);
            EXPECT_EQ (out.events.back().event.note.pitch, expected);
            seen.insert (expected - 60);
        }
        // The full range has to turn up, both ends included: -2 to 3 gives 6 different shifts. The
        // fixed seed makes the result repeatable.
        EXPECT_EQ ((int) seen.size(), c.hi - c.lo + 1);
    }
}

TEST (RandomTranspose, FixedShiftStillCostsOneDrawPerNoteOn)
{
    RandomTranspose t;
    t.setRandomSeed (5);
    t.setParamValue ("minSemi", 7.0f);
    t.setParamValue ("maxSemi", 7.0f);
    NoteCapture out (t);
    for (int i = 0; i < 3; ++i)
        t.receiveNoteEvent (noteOn (60 + i));
    EXPECT_EQ (out.pitches (true), (std::vector<int> { 67, 68, 69 }));

    std::mt19937_64 reference (5);
    // The next raw outputs agree only if the three note-ons moved the engine by three outputs,
    // even though 7 was the only possible shift.
    reference.discard (3);
    EXPECT_EQ (t.getRandomEngine()(), reference());
}

TEST (RandomTranspose, NoteOffReleasesThePitchItsNoteOnWasSentWith)
{
    struct Case { const char* name; float rangeAtOff, modulationAtOff; bool disable; };
    const Case cases[] = {
        { "range edited while held", -9.0f, 0.0f, false },
        { "range modulated while held", 3.0f, -20.0f, false },
        { "switched off while held", 3.0f, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RandomTranspose t;
        NoteCapture out (t);
        t.setParamValue ("minSemi", 3.0f);
        t.setParamValue ("maxSemi", 3.0f);
        t.receiveNoteEvent (noteOn (60));
        t.setParamValue ("minSemi", -2.0f);
        t.setParamValue ("maxSemi", -2.0f);
        t.receiveNoteEvent (noteOn (60));   // overlapping: pairs first with first

        t.setParamValue ("minSemi", c.rangeAtOff);
        t.setParamValue ("maxSemi", c.rangeAtOff);
        t.applyModulation ("minSemi", c.modulationAtOff);
        t.applyModulation ("maxSemi", c.modulationAtOff);
        t.setEnabled (! c.disable);
        t.receiveNoteEvent (noteOff (60));
        t.receiveNoteEvent (noteOff (60));
        t.receiveNoteEvent (noteOff (61));  // never started: unchanged

        // The first note-on went out as 60 + 3 = 63 and the second as 60 - 2 = 58. The note-offs
        // repeat these in the same order, whatever the range is by then.
        EXPECT_EQ (out.pitches (true), (std::vector<int> { 63, 58 }));
        EXPECT_EQ (out.pitches (false), (std::vector<int> { 63, 58, 61 }));
        EXPECT_EQ (out.receiver().hanging(), 0);
    }
}

TEST (RandomTranspose, SavedStateRoundTrips)
{
    RandomTranspose t;
    t.minSemitones = -3;
    t.maxSemitones = 9;
    RandomTranspose loaded;
    loaded.setState (throughXml (t.getState()));
    EXPECT_EQ (loaded.minSemitones, -3);
    EXPECT_EQ (loaded.maxSemitones, 9);
    EXPECT_EQ (savedText (loaded), savedText (t));
}
