#include "ui/MainComponent.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::MainComponent;
using zarpo::MixerNode;
using zarpo::NodeConnection;
using zarpo::PluginNode;

namespace
{
/** A main window with its start-up Mixer and helpers to add bare nodes to project and canvas. */
class MainComponentNodesTest : public ::testing::Test
{
protected:
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    zarpo::ZarpoProject& project = *main.getProject();

    MixerNode& mixer()
    {
        auto* m = dynamic_cast<MixerNode*> (main.getMixerNode());
        EXPECT_NE (m, nullptr);
        return *m;
    }

    template <typename Node>
    Node* add (const juce::String& name)
    {
        auto node = std::make_unique<Node>();
        node->name = name;
        auto* raw = node.get();
        main.getCanvas()->addNode (raw);
        project.addNode (std::move (node));
        return raw;
    }

    /** A plug-in node without plug-in or track: enough for the Mixer's port bookkeeping. */
    PluginNode* bare (int i) { return add<PluginNode> ("Synth " + juce::String (i)); }

    static int channelOf (const CompositionNode& node, const CompositionNode& target)
    {
        for (const auto& c : node.getOutputs())
            if (c.targetId == target.id)
                return c.targetPort;
        return -1;
    }

    std::vector<int> mixerInputPorts()
    {
        std::vector<int> ports;
        for (const auto& c : mixer().getInputs())
            ports.push_back (c.targetPort);
        return ports;
    }

    static void link (CompositionNode& source, CompositionNode& target, int targetPort = 0)
    {
        const NodeConnection c { source.id, target.id, 0, targetPort };
        source.addOutput (c);
        target.addInput (c);
    }
};
} // namespace

TEST_F (MainComponentNodesTest, EnsureMixerNodeMakesOneMixerAndTheWindowFindsItAgainAfterAnUndo)
{
    const auto mixersInProject = [this]
    {
        std::vector<CompositionNode*> found;
        for (const auto& node : project.getNodes())
            if (node->getType() == CompositionNode::Type::Mixer)
                found.push_back (node.get());
        return found;
    };
    main.ensureMixerNode();
    main.ensureMixerNode();
    auto mixers = mixersInProject();
    ASSERT_EQ (mixers.size(), 1u);
    EXPECT_EQ (main.getMixerNode(), mixers.front());
    EXPECT_EQ (mixers.front()->name, "Mixer");
    EXPECT_FLOAT_EQ (mixers.front()->posX, 1100.0f);
    EXPECT_FLOAT_EQ (mixers.front()->posY, 250.0f);
    EXPECT_EQ (mixer().getChannelCount(), 8);
    EXPECT_NE (main.getCanvas()->findNodeComponentForNode (mixers.front()), nullptr);

    // An undo rebuilds every node: the window must not keep the Mixer that was deleted.
    bare (1);
    main.pushUndoSnapshot();
    main.performUndo();
    mixers = mixersInProject();
    ASSERT_EQ (mixers.size(), 1u);
    EXPECT_EQ (main.getMixerNode(), mixers.front());
    main.ensureMixerNode();
    EXPECT_EQ (mixersInProject().size(), 1u);
}

TEST_F (MainComponentNodesTest, ChannelsFillFromTheLowestAndAFullMixerGrowsOnceToSixteen)
{
    // A bus return on port 8 of the 8-channel Mixer must never become channel 8.
    auto* busSource = add<PluginNode> ("Return Source");
    link (*busSource, mixer(), 8);

    std::vector<PluginNode*> synths;
    for (int i = 0; i < 9; ++i)
    {
        synths.push_back (bare (i));
        main.connectToMixer (synths.back());
    }
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (channelOf (*synths[(size_t) i], mixer()), i);
    }
    EXPECT_EQ (mixer().getChannelCount(), 16);
    EXPECT_EQ (channelOf (*busSource, mixer()), 16);
    EXPECT_EQ (main.getCanvas()->getCables().size(), 9u);

    for (int i = 9; i < 16; ++i)
        main.connectToMixer (bare (i));
    const auto before = mixerInputPorts();
    auto* seventeenth = bare (16);
    main.connectToMixer (seventeenth);
    EXPECT_TRUE (seventeenth->getOutputs().empty());
    EXPECT_EQ (mixerInputPorts(), before);
    EXPECT_EQ (mixer().getChannelCount(), 16);
}

