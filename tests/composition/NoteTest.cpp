/*
 * Checks how a Note is stored in a value tree and read back. Seven basic keys are written in a
 * fixed order, while expression keys appear only when they hold a value. Reading fills in defaults
 * for missing keys and passes stored numbers through without limiting them.
 */
#include "composition/Note.h"

#include <gtest/gtest.h>

using zarpo::Note;

TEST (Note, TreeWritesExpressionKeysOnlyWhenTheyCarryAValue)
{
    Note plain;
    const auto plainTree = plain.toValueTree();
    const char* always[] = { "start", "duration", "pitch", "velocity", "channel", "timingOffset", "velocityVar" };
    ASSERT_EQ (plainTree.getNumProperties(), 7);
    // The position is compared too, so reordering the writes fails here even if the same seven
    // keys are present.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (plainTree.getPropertyName (i).toString(), always[i]);

    Note expressive;
    expressive.aftertouch = 0.25f;
    expressive.slide = 0.5f;
    expressive.pressure = -0.5f;    // not above 0: left out
    expressive.pitchBend = -0.75f;  // not 0: written
    const auto tree = expressive.toValueTree();
    EXPECT_TRUE (tree.hasProperty ("aftertouch"));
    EXPECT_TRUE (tree.hasProperty ("slide"));
    EXPECT_FALSE (tree.hasProperty ("pressure"));
    EXPECT_TRUE (tree.hasProperty ("pitchBend"));
}

TEST (Note, ReadsDefaultsForMissingKeysAndClampsNothing)
{
    const auto empty = Note::fromValueTree (juce::ValueTree ("Note"));
    EXPECT_EQ (empty.start, 0.0);
    EXPECT_EQ (empty.duration, 1.0);
    EXPECT_EQ (empty.pitch, 60);
    EXPECT_FLOAT_EQ (empty.velocity, 0.8f);
    EXPECT_EQ (empty.channel, 1);

    Note wild;
    wild.start = 3.125;
    wild.pitch = 200;
    wild.velocity = 1.5f;
    wild.channel = 17;
    wild.pitchBend = 0.5f;
    // Going through XML turns the values into text, so this also covers parsing them back. Pitch
    // 200 and channel 17 lie outside the MIDI ranges and still return unchanged.
    const auto back = Note::fromValueTree (juce::ValueTree::fromXml (*wild.toValueTree().createXml()));
    EXPECT_EQ (back.start, 3.125);
    EXPECT_EQ (back.pitch, 200);
    EXPECT_FLOAT_EQ (back.velocity, 1.5f);
    EXPECT_EQ (back.channel, 17);
    EXPECT_FLOAT_EQ (back.pitchBend, 0.5f);
}
