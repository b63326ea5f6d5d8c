/*
 * Checks how an audio input node is saved and loaded: which properties its tree holds, that a trip
 * through XML and the factory gives an equivalent node, and that a loaded gain keeps its stored
 * value until the setter clamps it.
 */
#include "composition/AudioInputNode.h"

#include <gtest/gtest.h>

using zarpo::AudioInputNode;
using zarpo::CompositionNode;

namespace
{
// XML holds attributes as text, so the loader meets strings here instead of the typed values that
// getState stored.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (*tree.createXml());
}
} // namespace

TEST (AudioInputNode, SavedTreeWritesTheDeviceOnlyWhenNamedAndKeepsValuesAsStored)
{
    AudioInputNode node;
    EXPECT_EQ (node.name, "Audio Input");
    EXPECT_EQ (node.getInputSignalType(), CompositionNode::SignalType::Audio);
    EXPECT_EQ (node.getOutputSignalType(), CompositionNode::SignalType::Audio);
    auto tree = node.getState();
    EXPECT_FALSE (tree.hasProperty ("inputDevice"));
    EXPECT_TRUE (tree.hasProperty ("gainDb"));
    EXPECT_TRUE (tree.hasProperty ("monoInput"));
    EXPECT_FALSE (tree.hasProperty ("nodeType"));

    node.inputDevice = "USB Interface";            // as the project's wiring writes it back
    node.monoInput = true;
    node.setGainDb (-12.0f);
    tree = node.getState();
    EXPECT_EQ (tree["inputDevice"].toString(), "USB Interface");

    // The factory returns the base type, so the cast shows that the right class was built.
    const auto built = CompositionNode::createFromState (throughXml (tree));
    auto* loaded = dynamic_cast<AudioInputNode*> (built.get());
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->getState().isEquivalentTo (tree));
    EXPECT_EQ (loaded->track, nullptr);

    juce::ValueTree loud ("CompositionNode");
    loud.setProperty ("type", 19, nullptr);
    loud.setProperty ("gainDb", 20.0, nullptr);
    loud.setProperty ("monoInput", "junk", nullptr);
    AudioInputNode restored;
    // The tree has no "inputDevice", which must load as an empty name.
    restored.setState (loud);
    EXPECT_FLOAT_EQ (restored.gainDb, 20.0f);      // no clamp until the next setGainDb
    EXPECT_TRUE (restored.inputDevice.isEmpty());
    // Passing the loaded 20 dB through the setter brings it down to the upper limit of 6 dB.
    restored.setGainDb (restored.gainDb);
    EXPECT_FLOAT_EQ (restored.gainDb, 6.0f);
}
