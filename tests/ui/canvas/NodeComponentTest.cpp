/*
 * Drives single node boxes, and once a whole canvas, with synthetic presses, drags and ticks, and
 * compares what they report, where they sit and what they paint. Port positions come from the
 * box's current size and port count, and a press is sorted by port distance into a cable, a plain
 * selection or an armed move. Reports reach listeners in a fixed order, which a recorder keeps as
 * a list of words. Mouse points are in the box's own unzoomed units, while box bounds on a canvas
 * are in zoomed pixels.
 */
#include "composition/LiveCode.h"
#include "composition/MidiInputNode.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

/** A plain box whose port counts a test chooses. */
struct ProbeBox : NodeComponent
{
    // The counts are fixed per box, so port spacing and hit testing can be tried with numbers that
    // the plain box does not offer.
    explicit ProbeBox (CompositionNode* n, int ins = 1, int outs = 1) : NodeComponent (n), inputs (ins), outputs (outs) {}
    int getNumInputPorts() const override { return inputs; }
    int getNumOutputPorts() const override { return outputs; }
    int inputs, outputs;
};

/** Writes every report of a box as one word, in order. */
struct Recorder : NodeComponent::Listener
{
    // Moves and drag ends carry the box title because one drag can report several boxes through a
    // single listener; the other words need no name to tell them apart.
    void nodeComponentMoved (NodeComponent* c) override { log.add ("moved " + c->getTitle()); }
    void nodeComponentSelected (NodeComponent*) override { log.add ("selected"); }
    void nodeComponentDoubleClicked (NodeComponent*) override { log.add ("double"); }
    void nodeComponentStartedConnection (NodeComponent*, int port) override { log.add ("cable " + juce::String (port)); }
    void nodeComponentDraggedConnection (NodeComponent*, juce::Point<float>) override { log.add ("cable drag"); }
    void nodeComponentEndedConnection (NodeComponent*, juce::Point<float>) override { log.add ("cable end"); }
    void nodeComponentDragEnded (NodeComponent* c) override { log.add ("ended " + c->getTitle()); }
    void nodeComponentContextMenuRequested (NodeComponent*) override { log.add ("menu"); }
    juce::StringArray log;
};

/** A LiveCode node (shown by a plain box) with the given name. */
struct Named : LiveCode
{
    // The name has to be there before a box is built on the node, as a box copies its title once,
    // at construction.
    explicit Named (const char* nodeName) { name = nodeName; }
};
} // namespace

TEST (NodeComponent, PortsSpreadDownTheEdgesAndAreHitWithinElevenUnits)
{
    LiveCode n;
    ProbeBox three (&n, 3, 1), one (&n, 1, 2);
    // Ports divide the height evenly: port i of n sits at height x (i + 1) / (n + 1). With height
    // 100 and three ports that is 25, 50 and 75, each 6 units in from its edge.
    EXPECT_EQ (three.getInputPortPosition (0), juce::Point<float> (6.0f, 25.0f));
    EXPECT_EQ (three.getInputPortPosition (1), juce::Point<float> (6.0f, 50.0f));
    EXPECT_EQ (three.getInputPortPosition (2), juce::Point<float> (6.0f, 75.0f));
    EXPECT_EQ (one.getInputPortPosition (0), juce::Point<float> (6.0f, 50.0f));
    EXPECT_EQ (one.getOutputPortPosition (1), juce::Point<float> (134.0f, 200.0f / 3.0f));

    three.setSize (140, 160);   // computed on every call from the current size
    EXPECT_EQ (three.getInputPortPosition (0), juce::Point<float> (6.0f, 40.0f));

    struct Case { const char* name; float distance; bool cable; };
    for (const auto& c : { Case { "exactly 11 units", 11.0f, true }, Case { "11.01 units", 11.01f, false } })
    {
        SCOPED_TRACE (c.name);
        ProbeBox box (&n);
        Recorder r;
        box.addListener (&r);
        SyntheticMouse mouse (box);
        // The output port is at (134, 50), so the press lands exactly the given distance to its
        // left. The limit is inclusive: 11 starts a cable, while 11.01 falls on the body, selects
        // the box and arms a move.
        mouse.press ({ 134.0f - c.distance, 50.0f });
        EXPECT_EQ (r.log.contains ("cable 0"), c.cable);
        EXPECT_EQ (box.isMoving(), ! c.cable);
        EXPECT_EQ (box.isSelected(), ! c.cable);   // a cable press does not select
        mouse.release ({ 134.0f - c.distance, 50.0f });
    }

    // The nearest-port search has no distance limit, unlike hit testing: a point far below the box
    // still finds the lower of the two ports.
    EXPECT_EQ (one.findNearestOutputPort ({ 134.0f, 0.0f }), 0);
    EXPECT_EQ (one.findNearestOutputPort ({ 0.0f, 1000.0f }), 1);
    one.setSize (140, 90);   // outputs at y 30 and 60
    EXPECT_EQ (one.findNearestOutputPort ({ 134.0f, 45.0f }), 0);   // a tie goes to the lower port
    EXPECT_EQ (one.findNearestInputPort ({ 0.0f, 1000.0f }), 0);    // fewer than two ports
}

