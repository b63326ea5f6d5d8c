/*
 * Checks the group node's child id list and what the group, group input and group output nodes
 * have in common. Most tests save a node to a tree, pass it through XML and read it back, either
 * into an existing node with setState or into a new one with createFromState. Adding and reading
 * treat duplicates differently, and reading replaces the whole list, so the tests change the tree
 * or the XML by hand to reach states that addChild does not produce.
 */
#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::GroupNode;

namespace
{
// Needs a valid tree, because createXml returns null for an invalid one and the result is
// dereferenced at once.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (*tree.createXml());
}
} // namespace

TEST (GroupNode, ChildListKeepsOneEntryPerAddAndRemovesEveryCopy)
{
    GroupNode group;
    group.addChild ("a");
    group.addChild ("b");
    group.addChild ("a");
    // The second "a" was ignored, and the first kept its place.
    EXPECT_EQ (group.childIds, juce::StringArray ("a", "b"));
    // Ids are compared with case, so "A" is not "a".
    EXPECT_FALSE (group.hasChild ("A"));

    juce::ValueTree tree = group.getState();
    auto children = tree.getChildWithName ("Children");
    // addChild refuses a second "a", so the duplicate is put straight into the tree. The children
    // handle shares its data with tree, so appending to it changes what is loaded below.
    juce::ValueTree extra ("Child");
    extra.setProperty ("id", "a", nullptr);
    children.appendChild (extra, nullptr);

    GroupNode loaded;
    loaded.setState (throughXml (tree));
    EXPECT_EQ (loaded.childIds, juce::StringArray ("a", "b", "a"));   // reading keeps duplicates
    loaded.removeChild ("a");
    EXPECT_EQ (loaded.childIds, juce::StringArray ("b"));
    // Removing an id that is not in the list changes nothing.
    loaded.removeChild ("zzz");
    EXPECT_EQ (loaded.childIds.size(), 1);
}

TEST (GroupNode, SavedTreeAlwaysHoldsChildrenAndRoundTrips)
{
    GroupNode empty;
    const auto emptyTree = empty.getState();
    const auto children = emptyTree.getChildWithName ("Children");
    ASSERT_TRUE (children.isValid());
    EXPECT_EQ (children.getNumChildren(), 0);
    EXPECT_FALSE (emptyTree.hasProperty ("nodeType"));

    GroupNode group;
    // Starts with an id that the tree lacks, so an empty Children element must clear the list and
    // not merely add nothing to it.
    group.childIds.add ("stale");
    group.setState (throughXml (emptyTree));
    EXPECT_TRUE (group.childIds.isEmpty());

    GroupNode full;
    full.addChild (juce::Uuid().toString());
    full.addChild (juce::Uuid().toString());
    const auto tree = full.getState();
    EXPECT_EQ (tree.getChildWithName ("Children").getChild (1)["id"].toString(), full.childIds[1]);

    const auto built = CompositionNode::createFromState (throughXml (tree));
    auto* loaded = dynamic_cast<GroupNode*> (built.get());
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->childIds, full.childIds);
    // The comparison covers properties and children at all depths, so a second save must give the
    // same tree as the first.
    EXPECT_TRUE (loaded->getState().isEquivalentTo (tree));
}

TEST (GroupNode, DamagedChildrenSkipEmptyIdsAndMissingChildrenMeansNone)
{
    struct Case { const char* name; const char* xml; juce::StringArray expected; };
    // The type number 12 stands for the group. A child with an empty id or none is skipped, and
    // the tag name of a child is not looked at.
    const Case cases[] = {
        { "empty id skipped", "<CompositionNode type=\"12\"><Children><Child id=\"\"/><Child id=\"x\"/><Child/></Children></CompositionNode>", { "x" } },
        { "any tag is read", "<CompositionNode type=\"12\"><Children><Other id=\"y\"/></Children></CompositionNode>", { "y" } },
        { "no Children", "<CompositionNode type=\"12\"/>", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GroupNode group;
        // The old id must be gone in all the cases, including the one without a Children element.
        group.addChild ("old");
        group.setState (juce::ValueTree::fromXml (*juce::parseXML (c.xml)));
        EXPECT_EQ (group.childIds, c.expected);
    }
}

TEST (GroupNode, AllThreeGroupKindsCarryMidiWithOneStateAndNoActivity)
{
    GroupNode group;
    zarpo::GroupInputNode input;
    zarpo::GroupOutputNode output;
    // The node pointers are borrowed from the three locals above, which outlive the table.
    struct Case { CompositionNode* node; const char* name; CompositionNode::Type type; };
    const Case cases[] = {
        { &group, "Group", CompositionNode::Type::Group },
        { &input, "Group Input", CompositionNode::Type::GroupInput },
        { &output, "Group Output", CompositionNode::Type::GroupOutput },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.node->name, c.name);
        EXPECT_EQ (c.node->getType(), c.type);
        EXPECT_EQ (c.node->getInputSignalType(), CompositionNode::SignalType::Midi);
        EXPECT_EQ (c.node->getOutputSignalType(), CompositionNode::SignalType::Midi);
        EXPECT_EQ (c.node->getNumStates(), 1);
        EXPECT_FALSE (c.node->acceptsControlInput());
        // Processing and resetting must both leave the counter at zero.
        c.node->process (1.0);
        c.node->reset();
        EXPECT_EQ (c.node->getActivityCounter(), 0);

        const auto built = CompositionNode::createFromState (throughXml (c.node->getState()));
        ASSERT_NE (built, nullptr);
        EXPECT_EQ (built->getType(), c.type);
        // The id has to survive as well as the type, since groups refer to their children by id.
        EXPECT_EQ (built->id, c.node->id);
    }
}
