/*
 * Checks how a chord generator turns one played note into several, by feeding it events and
 * reading what NoteCapture recorded. A played pitch yields the chord's upper tones first and the
 * tone of its first interval last. A note-off must release the pitches its own note-on produced,
 * so the second test edits the settings between the two. The remaining tests cover the table of
 * chord types and the saved state.
 */
#include "composition/transformers/ChordGenerator.h"

#include "composition/transformers/NoteCapture.h"

#include <gtest/gtest.h>

using namespace zarpo;
using namespace zarpo::testing;

TEST (ChordGenerator, EmitsTheUpperTonesThenForwardsTheFirst)
{
    struct Case { const char* name; int type, inversion, root; std::vector<int> expected; };
    // An inversion raises that many tones by an octave, counted from the first, but keeps their
    // places: major on 60 goes from 60, 64, 67 to 72, 64, 67 and is sent as 64, 67, 72. Inversion
    // 5 on four tones raises each just once. Pitches stop at 127, so 125 + 7 gives 127.
    const Case cases[] = {
        { "major, first inversion", 0, 1, 60, { 64, 67, 72 } },
        { "minor 7", 5, 0, 60, { 63, 67, 70, 60 } },
        { "power near the top", 9, 0, 125, { 127, 125 } },
        { "octave, both raised", 10, 2, 60, { 84, 72 } },
        { "dominant 7, inversion beyond the size", 6, 5, 60, { 76, 79, 82, 72 } },
        { "unknown type, raised", 42, 1, 60, { 72 } },
        { "negative inversion", 1, -3, 60, { 63, 67, 60 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChordGenerator g;
        g.chordType = c.type;
        g.inversion = c.inversion;
        NoteCapture out (g);
        g.receiveNoteEvent (noteOn (c.root, 0.6f, 3));
        g.receiveNoteEvent (noteOff (c.root, 3));

        EXPECT_EQ (out.pitches (true), c.expected);
        EXPECT_EQ (out.pitches (false), c.expected);
        for (const auto& e : out.events)
        {
            EXPECT_EQ (e.event.port, 3);
            EXPECT_EQ (e.event.beat, 1.0);
        }
        EXPECT_EQ (out.events[0].event.note.velocity, 0.6f);
    }
}

TEST (ChordGenerator, NoteOffEndsExactlyTheTonesItsNoteOnStarted)
{
    struct Case { const char* name; int typeAtOff, inversionAtOff; bool disable; };
    const Case cases[] = {
        { "type changed while held", 6, 0, false },
        { "inversion changed while held", 0, 3, false },
        { "unknown type while held", 99, 0, false },
        { "switched off while held", 0, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChordGenerator g;
        NoteCapture out (g);
        g.receiveNoteEvent (noteOn (60));
        g.receiveNoteEvent (noteOn (62));
        g.chordType = c.typeAtOff;
        g.inversion = c.inversionAtOff;
        g.setEnabled (! c.disable);
        g.receiveNoteEvent (noteOff (62));
        g.receiveNoteEvent (noteOff (60));

        // Both chords started as plain major. Releases follow the order of the note-offs, 62
        // before 60, whatever the settings are by then.
        EXPECT_EQ (out.pitches (false), (std::vector<int> { 66, 69, 62, 64, 67, 60 }));
        EXPECT_EQ (out.receiver().hanging(), 0);
        EXPECT_EQ (out.receiver().strayNoteOffs, 0);
    }
}

TEST (ChordGenerator, NamesAndIntervalsOfTheChordTable)
{
    const auto names = ChordGenerator::getChordTypeNames();
    ASSERT_EQ (names.size(), 11);
    EXPECT_EQ (names[0], "Major");
    EXPECT_EQ (names[4], "Major 7");
    EXPECT_EQ (names[10], "Octave");

    ChordGenerator g;
    g.chordType = 3;
    EXPECT_EQ (g.getChordIntervals(), (std::vector<int> { 0, 4, 8 }));
    // A type outside the table falls back to the root alone.
    g.chordType = -1;
    EXPECT_EQ (g.getChordIntervals(), std::vector<int> { 0 });
}

TEST (ChordGenerator, SavedStateRoundTrips)
{
    ChordGenerator g;
    g.chordType = 7;
    g.inversion = 2;
    ChordGenerator loaded;
    loaded.setState (throughXml (g.getState()));
    EXPECT_EQ (loaded.chordType, 7);
    EXPECT_EQ (loaded.inversion, 2);
    EXPECT_EQ (savedText (loaded), savedText (g));
}
