/*
 * Groups and ungroups nodes in a real main window and checks what happens to the graph, the canvas
 * and the status line. A test builds nodes, connects them, sets the canvas selection and then
 * calls the command, which acts on that selection. The new group is found afterwards through a
 * member's groupId. Cables that cross the group's border are rerouted through pin nodes listed
 * among its children, and edges() flattens the whole graph into a set of named tuples so that
 * wiring can be compared.
 */
#include "ui/MainComponent.h"

#include "composition/GroupNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "support/TempHome.h"
#include "ui/canvas/GroupNodeComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/support/CanvasWindowTest.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace zarpo
{
namespace
{
using Edge = std::tuple<juce::String, juce::String, int, int>;   // source name, target name, ports

class GroupingTest : public testing::CanvasWindowTest
{
protected:
    // Follows the id text stored in the member back to a node of the project. The result is null
    // when no node has that id or the node is not a group, so assert on it before use.
    GroupNode* groupOf (const CompositionNode* member)
    {
        return dynamic_cast<GroupNode*> (project.findNodeById (juce::Uuid (member->groupId)));
    }

    // Searches the group's child ids, which hold the pins as well as the grouped nodes, and
    // returns the first of that type in list order. Null means the group has none, which is how
    // tests check that a pin was not made.
    CompositionNode* memberOfType (GroupNode* group, CompositionNode::Type type)
    {
        for (const auto& id : group->childIds)
            if (auto* node = project.findNodeById (juce::Uuid (id)); node != nullptr && node->getType() == type)
                return node;
        return nullptr;
    }

    /** Every connection of the graph by names, from both ends; a one-sided edge shows as "?". */
    std::set<Edge> edges()
    {
        // An intact connection is met twice, as an output of its source and as an input of its
        // target. Both visits build the same tuple, so the set keeps one. If the two ends disagree
        // on a port, two entries remain and a comparison fails. Nodes are told apart by name
        // alone, so a test that uses this needs distinct names.
        std::set<Edge> all;
        for (const auto& node : project.getNodes())
        {
            for (const auto& out : node->getOutputs())
            {
                auto* target = project.findNodeById (out.targetId);
                all.insert ({ node->name, target != nullptr ? target->name : "?", out.sourcePort, out.targetPort });
            }
            for (const auto& in : node->getInputs())
            {
                // The tuple keeps source before target although the walk now starts at the target;
                // otherwise the two visits would not collapse into one entry.
                auto* source = project.findNodeById (in.sourceId);
                all.insert ({ source != nullptr ? source->name : "?", node->name, in.sourcePort, in.targetPort });
            }
        }
        return all;
    }
};
} // namespace

TEST_F (GroupingTest, TheBoxCountsWhatWasGroupedAndTheStatusLineFollowsTheView)
{
    auto* outside = add<Pattern> ("Outside", 100.0f, 100.0f);
    std::vector<CompositionNode*> members;
    for (int i = 0; i < 5; ++i)
        members.push_back (add<Pattern> ("M" + juce::String (i), 300.0f + 120.0f * (float) i, 300.0f));
    // This one cable crosses the border, so grouping adds an input pin to the children. The box
    // must still count 5 and not 6.
    connect (outside, members[0]);
    select ({ members[0], members[1], members[2], members[3], members[4] });
    main.groupSelectedNodes();
    EXPECT_EQ (main.getStatusText(), "Grouped 5 nodes");
    auto* group = groupOf (members[0]);
    ASSERT_NE (group, nullptr);
    ASSERT_NE (memberOfType (group, CompositionNode::Type::GroupInput), nullptr) << "the cable from outside makes a pin";
    auto* box = dynamic_cast<GroupNodeComponent*> (canvas.findNodeComponentForNode (group));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getMemberCount(), 5);

    main.nodeDoubleClicked (group);
    EXPECT_EQ (main.getStatusText(), "Inside: Group 1");
    select ({ members[1] });
    EXPECT_EQ (main.getStatusText(), "Editing: M1");
    // With nothing selected the line falls back to the view: the group's name while it is open,
    // "Ready" once it has been left.
    canvas.deselectAll();
    EXPECT_EQ (main.getStatusText(), "Inside: Group 1") << "still inside the group";
    canvas.exitGroupView();
    EXPECT_EQ (main.getStatusText(), "Ready");

    select ({ outside });
    EXPECT_EQ (main.getStatusText(), "Editing: Outside");
    canvas.deselectAll();
    EXPECT_EQ (main.getStatusText(), "Ready");
}

