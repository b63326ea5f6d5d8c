/*
 * Drops cables on boxes, ports and empty canvas and checks where they land or why they are
 * refused. A cable starts at a source box and ends either directly through finishConnection or
 * through synthetic mouse events; the tests then compare the connections in the model, the drawn
 * cables, the lines in the log and the notice with the reason. A drop that lands changes the
 * model, the cables and the log together, while a refused one leaves all three alone and sets the
 * notice. Connections pile up within a test, so the order of drops matters, and the log is cleared
 * before a drop whose exact lines are checked.
 */
#include "WorkingCanvas.h"

#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/transformers/TransposeTransformer.h"
#include "ui/canvas/RefusedDropNotice.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/ManualUiTime.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using Signal = CompositionNode::SignalType;

/** A Pattern (MIDI), an instrument (audio out), an effect (audio in and out), a Sequencer
    (control) and the Mixer, spread over the canvas. */
struct ConnectCanvas : WorkingCanvas
{
    // The effect's box was already made by the member initialisers when the flag is set here, so
    // the canvas is refreshed afterwards.
    ConnectCanvas()
    {
        effect->isEffect = true;
        canvas.updateConnections();
    }

    // Puts the node in the project only. It has no box until canvas.addNode is called, which suits
    // nodes that merely occupy a port.
    template <class Node>
    Node* plain (const char* name) { auto n = std::make_unique<Node>(); n->name = name; return setup.add (std::move (n)); }

    /** Starts a cable at the source's port as its box would, and lets finishConnection land it. */
    void connect (const CompositionNode* source, NodeComponent* target, int port, int sourcePort = 0)
    {
        // The target and port are passed in directly, so no pointer position is involved. The port
        // is a request: the cable may land on another one.
        canvas.startConnection (box (source), sourcePort);
        canvas.finishConnection (target, port);
    }

    /** What the canvas says about the last refused drop; empty once it has gone. */
    juce::String refusal() const { return canvas.getRefusedDropNotice()->getText(); }

    /** The Mixer's inputs as (port) numbers, in stored order. */
    std::vector<int> mixerPorts() const
    {
        std::vector<int> ports;
        // New connections come last, so back() is the port of the latest drop.
        for (auto& c : mixer->getInputs())
            ports.push_back (c.targetPort);
        return ports;
    }

    Pattern* pattern = add (std::make_unique<Pattern>(), "Pat", 100.0f, 100.0f);
    PluginNode* instrument = add (std::make_unique<PluginNode>(), "Synth", 100.0f, 300.0f);
    PluginNode* effect = add (std::make_unique<PluginNode>(), "Verb", 500.0f, 300.0f);
    Sequencer* sequencer = add (std::make_unique<Sequencer>(), "Seq", 100.0f, 500.0f);
    MixerNode* mixer = add (std::make_unique<MixerNode>(), "Mixer", 900.0f, 100.0f);
};
} // namespace

