/*
 * Checks how the boxes of a group and of its pins derive ports, heights and member counts from the
 * connections recorded on the nodes. The group tests build nodes in a CanvasProject, link them by
 * hand, call rebuildExternalPorts and then read the box. A group box starts without ports and
 * follows the project only through that call, so a change to links or children needs another
 * rebuild before the next read. The boxes of single pins have no such call and pick up their links
 * in animationTick.
 */
#include "CanvasProject.h"

#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "ui/canvas/GroupIONodeComponent.h"
#include "ui/canvas/GroupNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using Signal = CompositionNode::SignalType;

/** Records a connection on both nodes, as the project stores it, without engine wiring. */
void link (CompositionNode& from, int fromPort, CompositionNode& to, int toPort)
{
    const NodeConnection c { from.id, to.id, fromPort, toPort };
    from.addOutput (c);
    to.addInput (c);
}

struct GroupFixture : ::testing::Test
{
    // Declared before group, whose initialiser already adds to it.
    CanvasProject setup;
    GroupNode* group = setup.add (std::make_unique<GroupNode>());

    // Membership is stored twice, as the group's id on the node and as the node's id in the
    // group's child list, and both must agree. The node stays owned by the project, so the pointer
    // returned is only borrowed.
    template <class Node>
    Node* child()
    {
        auto* n = setup.add (std::make_unique<Node>());
        n->groupId = group->id.toString();
        group->addChild (n->id.toString());
        return n;
    }
};
} // namespace

TEST_F (GroupFixture, AnInputPinsPortsComeFromItsOutsideSourcesAndItsOwnPortNumbers)
{
    auto* pin = child<GroupInputNode>();
    auto* inner = child<PluginNode>();   // an instrument: its input is MIDI
    auto* pattern = setup.add (std::make_unique<Pattern>());
    auto* mixer = setup.add (std::make_unique<MixerNode>());
    link (*pattern, 0, *pin, 0);
    // Port 1 is left out on purpose: the highest pin port in use is 2, so the box must offer three
    // ports (0 to 2) for only two outside sources.
    link (*mixer, 0, *pin, 2);
    link (*pin, 2, *inner, 0);

    GroupNodeComponent box (group);
    EXPECT_EQ (box.getNumInputPorts(), 0);
    box.rebuildExternalPorts (setup.project.get());
    ASSERT_EQ (box.getNumInputPorts(), 3);
    EXPECT_EQ (box.getNumOutputPorts(), 0);
    EXPECT_EQ (box.getInputPortSignalType (0), pattern->getOutputSignalType());
    // Nothing is linked to pin port 1. The type matches the Mixer, which stands second in
    // getExternalInputs although its link goes to pin port 2.
    EXPECT_EQ (box.getInputPortSignalType (1), Signal::Audio);   // the Mixer's bus output
    // With two external sources listed, index 2 has none left and takes the type of the node that
    // the pin feeds from port 2.
    EXPECT_EQ (box.getInputPortSignalType (2), inner->getInputSignalType());
    // An index past the last port answers MIDI instead of reading outside the list.
    EXPECT_EQ (box.getInputPortSignalType (7), Signal::Midi);
    ASSERT_EQ (box.getExternalInputs().size(), 2u);
    EXPECT_EQ (box.getExternalInputs()[1].externalNode, mixer);
    EXPECT_EQ (box.getHeight(), 84);   // 30 + 18 x 3

    // Without the inner node fed from port 2 that port stays MIDI.
    pin->removeOutput (inner->id);
    box.rebuildExternalPorts (setup.project.get());
    EXPECT_EQ (box.getInputPortSignalType (2), Signal::Midi);

    box.rebuildExternalPorts (nullptr);   // no project: no ports, the size stays
    EXPECT_EQ (box.getNumInputPorts(), 0);
    EXPECT_EQ (box.getHeight(), 84);
}