TEST (NodeComponent, AnInputPortWinsOverAnOutputPortUnderThePointer)
{
    LiveCode n;
    ProbeBox box (&n);
    box.setSize (20, 100);   // input at x 6, output at x 14, both at y 50
    SyntheticMouse mouse (box);
    // The pointer is 4 units from both ports here, so the input wins the tie.
    mouse.move ({ 10.0f, 50.0f });
    EXPECT_EQ (box.getInputPortUnderMouse(), 0);
    EXPECT_EQ (box.getOutputPortUnderMouse(), -1);
    // Now 10 units from the input and only 2 from the output. The input is still chosen, so it is
    // asked first and the two distances are not compared.
    mouse.move ({ 16.0f, 50.0f });
    EXPECT_EQ (box.getInputPortUnderMouse(), 0);   // still within 11 of the input
    // About 45 units from both ports, so both answers go back to -1 and no earlier hover is left
    // over.
    mouse.move ({ 10.0f, 5.0f });
    EXPECT_EQ (box.getInputPortUnderMouse(), -1);
    EXPECT_EQ (box.getOutputPortUnderMouse(), -1);
}

TEST (NodeComponent, PressesReportInTheirOrder)
{
    LiveCode n;
    struct Case { const char* name; juce::ModifierKeys mods; int clicks; juce::Point<float> at; juce::StringArray expected; };
    // A right press selects before it asks for the menu, so the menu meets a selected box. A
    // double press on an input port only selects and gives no "double", and a middle press reports
    // nothing.
    const Case cases[] {
        { "right press on an unselected box", juce::ModifierKeys::rightButtonModifier, 1, { 70.0f, 60.0f }, { "selected", "menu" } },
        { "double-click on the body", juce::ModifierKeys::leftButtonModifier, 2, { 70.0f, 60.0f }, { "selected", "double" } },
        { "press on the input port", juce::ModifierKeys::leftButtonModifier, 2, { 6.0f, 50.0f }, { "selected" } },
        { "middle press", juce::ModifierKeys::middleButtonModifier, 1, { 70.0f, 60.0f }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new box for each case, because "selected" is only reported while the box is not yet
        // selected.
        ProbeBox box (&n);
        Recorder r;
        box.addListener (&r);
        SyntheticMouse (box).press (c.at, c.mods, c.clicks);
        EXPECT_EQ (r.log, c.expected);
    }
}

TEST (NodeComponent, APlainClickEndsADragWithoutAShadowAndADragLiftsTheBox)
{
    Named n ("Lead");
    ProbeBox box (&n);
    box.setTopLeftPosition (40, 30);
    Recorder r;
    box.addListener (&r);
    SyntheticMouse mouse (box);
    mouse.press ({ 70.0f, 60.0f });
    // A press only arms the move; the box is lifted by the first drag, so a plain click never
    // shows the shadow.
    EXPECT_FALSE (box.isLifted());
    mouse.release ({ 70.0f, 60.0f });
    EXPECT_EQ (r.log, juce::StringArray ({ "selected", "ended Lead" }));

    r.log.clear();
    mouse.press ({ 70.0f, 60.0f });
    mouse.drag ({ 80.4f, 65.6f });
    EXPECT_TRUE (box.isLifted());
    // The drag offset is (10.4, 5.6), so from (40, 30) the box goes to (50.4, 35.6), which rounds
    // to (50, 36).
    EXPECT_EQ (box.getPosition(), juce::Point<int> (50, 36));   // the offset, rounded, without a canvas
    // Has to be taken before the release, which puts the box down again and removes the shadow
    // this image is compared for.
    const auto lifted = snapshotOf (box);
    mouse.release ({ 80.4f, 65.6f });
    EXPECT_FALSE (box.isLifted());
    // There is no second "selected": the first click has already selected the box.
    EXPECT_EQ (r.log, juce::StringArray ({ "moved Lead", "ended Lead" }));
    // The shadow shows below the body only while lifted.
    EXPECT_FALSE (coloursNear (lifted.getPixelAt (70, 99), snapshotOf (box).getPixelAt (70, 99), 2));
}

TEST (NodeComponent, DraggingOneOfASelectionMovesThemAllByTheZoomedOffset)
{
    Named a ("A"), b ("B"), c ("C");
    b.posX = 300.0f;
    c.posX = 600.0f;
    // Declared after the three nodes, so the canvas and its boxes are destroyed before the nodes
    // they refer to.
    NodeCanvas canvas (nullptr, nullptr);
    for (auto* n : { &a, &b, &c })
        canvas.addNode (n);
    // Zooming about the origin leaves the pan at 0, so a box sits at exactly twice its world
    // position.
    canvas.setZoomLevel (2.0f, {});
    auto boxOf = [&] (CompositionNode& n) { return canvas.findNodeComponentForNode (&n); };
    for (auto* n : { &a, &b, &c })
        canvas.addToSelection (boxOf (*n));

    Recorder r;
    // Only box A has the recorder, yet B and C appear in the log: the box under the mouse reports
    // for the whole selection through its own listeners.
    boxOf (a)->addListener (&r);
    SyntheticMouse mouse (*boxOf (a));
    mouse.press ({ 70.0f, 60.0f });
    mouse.drag ({ 80.0f, 65.0f });   // 10 x 5 box units are 20 x 10 pixels at zoom 2
    EXPECT_EQ (boxOf (a)->getPosition(), juce::Point<int> (20, 10));
    // B starts at 300 x 2 = 600 and moves by 20 pixels. Its world position then becomes 620 / 2 =
    // 310.
    EXPECT_EQ (boxOf (b)->getPosition(), juce::Point<int> (620, 10));
    EXPECT_EQ (boxOf (c)->getPosition(), juce::Point<int> (1220, 10));
    EXPECT_FLOAT_EQ (b.posX, 310.0f);   // the canvas writes the world position back
    EXPECT_FLOAT_EQ (b.posY, 5.0f);
    // Offsets are measured from the press and not from the last event, so repeating a position
    // gives the same place but still reports a move for each box.
    mouse.drag ({ 80.0f, 65.0f });      // the same offset again does not creep on
    EXPECT_EQ (boxOf (a)->getPosition(), juce::Point<int> (20, 10));
    mouse.release ({ 80.0f, 65.0f });
    // Pressing a box that is already selected keeps the selection and reports no "selected". Both
    // drags list all three boxes, and the ends come together after the last move.
    EXPECT_EQ (r.log, juce::StringArray ({ "moved A", "moved B", "moved C", "moved A", "moved B", "moved C", "ended A", "ended B", "ended C" }));

    // Ctrl+press on a selected box takes it out of the selection and still arms a move.
    SyntheticMouse (*boxOf (b)).press ({ 70.0f, 60.0f }, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    EXPECT_FALSE (canvas.isNodeSelected (boxOf (b)));
    EXPECT_FALSE (boxOf (b)->isSelected());
    EXPECT_TRUE (boxOf (b)->isMoving());
}

TEST (NodeComponent, ThePulseDecaysPerThirtiethOfASecond)
{
    LiveCode n;
    struct Case { const char* name; float dt; float afterOne; int zeroAt; };
    // The factor per tick is 0.93^(30 x dt), so 1/60 s gives the square root of 0.93, about
    // 0.9644. Tick 63 at 30 frames a second leaves about 0.0103; tick 64 would leave 0.0096 and is
    // set to exactly 0 instead.
    for (const auto& c : { Case { "30 frames a second", 1.0f / 30.0f, 0.93f, 64 }, Case { "60 frames a second", 1.0f / 60.0f, 0.9644f, 127 } })
    {
        SCOPED_TRACE (c.name);
        NodeComponent box (&n);
        box.setActivityPulse (1.0f);
        box.animationTick (c.dt);
        EXPECT_NEAR (box.getActivityPulse(), c.afterOne, 1.0e-4f);
        // Runs up to the tick before the last one, so the two checks below catch the pulse just
        // before and just after it reaches zero.
        for (int tick = 2; tick < c.zeroAt; ++tick)
            box.animationTick (c.dt);
        EXPECT_GT (box.getActivityPulse(), 0.0f);
        box.animationTick (c.dt);
        EXPECT_EQ (box.getActivityPulse(), 0.0f);
    }
}

TEST (NodeComponent, NamesItselfForTooltipsAndScreenReaders)
{
    Named lead ("Lead");
    MidiInputNode other;
    lead.addOutput ({ lead.id, other.id, 0, 0 });
    // The target is a fresh id that belongs to no node here. The description counts the node's own
    // connection lists, so this one still counts as an output.
    lead.addOutput ({ lead.id, juce::Uuid(), 0, 0 });
    lead.addInput ({ other.id, lead.id, 0, 0 });
    NodeComponent box (&lead);
    auto handler = box.createAccessibilityHandler();
    EXPECT_EQ (handler->getDescription(), "Lead, 2 outputs, 1 input");
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    // A display name takes the place of the node's name. The handler made earlier picks it up as
    // well, since it reads the title when asked.
    lead.displayName = "Hook";
    EXPECT_EQ (box.getTooltip(), "Hook");
    EXPECT_EQ (handler->getTitle(), "Hook");
    EXPECT_EQ (box.getTitle(), "Lead");   // set once, at construction

    Named alone ("Pad");
    NodeComponent plain (&alone);
    EXPECT_EQ (plain.createAccessibilityHandler()->getDescription(), "Pad");

    // A box without a node must still answer: an empty tooltip, a generic title, one input port
    // and the default connection colour.
    NodeComponent empty (nullptr);
    EXPECT_EQ (empty.getTooltip(), "");
    EXPECT_EQ (empty.createAccessibilityHandler()->getTitle(), "Node");
    EXPECT_EQ (empty.getNumInputPorts(), 1);
    EXPECT_EQ (empty.getInputPortRingColour (0), LF::getConnectionColour());

    // The press action selects and reports twice for a box that was not selected.
    Recorder r;
    plain.addListener (&r);
    plain.performAccessibilityPress();
    EXPECT_EQ (r.log, juce::StringArray ({ "selected", "selected" }));
}

TEST (NodeComponent, PaintsFrameStripeSelectionAndPortsWhereTheyBelong)
{
    Named n ("Bass");
    NodeComponent box (&n);
    const auto colour = box.getNodeColour();
    // Taken before any mark is set, as the reference for stripe, port and body.
    auto plain = snapshotOf (box);
    saveShot (plain, "NodeComponent", "plain");
    EXPECT_TRUE (coloursNear (plain.getPixelAt (3, 60), colour, 12));                  // stripe
    EXPECT_TRUE (coloursNear (plain.getPixelAt (6, 50), LF::getControlSignalColour(), 12)); // LiveCode takes control
    EXPECT_TRUE (coloursNear (plain.getPixelAt (70, 70), LF::getSurfaceColour(), 4));   // body

    // All three marks are set together, so a single image shows that border, activity bar and
    // snowflake do not cover one another.
    box.setSelected (true);
    n.setFrozen (true);
    box.setActivityPulse (1.0f);
    const auto marked = snapshotOf (box);
    saveShot (marked, "NodeComponent", "selected frozen pulsing");
    EXPECT_TRUE (regionHolds (marked, { 3, 40, 120, 2 }, LF::getHighlightColour(), 12));   // border along the top
    EXPECT_TRUE (regionHolds (marked, { 6, 24, 120, 2 }, LF::getAccentColour(), 12));      // activity bar
    EXPECT_TRUE (regionHolds (marked, { 118, 4, 18, 20 }, LF::getFrozenColour(), 30));     // snowflake
    EXPECT_TRUE (coloursNear (marked.getPixelAt (5, 60), LF::getFrozenColour().brighter (0.6f), 16));
}
} // namespace zarpo
