#include "composition/LinkAudioInputNode.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::LinkAudioInputNode;

namespace
{
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** One engine track with its default volume stage, without any device. */
struct OneTrack
{
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::engine::Edit> edit = zarpo::engine::Edit::createEmpty (engine, {});
    zarpo::engine::AudioTrack* track = edit->insertNewAudioTrack();
};

juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (*tree.createXml());
}
} // namespace

TEST (LinkAudioInputNode, GainIsClampedAndReachesTheTrackVolumeOnceWired)
{
    OneTrack t;
    ASSERT_NE (t.track, nullptr);
    ASSERT_NE (t.track->getVolumePlugin(), nullptr);

    struct Case { float requested, stored; };
    const Case cases[] = { { -80.0f, -60.0f }, { 12.0f, 6.0f }, { -3.5f, -3.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        LinkAudioInputNode link;
        link.setGainDb (c.requested);             // not wired: only stored
        EXPECT_FLOAT_EQ (link.gainDb, c.stored);

        link.track = t.track;
        link.setGainDb (c.requested);
        EXPECT_NEAR (t.track->getVolumePlugin()->getVolumeDb(), c.stored, 0.01);
    }
}

TEST (LinkAudioInputNode, SavesPeerAndChannelOnlyWhenSet)
{
    LinkAudioInputNode node;
    EXPECT_EQ (node.name, "Link Audio Input");
    EXPECT_EQ (node.getInputSignalType(), CompositionNode::SignalType::Audio);
    EXPECT_EQ (node.getOutputSignalType(), CompositionNode::SignalType::Audio);
    auto tree = node.getState();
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
    cleared.linkPeer = "old";
    cleared.setState (juce::ValueTree ("CompositionNode"));
    EXPECT_TRUE (cleared.linkPeer.isEmpty());
    EXPECT_FLOAT_EQ (cleared.gainDb, 0.0f);
}
