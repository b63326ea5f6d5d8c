/*
 * Drives a transposer with hand-made note events and checks, through a NoteCapture attached to its
 * output, which pitches leave it. A note-on is moved by the current shift, and its note-off must
 * leave at the pitch that note-on was sent with, whatever happens to the shift in between. The
 * capture has to be attached before the first event. The last test saves the state, loads it into
 * a second object and compares the two.
 */
#include "composition/transformers/TransposeTransformer.h"

#include "composition/transformers/NoteCapture.h"

#include <gtest/gtest.h>

using namespace zarpo;
using namespace zarpo::testing;

TEST (TransposeTransformer, ShiftsNoteOnsAndNoteOffsWithinTheMidiRange)
{
    struct Case { const char* name; float semitones; int in, expected; };
    // The shift is cut to whole semitones before it is added: -3.7 becomes -3, so 60 gives 57,
    // where rounding would give 56. The sum is then held within 0 to 127: 120 + 12 = 132 ends at
    // 127.
    const Case cases[] = {
        { "up an octave", 12.0f, 60, 72 },
        { "clamped at the top", 12.0f, 120, 127 },
        { "clamped at the bottom", -48.0f, 20, 0 },
        { "fraction truncated toward zero", -3.7f, 60, 57 },
        { "no shift", 0.0f, 64, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransposeTransformer t;
        t.setParamValue ("semitones", c.semitones);
        NoteCapture out (t);
        t.receiveNoteEvent (noteOn (c.in));
        t.receiveNoteEvent (noteOff (c.in));
        EXPECT_EQ (out.pitches (true), std::vector<int> { c.expected });
        EXPECT_EQ (out.pitches (false), std::vector<int> { c.expected });
    }
}

TEST (TransposeTransformer, NoteOffReleasesThePitchItsNoteOnWasSentWith)
{
    struct Case { const char* name; float atOn, atOff, modulationAtOff; bool disableBeforeOff; int expectedOff; };
    // The expected release is 60 + 5 = 65 each time. Using the shift in force at the note-off
    // would give 53 in the first case and 95 in the second.
    const Case cases[] = {
        { "shift edited while held", 5.0f, -7.0f, 0.0f, false, 65 },
        { "shift modulated while held", 5.0f, 5.0f, 30.0f, false, 65 },
        { "switched off while held", 5.0f, 5.0f, 0.0f, true, 65 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransposeTransformer t;
        NoteCapture out (t);
        t.setParamValue ("semitones", c.atOn);
        t.receiveNoteEvent (noteOn (60));
        t.setParamValue ("semitones", c.atOff);
        t.applyModulation ("semitones", c.modulationAtOff);
        t.setEnabled (! c.disableBeforeOff);
        t.receiveNoteEvent (noteOff (60));

        EXPECT_EQ (out.pitches (false), std::vector<int> { c.expectedOff });
        // A release at another pitch would leave 65 sounding at the receiver.
        EXPECT_EQ (out.receiver().hanging(), 0);
    }
}

TEST (TransposeTransformer, OverlappingNotesOfOnePitchEndFirstWithFirst)
{
    TransposeTransformer t;
    NoteCapture out (t);
    t.setParamValue ("semitones", 3.0f);
    t.receiveNoteEvent (noteOn (60));
    t.setParamValue ("semitones", -2.0f);
    t.receiveNoteEvent (noteOn (60));
    t.receiveNoteEvent (noteOff (60));
    t.receiveNoteEvent (noteOff (60));
    t.receiveNoteEvent (noteOff (60));      // no open note-on: the current shift applies

    // The first note-on leaves at 60 + 3 = 63, the second at 60 - 2 = 58, and the releases follow
    // in that order.
    EXPECT_EQ (out.pitches (true), (std::vector<int> { 63, 58 }));
    EXPECT_EQ (out.pitches (false), (std::vector<int> { 63, 58, 58 }));
}

TEST (TransposeTransformer, SavedStateRoundTrips)
{
    TransposeTransformer t;
    t.semitones = -5;
    t.setParamValue ("semitones", -5.0f);

    TransposeTransformer loaded;
    loaded.setState (throughXml (t.getState()));
    EXPECT_EQ (loaded.semitones, -5);
    EXPECT_EQ (savedText (loaded), savedText (t));

    // A value beyond the parameter's range is kept in the member but clamped in the parameter.
    auto tree = t.getState();
    // The member and the parameter are stored separately, so both copies are changed. A ValueTree
    // child shares its data with the tree, so the nested edit reaches the tree that is loaded.
    tree.setProperty ("semitones", 100, nullptr);
    tree.getChildWithName ("Parameters").getChild (0).setProperty ("value", 100.0, nullptr);
    loaded.setState (tree);
    EXPECT_EQ (loaded.semitones, 100);
    EXPECT_EQ (loaded.findParam ("semitones")->value, 48.0f);
}