TEST_F (MainComponentNodesTest, AFreedChannelIsTakenAgain)
{
    std::vector<PluginNode*> synths;
    for (int i = 0; i < 4; ++i)
    {
        synths.push_back (bare (i));
        main.connectToMixer (synths.back());
    }
    synths[2]->removeOutput (mixer().id);
    mixer().removeInput (synths[2]->id);

    auto* next = bare (4);
    main.connectToMixer (next);
    EXPECT_EQ (channelOf (*next, mixer()), 2);
    EXPECT_EQ (mixer().getChannelCount(), 8);
}

TEST_F (MainComponentNodesTest, TheChannelSlotTakesTheMixerChannelsLevelPanAndMute)
{
    mixer().setChannelVolume (0, -6.0f);
    mixer().setChannelPan (0, -0.5f);
    mixer().setChannelMute (0, true);

    auto* synth = project.loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (synth->track, nullptr);
    synth->track->setMute (true);
    main.connectToMixer (synth);

    EXPECT_FALSE (synth->track->isMuted());
    auto* channel = project.findMixerChannelPlugin (synth);
    ASSERT_NE (channel, nullptr);
    const auto& slot = channel->slots[0];
    EXPECT_NEAR ((float) slot.gain, 0.501f, 0.001f);
    EXPECT_FLOAT_EQ ((float) slot.pan, -0.5f);
    EXPECT_TRUE ((bool) slot.muted);
    EXPECT_EQ (channelOf (*synth, mixer()), 0);
}

TEST_F (MainComponentNodesTest, AnEffectUnmutesOnlyThePlugInNodesThatFeedItDirectly)
{
    // Synth -> First Effect -> Last Effect, then the last effect goes to the Mixer.
    auto* synth = project.loadInternalPluginAsNode ("pravino");
    auto* first = project.loadInternalEffectAsNode ("delay");
    auto* last = project.loadInternalEffectAsNode ("reverb");
    ASSERT_TRUE (synth != nullptr && first != nullptr && last != nullptr);
    ASSERT_TRUE (synth->track != nullptr && first->track != nullptr && last->track != nullptr);
    link (*synth, *first);
    link (*first, *last);
    for (auto* node : { synth, first, last })
        node->track->setMute (true);

    main.connectToMixer (last);
    EXPECT_FALSE (last->track->isMuted());
    EXPECT_FALSE (first->track->isMuted());
    EXPECT_TRUE (synth->track->isMuted());
}

TEST_F (MainComponentNodesTest, InsideAGroupViewANewNodeJoinsTheGroupAndGoesToItsOutputPin)
{
    auto* group = add<zarpo::GroupNode> ("Group 1");
    auto* pin = add<zarpo::GroupOutputNode> ("Group Output");
    pin->groupId = group->id.toString();
    main.getCanvas()->enterGroupView (group->id.toString());

    auto* synth = bare (1);
    main.assignGroupIfNeeded (synth);
    main.connectToMixer (synth);
    EXPECT_EQ (synth->groupId, group->id.toString());
    EXPECT_TRUE (group->childIds.contains (synth->id.toString()));
    EXPECT_EQ (channelOf (*synth, *pin), 0);
    EXPECT_TRUE (mixer().getInputs().empty());

    auto* second = bare (2);
    main.connectToMixer (second);
    EXPECT_EQ (channelOf (*second, *pin), 1);
}

TEST_F (MainComponentNodesTest, ConnectNodeToPluginRefusesAnEdgeThatWouldCloseANoteLoop)
{
    auto* pattern = add<zarpo::Pattern> ("Pattern 1");
    // Two MIDI effects pass notes on, so b -> a would send a's notes round for ever.
    auto* a = bare (1);
    auto* b = bare (2);
    a->isMidiEffect = b->isMidiEffect = true;
    EXPECT_TRUE (main.connectNodeToPlugin (pattern, a));
    EXPECT_TRUE (main.connectNodeToPlugin (a, b));
    EXPECT_EQ (channelOf (*pattern, *a), 0);
    EXPECT_EQ (main.getCanvas()->getCables().size(), 2u);

    EXPECT_FALSE (main.connectNodeToPlugin (b, a));
    EXPECT_TRUE (b->getOutputs().empty());
    EXPECT_EQ (main.getCanvas()->getCables().size(), 2u);
    EXPECT_FALSE (main.connectNodeToPlugin (nullptr, a));
}