TEST_F (GroupingTest, TwoNodesConnectedOnlyToEachOtherMakeAGroupWithoutPins)
{
    auto* a = add<Pattern> ("A", 100.0f, 100.0f);
    auto* b = add<Pattern> ("B", 300.0f, 300.0f);
    connect (a, b);
    // Both counts are taken after the nodes and their cable exist, so the differences below come
    // from grouping alone: one more node, the group itself, and one more undo snapshot for the
    // whole command.
    const auto count = project.getNodes().size();
    const auto undo = main.getUndoHistory().getNumSnapshots();
    select ({ a, b });
    main.groupSelectedNodes();

    EXPECT_EQ (main.getStatusText(), "Grouped 2 nodes");
    EXPECT_EQ (project.getNodes().size(), count + 1);
    auto* group = groupOf (a);
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (group->name, "Group 1");
    // The group lands midway between its members: (100 + 300) / 2 = 200 on both axes.
    EXPECT_FLOAT_EQ (group->posX, 200.0f);
    EXPECT_FLOAT_EQ (group->posY, 200.0f);
    EXPECT_EQ (group->childIds, juce::StringArray (a->id.toString(), b->id.toString()));
    EXPECT_EQ (b->groupId, group->id.toString());
    EXPECT_EQ (canvas.getSelection().size(), 1u);
    EXPECT_EQ (canvas.getPrimarySelection()->getNode(), group);
    // The member stays in the project with its component; the canvas only hides it while the group
    // is closed.
    EXPECT_FALSE (canvas.findNodeComponentForNode (a)->isVisible());
    EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), undo + 1);
}

TEST_F (GroupingTest, InstrumentIntoTheMixerLeavesThroughAnOutputPin)
{
    auto* pattern = add<Pattern> ("Pattern", 100.0f, 300.0f);
    auto* synth = project.loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    synth->name = "Synth";
    synth->posX = 400.0f;
    synth->posY = 300.0f;
    // The canvas is given the node as well as the project, because the selection and the width
    // read below go through its component.
    canvas.addNode (synth);
    connect (pattern, synth);
    main.connectToMixer (synth);
    auto* mixer = main.getMixerNode();
    ASSERT_EQ (synth->getOutputs().size(), 1u);
    // connectToMixer picks the channel, so it is read here rather than assumed. It has to be read
    // before grouping, which points this output at the pin instead.
    const int channel = synth->getOutputs().front().targetPort;

    select ({ pattern, synth });
    main.groupSelectedNodes();
    auto* group = groupOf (synth);
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (memberOfType (group, CompositionNode::Type::GroupInput), nullptr);
    auto* pin = memberOfType (group, CompositionNode::Type::GroupOutput);
    ASSERT_NE (pin, nullptr);
    EXPECT_EQ (pin->name, "Group Output");
    const auto width = (float) canvas.findNodeComponentForNode (synth)->getWidth();
    // The pin stands 40 to the right of the synth's box, the rightmost member: a box 180 wide
    // would put it at 400 + 180 + 40 = 620.
    EXPECT_FLOAT_EQ (pin->posX, 400.0f + width + 40.0f);
    EXPECT_FLOAT_EQ (pin->posY, 300.0f);

    // The direct cable is replaced by two that meet at the pin's port 0. The second keeps the
    // mixer channel, so the synth stays on the strip it had, and the mixer still has a single
    // input.
    const auto all = edges();
    EXPECT_EQ (all.count ({ "Synth", "Group Output", 0, 0 }), 1u);
    EXPECT_EQ (all.count ({ "Group Output", "Mixer", 0, channel }), 1u);
    EXPECT_EQ (all.count ({ "Synth", "Mixer", 0, channel }), 0u);
    EXPECT_EQ (mixer->getInputs().size(), 1u);

    main.setSize (1400, 900);
    canvas.enterGroupView (group->id.toString());
    testing::saveShot (testing::snapshotOf (main), "MainComponentGrouping", "group-view-with-pins");
    canvas.exitGroupView();
}

