#include "composition/AudioInputNode.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using zarpo::AudioInputNode;
using zarpo::CompositionNode;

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

TEST (AudioInputNode, GainIsClampedAndReachesTheTrackVolumeOnceWired)
{
    OneTrack t;
    ASSERT_NE (t.track, nullptr);
    ASSERT_NE (t.track->getVolumePlugin(), nullptr);

    struct Case { float requested, stored; };
    const Case cases[] = { { -80.0f, -60.0f }, { 12.0f, 6.0f }, { -3.5f, -3.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        AudioInputNode audio;
        audio.setGainDb (c.requested);             // not wired: only stored
        EXPECT_FLOAT_EQ (audio.gainDb, c.stored);

        audio.track = t.track;
        audio.setGainDb (c.requested);
        EXPECT_NEAR (t.track->getVolumePlugin()->getVolumeDb(), c.stored, 0.01);
    }
}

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
    restored.setState (loud);
    EXPECT_FLOAT_EQ (restored.gainDb, 20.0f);      // no clamp until the next setGainDb
    EXPECT_TRUE (restored.inputDevice.isEmpty());
    restored.setGainDb (restored.gainDb);
    EXPECT_FLOAT_EQ (restored.gainDb, 6.0f);
}
