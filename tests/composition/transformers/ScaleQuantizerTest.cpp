/*
 * Sends notes through a ScaleQuantizer and checks which scale note they land on for a given scale
 * name and root. A note-off must release the pitch its note-on was sent with, even if the scale,
 * the root or the enabled switch changed while the note was held. The loading tests cover the
 * scale name, the older numeric key and the case where neither is present.
 */
#include "composition/transformers/ScaleQuantizer.h"

#include "composition/transformers/NoteCapture.h"

#include <gtest/gtest.h>

using namespace zarpo;
using namespace zarpo::testing;

TEST (ScaleQuantizer, SnapsNoteOnsAndNoteOffsToTheScale)
{
    struct Case { const char* name; const char* scale; int root, in, expected; };
    // C sharp and B flat lie one semitone from two C major notes each and go to the lower one. At
    // the top, 127 is a G, which A flat minor lacks; the A flat above would be 128, outside the
    // MIDI range, and the result is 127.
    const Case cases[] = {
        { "C major, sharp down", "Major", 0, 61, 60 },
        { "C major, B flat down", "Major", 0, 70, 69 },
        { "in the scale", "Major", 0, 64, 64 },
        { "A flat minor at the top", "Minor", 8, 127, 127 },
        { "unknown scale is major", "No Such Scale", 0, 61, 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScaleQuantizer q;
        q.scaleName = c.scale;
        q.rootNote = c.root;
        NoteCapture out (q);
        q.receiveNoteEvent (noteOn (c.in));
        q.receiveNoteEvent (noteOff (c.in));
        EXPECT_EQ (out.pitches (true), std::vector<int> { c.expected });
        EXPECT_EQ (out.pitches (false), std::vector<int> { c.expected });
    }
}

TEST (ScaleQuantizer, NoteOffReleasesThePitchItsNoteOnWasSentWith)
{
    struct Case { const char* name; const char* scaleAtOff; int rootAtOff; bool disable; };
    const Case cases[] = {
        { "scale changed while held", "Minor", 0, false },
        { "root changed by the master key", "Major", 1, false },
        { "switched off while held", "Major", 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScaleQuantizer q;
        NoteCapture out (q);
        q.receiveNoteEvent (noteOn (63));       // E flat goes to D in C major
        q.scaleName = c.scaleAtOff;
        q.rootNote = c.rootAtOff;
        q.setEnabled (! c.disable);
        q.receiveNoteEvent (noteOff (63));

        // In C minor and in C sharp major 63 is a scale note. Quantizing again at the note-off
        // would release 63 and leave 62 hanging.
        EXPECT_EQ (out.pitches (true), std::vector<int> { 62 });
        EXPECT_EQ (out.pitches (false), std::vector<int> { 62 });
        EXPECT_EQ (out.receiver().hanging(), 0);
    }
}

TEST (ScaleQuantizer, ReadsTheNumberedScaleOfOlderFiles)
{
    struct Case { const char* name; juce::var legacy; const char* scaleName; const char* expected; };
    const Case cases[] = {
        { "phrygian", 4, nullptr, "Phrygian" },
        { "whole tone", 12, nullptr, "Whole Tone" },
        { "beyond the table", 13, nullptr, "Major" },
        { "negative", -1, nullptr, "Major" },
        { "the name wins", 4, "Dorian", "Dorian" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScaleQuantizer q;
        auto tree = q.getState();
        // The saved name has to go first, because it takes precedence over the number, as the last
        // row shows.
        tree.removeProperty ("scaleName", nullptr);
        // Index 12 still names a scale, while 13 and -1 fall outside the table and give Major.
        tree.setProperty ("scale", c.legacy, nullptr);
        if (c.scaleName != nullptr)
            tree.setProperty ("scaleName", c.scaleName, nullptr);
        q.setState (tree);
        EXPECT_EQ (q.scaleName, juce::String (c.expected));
    }

    ScaleQuantizer q;
    q.scaleName = "Blues";
    q.setState (juce::ValueTree ("CompositionNode"));    // neither key: the name stays
    EXPECT_EQ (q.scaleName, "Blues");
    EXPECT_EQ (q.rootNote, 0);
}

TEST (ScaleQuantizer, SavedStateRoundTripsAndNamesTheRoots)
{
    ScaleQuantizer q;
    q.scaleName = "Dorian";
    q.rootNote = 2;
    ScaleQuantizer loaded;
    loaded.setState (throughXml (q.getState()));
    EXPECT_EQ (loaded.scaleName, "Dorian");
    EXPECT_EQ (loaded.rootNote, 2);
    EXPECT_EQ (savedText (loaded), savedText (q));

    const auto names = ScaleQuantizer::getNoteNames();
    ASSERT_EQ (names.size(), 12);
    EXPECT_EQ (names[1], "C#");
    EXPECT_EQ (names[11], "B");
}