TEST_F (GroupingTest, GroupAndUngroupGiveBackTheSameConnections)
{
    auto* s1 = add<Pattern> ("S1", 0.0f, 0.0f);
    auto* s2 = add<Pattern> ("S2", 0.0f, 200.0f);
    auto* m1 = add<Pattern> ("M1", 300.0f, 0.0f);
    auto* m2 = add<Pattern> ("M2", 300.0f, 200.0f);
    auto* t = add<Pattern> ("T", 600.0f, 100.0f);
    // Uneven port numbers make a swapped or dropped port visible in the comparison. Two cables
    // enter the future group, two leave it and one stays inside.
    connect (s1, m1, 2, 3);
    connect (s2, m2, 0, 1);
    connect (m1, m2);
    connect (m2, t, 1, 4);
    connect (m1, t, 0, 0);
    const auto before = edges();

    select ({ m1, m2 });
    main.groupSelectedNodes();
    auto* group = groupOf (m1);
    ASSERT_NE (group, nullptr);
    auto* in = memberOfType (group, CompositionNode::Type::GroupInput);
    auto* out = memberOfType (group, CompositionNode::Type::GroupOutput);
    ASSERT_NE (in, nullptr);
    ASSERT_NE (out, nullptr);
    // Both members are at x = 300, and the input pin is placed 200 to their left.
    EXPECT_FLOAT_EQ (in->posX, 100.0f);
    const auto grouped = edges();
    // Each crossing cable gets a pin port of its own, which joins its two halves. S1 to M1 with
    // ports 2 and 3 becomes 2 to 0 outside and 0 to 3 inside; S2 takes pin port 1. Four crossing
    // cables give eight edges and the inner one makes nine.
    for (const auto& edge : { Edge { "S1", "Group Input", 2, 0 }, Edge { "Group Input", "M1", 0, 3 }, Edge { "S2", "Group Input", 0, 1 },
                              Edge { "Group Input", "M2", 1, 1 }, Edge { "M1", "M2", 0, 0 }, Edge { "M1", "Group Output", 0, 0 },
                              Edge { "Group Output", "T", 0, 0 }, Edge { "M2", "Group Output", 1, 1 }, Edge { "Group Output", "T", 1, 4 } })
        EXPECT_EQ (grouped.count (edge), 1u) << std::get<0> (edge) << " -> " << std::get<1> (edge);
    EXPECT_EQ (grouped.size(), 9u);

    const auto groupId = group->id;   // the group node is gone once ungrouped
    main.ungroupSelectedNode();
    EXPECT_EQ (main.getStatusText(), "Ungrouped 2 nodes");
    EXPECT_EQ (edges(), before);
    EXPECT_EQ (project.findNodeById (groupId), nullptr);
    EXPECT_TRUE (m1->groupId.isEmpty());
    EXPECT_TRUE (canvas.findNodeComponentForNode (m1)->isVisible());
    EXPECT_EQ (canvas.getSelection().size(), 2u);
    // A leftover pin without cables would not show up in edges(), so the node list itself is
    // searched for input pins.
    for (const auto& node : project.getNodes())
        EXPECT_NE (node->getType(), CompositionNode::Type::GroupInput);
}

TEST_F (GroupingTest, RefusalsAndNames)
{
    auto* a = add<Pattern> ("A");
    auto* b = add<Pattern> ("B");
    auto* c = add<Pattern> ("C");
    auto* d = add<Pattern> ("D");

    // The mixer does not count as a node to group, which leaves only A, one short of the two
    // needed.
    select ({ a, main.getMixerNode() });
    main.groupSelectedNodes();
    EXPECT_EQ (main.getStatusText(), "Select 2+ nodes to group");

    select ({ a });
    main.ungroupSelectedNode();
    EXPECT_EQ (main.getStatusText(), "Select a Group node to ungroup");

    // The cable to the mixer gives the first group an output pin, and that pin's name affects the
    // number of the next group.
    connect (c, main.getMixerNode());
    connect (d, c);
    select ({ c, d });
    main.groupSelectedNodes();
    auto* first = groupOf (c);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->name, "Group 1");

    // A group in the selection is left out of the members; the next group counts the pins too.
    select ({ a, b, first });
    main.groupSelectedNodes();
    EXPECT_EQ (main.getStatusText(), "Grouped 2 nodes");
    auto* second = groupOf (a);
    ASSERT_NE (second, nullptr);
    // "Group 1" and its "Group Output" pin are two names that begin with "Group", so the next
    // number is 3.
    EXPECT_EQ (second->name, "Group 3");
    EXPECT_TRUE (first->groupId.isEmpty());

    // Inside a group view nothing is grouped, so no node is in two member lists.
    auto* e = add<Pattern> ("E");
    auto* f = add<Pattern> ("F");
    canvas.enterGroupView (first->id.toString());
    select ({ e, f });
    const auto count = project.getNodes().size();
    main.groupSelectedNodes();
    EXPECT_EQ (main.getStatusText(), "Leave the group view to group nodes");
    // An unchanged count shows that the refusal came before a group or pin node was made.
    EXPECT_EQ (project.getNodes().size(), count);
    EXPECT_TRUE (e->groupId.isEmpty());
}

TEST_F (GroupingTest, NextGroupAfterAGroupWithBothPinsIsGroupFour)
{
    auto* s = add<Pattern> ("S");
    auto* a = add<Pattern> ("A");
    auto* b = add<Pattern> ("B");
    auto* t = add<Pattern> ("T");
    // The two cables cross the border in opposite directions, so the group gets one pin of each
    // kind and has four children: A, B and both pins.
    connect (s, a);
    connect (b, t);
    select ({ a, b });
    main.groupSelectedNodes();
    auto* group = groupOf (a);
    ASSERT_NE (group, nullptr);
    ASSERT_EQ (group->childIds.size(), 4);
    // "Group 1", "Group Input" and "Group Output" all begin with "Group".
    select ({ s, t });
    main.groupSelectedNodes();
    EXPECT_EQ (groupOf (s)->name, "Group 4");
}
} // namespace zarpo