TEST_F (GroupFixture, APinlessGroupCountsTheConnectionsThatCrossItsBoundary)
{
    // Without pins the ports come from links with one end inside the group and one outside:
    // outsideA and outsideB give two inputs, outsideTarget one output.
    auto* a = child<Pattern>();
    auto* b = child<PluginNode>();
    auto* outsideA = setup.add (std::make_unique<Pattern>());
    auto* outsideB = setup.add (std::make_unique<Pattern>());
    auto* outsideTarget = setup.add (std::make_unique<PluginNode>());
    link (*outsideA, 0, *a, 0);
    link (*outsideB, 0, *b, 0);
    link (*b, 0, *outsideTarget, 0);
    link (*a, 0, *b, 0);   // inside: no port

    GroupNodeComponent box (group);
    box.rebuildExternalPorts (setup.project.get());
    EXPECT_EQ (box.getNumInputPorts(), 2);
    EXPECT_EQ (box.getNumOutputPorts(), 1);
    EXPECT_EQ (box.getBounds().getWidth(), 160);
    // Two ports would need 30 + 18 x 2 = 66, so here the smallest height of 70 decides.
    EXPECT_EQ (box.getHeight(), 70);
    EXPECT_EQ (box.getOutputPortSignalType (0), b->getOutputSignalType());

    auto* outsideC = setup.add (std::make_unique<Pattern>());
    // This link ends on the same port of b as outsideB's. It still adds a port, since links are
    // counted and not the inner ports they reach: 30 + 18 x 3 = 84.
    link (*outsideC, 0, *b, 0);
    box.rebuildExternalPorts (setup.project.get());
    EXPECT_EQ (box.getHeight(), 84);

    const auto image = snapshotOf (box);
    saveShot (image, "GroupNodeComponent", "two children");
    EXPECT_TRUE (regionHolds (image, { 60, 30, 40, 20 }, ZarpoLookAndFeel::getGroupNodeColour().brighter (0.2f), 6));   // badge
}

TEST_F (GroupFixture, TheBoxCountsTheGroupedNodesNotItsPins)
{
    auto* first = child<Pattern>();
    child<Pattern>();
    auto* pin = child<GroupOutputNode>();
    link (*first, 0, *pin, 0);
    link (*pin, 0, *setup.add (std::make_unique<MixerNode>()), 0);

    // Until a rebuild hands it the project, the box can only count ids, here two patterns and a
    // pin. With the project it can look the ids up and leave the pin out.
    GroupNodeComponent box (group);
    EXPECT_EQ (box.getMemberCount(), 3) << "before a rebuild every listed id counts";
    box.rebuildExternalPorts (setup.project.get());
    EXPECT_EQ (box.getMemberCount(), 2);
    const auto shot = snapshotOf (box);
    saveShot (shot, "GroupNodeComponent", "two nodes");
    child<GroupInputNode>();
    box.rebuildExternalPorts (setup.project.get());
    EXPECT_EQ (box.getMemberCount(), 2) << "neither pin is a member";
}

TEST_F (GroupFixture, PinsGrowWithTheirPortsAndSayWhichWayTheyLead)
{
    auto* outputPin = child<GroupOutputNode>();
    auto* source = child<Pattern>();
    link (*source, 0, *outputPin, 0);
    // Ports 1 and 2 stay unused, yet the pin shows four ports, because the count runs up to the
    // highest linked port, 3.
    link (*source, 0, *outputPin, 3);
    GroupIONodeComponent outBox (outputPin);
    EXPECT_FALSE (outBox.isInputPin());
    // The links exist already, but the box keeps its starting height until the first tick counts
    // them.
    EXPECT_EQ (outBox.getHeight(), 72);
    outBox.animationTick (1.0f / 60.0f);
    EXPECT_EQ (outBox.getBounds().getWidth(), 140);
    EXPECT_EQ (outBox.getHeight(), 102);
    EXPECT_EQ (outBox.getNumInputPorts(), 4);
    EXPECT_EQ (outBox.getNumOutputPorts(), 0);
    saveShot (snapshotOf (outBox), "GroupIONodeComponent", "output pin 4 ports");

    // Declared before its box, which holds a plain pointer to it, so that the box is destroyed
    // first.
    GroupInputNode fresh;
    GroupIONodeComponent inBox (&fresh);
    inBox.animationTick (1.0f / 60.0f);
    EXPECT_TRUE (inBox.isInputPin());
    EXPECT_EQ (inBox.getHeight(), 72);
    EXPECT_EQ (inBox.getNumOutputPorts(), 1);
    const auto shot = snapshotOf (inBox);
    saveShot (shot, "GroupIONodeComponent", "input pin 1 port");
    // Under the name row (24) and the pin's title (12), the port-count line has its own rows.
    EXPECT_GT (inkCount (shot, { 20, 48, 100, 14 }, ZarpoLookAndFeel::getSurfaceColour(), 40), 20) << "the port-count line shows";

    // A box without a node takes the shape of an output pin, with one input port.
    GroupIONodeComponent none (nullptr);
    EXPECT_FALSE (none.isInputPin());
    EXPECT_EQ (none.getNumInputPorts(), 1);
}
} // namespace zarpo