TEST_F (ConnectCanvas, SignalRulesRefuseOrMoveTheLandingPort)
{
    auto* melisk = add (std::make_unique<PluginNode>(), "Melisk", 500.0f, 600.0f);
    melisk->internalType = "melisk";   // takes control on a second input
    auto* follower = add (std::make_unique<Pattern>(), "Follower", 500.0f, 800.0f);
    // The canvas does not own this box; it lives on the stack of the test.
    NodeComponent slicerBox (plain<Slicer> ("Slice"));   // a plain box stands in for the Slicer's own
    canvas.addAndMakeVisible (slicerBox);

    struct Case
    {
        const char* name;
        CompositionNode* source;
        NodeComponent* target;
        int droppedOn;
        int landsOn;   // -1: refused
        const char* reason = "";
    };
    // The rows share one project and earlier connections stay. Control dropped on port 0 of the
    // Melisk moves to 1, which leaves 0 free for the MIDI row further down, while the Follower has
    // no second input to move to. The Sequencer ends the table with two outputs, which the
    // repeated drag after the loop relies on.
    const Case cases[] {
        { "MIDI on an audio-only effect", pattern, box (effect), 0, -1, "Verb takes audio, not MIDI" },
        { "audio anywhere on a Slicer", instrument, &slicerBox, 0, 1 },
        { "audio on an effect", instrument, box (effect), 0, 0 },
        { "control on a two-input node", sequencer, box (melisk), 0, 1 },
        { "control on a one-input node keeps its port", sequencer, box (follower), 0, 0 },
        { "MIDI on an instrument", pattern, box (melisk), 0, 0 },
        { "control on the Mixer", sequencer, box (mixer), 0, -1, "Mixer takes audio, not control" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.lines.clear();
        const auto cablesBefore = canvas.getCables().size();
        connect (c.source, c.target, c.droppedOn);
        EXPECT_EQ (canvas.getDragCable(), nullptr);
        auto* t = c.target->getNode();
        const auto& outs = c.source->getOutputs();
        // Searched by target, because a source may already have outputs from earlier rows.
        const auto made = std::find_if (outs.begin(), outs.end(), [t] (auto& o) { return o.targetId == t->id; });
        if (c.landsOn < 0)
        {
            // A refusal has to leave no trace in the model, the cables or the log; only the reason
            // appears.
            EXPECT_EQ (made, outs.end());
            EXPECT_EQ (canvas.getCables().size(), cablesBefore);
            EXPECT_TRUE (log.lines.isEmpty());
            EXPECT_EQ (refusal(), c.reason);
            continue;
        }
        ASSERT_NE (made, outs.end());
        EXPECT_EQ (made->targetPort, c.landsOn);
        // The connection is stored on the target's side too, and exactly once.
        EXPECT_EQ (std::count_if (t->getInputs().begin(), t->getInputs().end(), [c] (auto& i) { return i.sourceId == c.source->id; }), 1);
        // Fatal on purpose: back() below is the new cable only if one was added.
        ASSERT_EQ (canvas.getCables().size(), cablesBefore + 1);
        auto& cable = *canvas.getCables().back();
        EXPECT_EQ (cable.getTargetPort(), c.landsOn);
        EXPECT_EQ (cable.getSignalType(), c.source->getOutputSignalType());
        EXPECT_EQ (log.lines, juce::StringArray ({ "connected " + c.source->name + ">" + t->name }));
    }

    // The same drag again repeats a connection: refused, nothing new.
    log.lines.clear();
    // The drop names port 0 while the stored connection sits on port 1, and it still counts as a
    // repeat.
    connect (sequencer, box (melisk), 0);
    // Melisk and Follower, from the table; a third output would be the duplicate.
    EXPECT_EQ (sequencer->getOutputs().size(), 2u);
    EXPECT_TRUE (log.lines.isEmpty());
    EXPECT_EQ (refusal(), "Already connected");
    // Taken out before the test ends, since the canvas belongs to the fixture and outlives this
    // box.
    canvas.removeChildComponent (&slicerBox);
}

TEST_F (ConnectCanvas, MixerDropsTakeAFreeChannelGrowToSixteenOrAreRefused)
{
    // Sixteen sources without boxes, so that source i can occupy channel i.
    std::vector<PluginNode*> sources;
    for (int i = 0; i < 16; ++i)
        sources.push_back (plain<PluginNode> ("S"));

    // Channels 0, 1 and 3 are taken: a drop on 3 lands on 2.
    for (int port : { 0, 1, 3 })
        link (*sources[(size_t) port], 0, *mixer, port);
    // Of the eight channels 2 is the lowest free one. It is stored last because the ports are
    // listed in order of arrival.
    connect (instrument, box (mixer), 3);
    EXPECT_EQ (mixerPorts(), (std::vector<int> { 0, 1, 3, 2 }));

    // A drop on a bus return (the port just above the channels) keeps it.
    connect (effect, box (mixer), 8);
    EXPECT_EQ (mixerPorts().back(), 8);
    // link() joins nodes in the model without drawing anything, so only the two dropped cables are
    // counted.
    ASSERT_EQ (canvas.getCables().size(), 2u);
    // Kept across the growth below, to show that the same cable is given a new port and not
    // replaced.
    auto* busCable = canvas.getCables().back().get();
    EXPECT_EQ (busCable->getTargetPort(), 8);

    // All eight taken: the cable takes channel 8, the Mixer grows and the bus return moves to 16.
    for (int port : { 4, 5, 6, 7 })
        link (*sources[(size_t) port], 0, *mixer, port);
    log.lines.clear();
    // The instrument already feeds channel 2; a second cable from it to a different channel is not
    // a repeat.
    connect (instrument, box (mixer), 5);
    EXPECT_EQ (mixer->getChannelCount(), 16);
    EXPECT_EQ (log.lines, juce::StringArray ({ "connected Synth>Mixer" }));
    // Port 8 was the bus return while there were eight channels and is the ninth channel once
    // there are sixteen. The return therefore has to be renumbered to 16 in the Mixer's inputs, in
    // the effect's outputs and in the drawn cable; if one were missed, the effect would seem to
    // feed the new channel.
    const auto ports = mixerPorts();
    EXPECT_NE (std::find (ports.begin(), ports.end(), 16), ports.end());
    EXPECT_EQ (std::count (ports.begin(), ports.end(), 8), 1);   // the new channel, not the bus return
    ASSERT_EQ (effect->getOutputs().size(), 1u);
    EXPECT_EQ (effect->getOutputs().front().targetPort, 16);   // moved on the effect's side too
    EXPECT_EQ (busCable->getTargetPort(), 16);
    EXPECT_EQ (canvas.getCables().back()->getTargetPort(), 8);

    // All sixteen taken: refused.
    for (int port = 9; port < 16; ++port)
        link (*sources[(size_t) port], 0, *mixer, port);
    log.lines.clear();
    // Seventeen inputs by now, sixteen channels and the bus return, and the refused drop must not
    // change that number.
    const auto before = mixer->getInputs().size();
    connect (effect, box (mixer), 2);
    EXPECT_EQ (mixer->getInputs().size(), before);
    EXPECT_TRUE (log.lines.isEmpty());
    EXPECT_EQ (refusal(), "The Mixer is full (16 channels)");
    EXPECT_EQ (canvas.getDragCable(), nullptr);
}

TEST_F (ConnectCanvas, ADropOnACollapsedGroupLandsOnItsInputPinAndRebuildsTheProxies)
{
    auto* group = add (std::make_unique<GroupNode>(), "G", 500.0f, 100.0f);
    auto* pin = plain<GroupInputNode> ("In");
    pin->groupId = group->id.toString();
    group->addChild (pin->id.toString());
    // The pin belongs to the group before it gets a box, so the canvas can tell that it is a
    // member.
    canvas.addNode (pin);
    link (*instrument, 0, *pin, 0);   // port 0 is used already
    canvas.applyGroupVisibility();
    // No cable was drawn for the instrument, so this proxy comes from the connection in the model.
    ASSERT_EQ (canvas.getProxyCables().size(), 1u);

    // The point is given inside the group's box and converted to canvas coordinates, where the
    // drag takes place.
    dragCable (pattern, canvas.getLocalPoint (box (group), juce::Point<float> (80.0f, 35.0f)));
    ASSERT_EQ (pattern->getOutputs().size(), 1u);
    // The group's box only stands in for its contents: the connection is made to the pin, on the
    // next port because 0 is in use.
    EXPECT_EQ (pattern->getOutputs().front().targetId, pin->id);
    EXPECT_EQ (pattern->getOutputs().front().targetPort, 1);
    // One proxy for each connection that crosses the border: the instrument's and the new one.
    EXPECT_EQ (canvas.getProxyCables().size(), 2u);
    EXPECT_FALSE (canvas.getCables().back()->isVisible());   // its inner end is hidden
    EXPECT_EQ (log.lines, juce::StringArray ({ "connected Pat>In" }));
}

TEST_F (ConnectCanvas, ACanvasReleaseLandsWithinElevenUnitsAndABoxReleaseAtAnyDistance)
{
    auto* inputPort = box (effect);
    const auto port = inputPortOf (effect);
    struct Case { const char* name; float dx; bool lands; };
    // The two distances bracket the limit of 11. The miss runs first because connections stay: the
    // effect has 0 inputs after it and 1 after the hit.
    for (const auto& c : { Case { "12 units off", 12.0f, false }, Case { "10 units off", 10.0f, true } })
    {
        SCOPED_TRACE (c.name);
        canvas.startConnection (box (instrument), 0);
        SyntheticMouse mouse (canvas);
        mouse.drag (port + juce::Point<float> (c.dx, 0.0f));
        EXPECT_EQ (canvas.getDragCable()->getBounds().getRight() > (int) port.x, true);
        mouse.release (port + juce::Point<float> (c.dx, 0.0f));
        // The dragged cable goes away whether or not the drop landed.
        EXPECT_EQ (canvas.getDragCable(), nullptr);
        EXPECT_EQ (effect->getInputs().size(), c.lands ? 1u : 0u);
    }
    juce::ignoreUnused (inputPort);

    // Released by the source box far from every port of the node under it: the nearest one.
    dragCable (pattern, canvas.getLocalPoint (box (instrument), juce::Point<float> (120.0f, 80.0f)));
    ASSERT_EQ (pattern->getOutputs().size(), 1u);
    EXPECT_EQ (pattern->getOutputs().front().targetId, instrument->id);
    // Released on empty canvas: nothing.
    dragCable (sequencer, { 1400.0f, 900.0f });
    EXPECT_TRUE (sequencer->getOutputs().empty());
}

TEST_F (ConnectCanvas, OnlyCompatibleInputsLightUpAndAPortHoversWithinElevenUnits)
{
    canvas.startConnection (box (instrument), 0);   // audio
    ASSERT_NE (canvas.getDragCable(), nullptr);
    EXPECT_EQ (canvas.getDragCable()->getSignalType(), Signal::Audio);
    EXPECT_TRUE (box (effect)->areInputPortsHighlighted());
    EXPECT_TRUE (box (mixer)->areInputPortsHighlighted());
    // A Pattern takes no audio, and the instrument is the box the cable starts from.
    EXPECT_FALSE (box (pattern)->areInputPortsHighlighted());
    EXPECT_FALSE (box (instrument)->areInputPortsHighlighted());

    const auto port = inputPortOf (effect);
    // 10 units is within reach and 12 is not; -1 means that no port is hovered.
    canvas.updateDragConnection (port + juce::Point<float> (0.0f, 10.0f));
    EXPECT_EQ (box (effect)->getHoveredInputPort(), 0);
    canvas.updateDragConnection (port + juce::Point<float> (0.0f, 12.0f));
    EXPECT_EQ (box (effect)->getHoveredInputPort(), -1);
    // Back onto the port first, so that cancelling has a hover to clear.
    canvas.updateDragConnection (port);
    canvas.cancelConnection();
    EXPECT_FALSE (box (effect)->areInputPortsHighlighted());
    EXPECT_EQ (box (effect)->getHoveredInputPort(), -1);
}

TEST_F (ConnectCanvas, NoteLoopsAreRefusedAndADragEndsWithItsSourceBox)
{
    auto* up = add (std::make_unique<TransposeTransformer>(), "Up", 500.0f, 500.0f);
    auto* down = add (std::make_unique<TransposeTransformer>(), "Down", 800.0f, 500.0f);
    // Up already feeds Down, so a cable from Down to Up would close the circle.
    ASSERT_TRUE (setup.project->connectNodes (up, down));
    connect (down, box (up), 0);
    // Checked at both ends, since a connection is stored with its source and with its target.
    EXPECT_TRUE (down->getOutputs().empty());
    EXPECT_EQ (up->getInputs().size(), 0u);
    EXPECT_EQ (refusal(), "That would feed the notes back in a loop");

    struct Case { const char* name; bool clearAll; };
    for (const auto& c : { Case { "source box removed", false }, Case { "all boxes cleared", true } })
    {
        SCOPED_TRACE (c.name);
        // The drag is left open, so the box it started from disappears in the middle of it.
        canvas.startConnection (box (sequencer), 0);
        ASSERT_NE (canvas.getDragCable(), nullptr);
        if (c.clearAll)
            canvas.clearNodes();
        else
            canvas.removeNode (sequencer);
        EXPECT_EQ (canvas.getDragCable(), nullptr);
        // The source is a pointer to a box that no longer exists, so it has to be cleared together
        // with the cable.
        EXPECT_EQ (canvas.getDragSource(), nullptr);
        for (auto& b : canvas.getNodeComponents())
            EXPECT_FALSE (b->areInputPortsHighlighted());
        canvas.updateDragConnection ({ 10.0f, 10.0f });   // a late move does nothing
        // Only the box was removed; the node is still in the project and gets a new box for the
        // next round.
        canvas.addNode (sequencer);
    }
}

TEST_F (ConnectCanvas, AMidiCableDroppedOnTheMixerIsRefusedAndTheCanvasSaysWhyForAFewSeconds)
{
    ScopedLookAndFeel lookAndFeel;
    ManualUiTime clock;   // the notice's own clock, so only the test moves it on
    canvas.setSize (1200, 700);
    // The size has changed, so the transforms are updated before the port's position is read.
    canvas.updateNodeTransforms();
    const auto dropAt = inputPortOf (mixer);

    dragCable (pattern, dropAt);

    EXPECT_TRUE (pattern->getOutputs().empty());
    EXPECT_TRUE (mixer->getInputs().empty());
    EXPECT_TRUE (canvas.getCables().empty());
    EXPECT_TRUE (log.lines.isEmpty());
    // The same notice object is used for each refusal; when it fades out, it is hidden and
    // emptied, not destroyed.
    auto& notice = *canvas.getRefusedDropNotice();
    EXPECT_EQ (notice.getText(), "Mixer takes audio, not MIDI");
    EXPECT_TRUE (notice.isVisible());
    EXPECT_TRUE (canvas.getLocalBounds().contains (notice.getBounds()));
    EXPECT_LT (notice.getBounds().toFloat().getCentre().getDistanceFrom (dropAt), (float) notice.getWidth())
        << "beside the drop, not anywhere on the canvas";
    EXPECT_GE (notice.getWidth(), (int) ZarpoLookAndFeel::getInterStatic (13.0f).getStringWidthFloat (notice.getText()))
        << "the whole reason fits";
    saveShot (snapshotOf (canvas), "NodeCanvasConnect", "midi-on-mixer-refused");

    // Frames go by: shown in full, then fading, then gone.
    const double shownAt = clock.getMillisecondCounterHiRes() / 1000.0;
    canvas.onVBlank (shownAt + RefusedDropNotice::holdSeconds - 0.1);
    EXPECT_EQ (notice.getAlpha(), 1.0f);
    // Halfway through the fade: still visible, but no longer opaque.
    canvas.onVBlank (shownAt + RefusedDropNotice::holdSeconds + RefusedDropNotice::fadeSeconds * 0.5);
    EXPECT_TRUE (notice.isVisible());
    EXPECT_LT (notice.getAlpha(), 1.0f);
    canvas.onVBlank (shownAt + RefusedDropNotice::holdSeconds + RefusedDropNotice::fadeSeconds + 0.1);
    EXPECT_FALSE (notice.isVisible());
    EXPECT_TRUE (notice.getText().isEmpty());

    // The next drag takes a notice still on show away.
    dragCable (pattern, dropAt);
    ASSERT_TRUE (notice.isVisible());
    // Audio is welcome on the Mixer, so this drop succeeds and puts no new notice in place of the
    // old one.
    dragCable (instrument, dropAt);
    EXPECT_EQ (mixer->getInputs().size(), 1u);
    EXPECT_FALSE (notice.isVisible());
}
} // namespace zarpo
