/*
 * Checks how a plug-in box derives its ports, colours, activity and badges from the flags of its
 * node. The flags are changed directly and the box is asked again, as it works out ports and
 * colours on each call. An empty internal type stands for a hosted plug-in, which pulses on notes
 * and shows its name; a named built-in type does neither. A node that names a plug-in without
 * having one loaded is marked as missing, in its picture and in its tooltip.
 */
#include "composition/PluginNode.h"
#include "ui/canvas/PluginNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

namespace
{
// One note-on is all it takes to count as activity.
NoteEvent noteOn()
{
    NoteEvent e;
    e.note.pitch = 60;
    e.noteOn = true;
    return e;
}
} // namespace

TEST (PluginNodeComponent, PortsFollowTheKindAndControlInput)
{
    PluginNode instrument;
    PluginNodeComponent box (&instrument);
    EXPECT_EQ (box.getWidth(), 160);
    EXPECT_EQ (box.getHeight(), 90);
    EXPECT_EQ (box.getNumInputPorts(), 1);
    EXPECT_EQ (box.getNodeColour(), LF::getNodeColour (4));

    // Set after the box was made, and the second input port appears without a rebuild.
    instrument.internalType = "melisk";   // the vocal synth takes control input
    ASSERT_TRUE (instrument.acceptsControlInput());
    ASSERT_EQ (box.getNumInputPorts(), 2);
    EXPECT_EQ (box.getInputPortRingColour (1), LF::getControlSignalColour());
    EXPECT_EQ (box.getInputPortRingColour (0), LF::getMidiSignalColour());
    const auto image = snapshotOf (box);
    // Two inputs split the height of 90 into three parts of 30, so port 1 is centred at y = 60, 6
    // units in from the left.
    EXPECT_TRUE (coloursNear (image.getPixelAt (6, 60), LF::getControlSignalColour(), 8));

    // The internal type is unchanged, yet the control input goes: the MIDI effect flag outweighs
    // it, and the node colour and output ring turn to the MIDI colour.
    instrument.isMidiEffect = true;
    EXPECT_EQ (box.getNumInputPorts(), 1);
    EXPECT_EQ (box.getOutputPortRingColour (0), LF::getMidiSignalColour());
    EXPECT_EQ (box.getNodeColour(), LF::getMidiSignalColour());

    PluginNode effect;
    effect.isEffect = true;
    PluginNodeComponent effectBox (&effect);
    EXPECT_EQ (effectBox.getInputPortRingColour (0), LF::getAudioSignalColour());
    EXPECT_EQ (effectBox.getOutputPortRingColour (0), LF::getAudioSignalColour());
    EXPECT_EQ (effectBox.getNodeColour(), LF::getEffectsBadgeColour());

    // Without a node there are no flags to read, and the input is coloured as for an instrument.
    PluginNodeComponent none (nullptr);
    EXPECT_EQ (none.getInputPortRingColour (0), LF::getMidiSignalColour());
}

TEST (PluginNodeComponent, OnlyHostedPlugInsPulseAndShowTheirName)
{
    struct Case { const char* name; const char* internalType; bool effect; bool midiEffect; bool pulses; };
    // The expected result follows the internal type alone: the empty one pulses for an instrument,
    // an effect and a MIDI effect alike, and a named one does not.
    for (const auto& c : { Case { "a hosted instrument", "", false, false, true }, Case { "a hosted effect", "", true, false, true },
                           Case { "a hosted MIDI effect", "", false, true, true }, Case { "a built-in effect", "reverb", true, false, false },
                           Case { "a built-in instrument", "zelzel", false, false, false } })
    {
        SCOPED_TRACE (c.name);
        PluginNode node;
        node.internalType = c.internalType;
        node.isEffect = c.effect;
        node.isMidiEffect = c.midiEffect;
        PluginNodeComponent box (&node);
        // This tick comes before the note, so the note arrives between two ticks and is new to the
        // second one.
        box.animationTick (1.0f / 60.0f);
        node.receiveNoteEvent (noteOn());
        box.animationTick (1.0f / 60.0f);
        EXPECT_EQ (box.getActivityPulse() > 0.0f, c.pulses);

        // The pulse is cleared so that the activity bar of the hosted cases does not appear in the
        // picture probed below.
        box.setActivityPulse (0.0f);
        const auto image = snapshotOf (box);
        saveShot (image, "PluginNodeComponent", c.name);
        // The name row under the badge: the plug-in's name ("No Plugin" here) only for a hosted one,
        // in the text colour whatever badge was drawn above it.
        EXPECT_EQ (regionHolds (image, { 20, 56, 120, 12 }, LF::getTextColour(), 90), c.pulses);
    }
}

TEST (PluginNodeComponent, ANodeWhosePluginIsMissingIsMarkedAndNamesItInItsTooltip)
{
    struct Case { const char* name; const char* identifier; bool effect; bool missing; };
    // What counts is the identifier: no plug-in is loaded in any of the cases, but only a node
    // that names one can be missing it. An empty identifier gives a normal box.
    for (const auto& c : { Case { "a missing hosted instrument", "LV2-Gone Synth-1234", false, true },
                           Case { "a missing hosted effect", "LV2-Gone Synth-1234", true, true },
                           Case { "a node naming no plug-in", "", false, false } })
    {
        SCOPED_TRACE (c.name);
        PluginNode node;
        node.name = "Gone Synth";
        node.pluginIdentifier = c.identifier;
        node.isEffect = c.effect;
        PluginNodeComponent box (&node);
        // Both colour counts below read this one image. The badge region has 40 x 8 = 320 pixels,
        // of which more than 100 must match, so a few stray pixels do not pass for a badge.
        const auto image = snapshotOf (box);
        saveShot (image, "PluginNodeComponent", c.name);

        EXPECT_EQ (box.getTooltip().contains ("Missing plug-in: Gone Synth"), c.missing);
        if (! c.missing)
        {
            // An exact comparison here, so a normal box may add nothing to the node's name.
            EXPECT_EQ (box.getTooltip(), "Gone Synth");
        }
        // The "MISSING" badge fills the middle of the first row in the error colour; a normal box
        // has none of it anywhere.
        EXPECT_EQ (countNear (image, { 60, 34, 40, 8 }, LF::getStatusError(), 24) > 100, c.missing);
        EXPECT_EQ (countNear (image, image.getBounds(), LF::getStatusError(), 24) > 0, c.missing);
    }
}
} // namespace zarpo
