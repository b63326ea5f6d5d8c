/*
 * Checks the Link audio input node's signal types and how its peer, channel and gain are saved and
 * read. One state goes through XML into a newly created node and must save again as an equal tree;
 * a bare tree must put a changed node back to its defaults.
 */
#include "composition/LinkAudioInputNode.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::LinkAudioInputNode;

namespace
{
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (*tree.createXml());
}
} // namespace

TEST (LinkAudioInputNode, SavesPeerAndChannelOnlyWhenSet)
{
    LinkAudioInputNode node;
    EXPECT_EQ (node.name, "Link Audio Input");
    EXPECT_EQ (node.getInputSignalType(), CompositionNode::SignalType::Audio);
    EXPECT_EQ (node.getOutputSignalType(), CompositionNode::SignalType::Audio);
    auto tree = node.getState();
    // Empty strings are left out of the tree, so a missing property means "not set".
    EXPECT_FALSE (tree.hasProperty ("linkPeer"));
    EXPECT_FALSE (tree.hasProperty ("linkChannel"));

    node.linkPeer = "Laptop";
    node.linkChannel = "Drums";
    node.gainDb = -6.0f;
    tree = node.getState();
    const auto built = CompositionNode::createFromState (throughXml (tree));
    auto* loaded = dynamic_cast<LinkAudioInputNode*> (built.get());
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->linkPeer, "Laptop");
    EXPECT_EQ (loaded->linkChannel, "Drums");
    EXPECT_FLOAT_EQ (loaded->gainDb, -6.0f);
    EXPECT_TRUE (loaded->getState().isEquivalentTo (tree));

    LinkAudioInputNode cleared;
    // Set beforehand so that reading a tree without the property has something to clear.
    cleared.linkPeer = "old";
    cleared.setState (juce::ValueTree ("CompositionNode"));
    EXPECT_TRUE (cleared.linkPeer.isEmpty());
    EXPECT_FLOAT_EQ (cleared.gainDb, 0.0f);
}
