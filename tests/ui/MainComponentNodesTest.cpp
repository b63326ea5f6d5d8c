/*
 * Exercises how the main component creates nodes, wires them to the Mixer, to plug-ins or to a
 * group's output pin, and keeps project and canvas in step. Tests put bare nodes into both, call
 * the component, then read the connections stored on the nodes, the cables on the canvas, the
 * status text and the undo history. Connections are kept at both ends, so helpers and tests that
 * edit them directly must change source and target together. Nodes belong to the project; the raw
 * pointers held by tests go stale once an undo rebuilds them.
 */
#include "ui/MainComponent.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/AudioInputNode.h"
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/LiveCode.h"
#include "composition/MidiInputNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/WaveClipLibrary.h"
#include "composition/Waveform.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/MarkovChain.h"
#include "composition/transformers/TransposeTransformer.h"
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
    // Must stay below the main component, because its initialiser dereferences the project that
    // the component returns.
    zarpo::ZarpoProject& project = *main.getProject();

    // Asks the window on each call and stores nothing, so it follows the Mixer when an undo
    // replaces that node.
    MixerNode& mixer()
    {
        auto* m = dynamic_cast<MixerNode*> (main.getMixerNode());
        EXPECT_NE (m, nullptr);
        return *m;
    }

    template <typename Node>
    Node* add (const juce::String& name)
    {
        // The raw pointer is taken before the move, which empties the unique pointer. The project
        // then owns the node, and the returned pointer is only borrowed.
        auto node = std::make_unique<Node>();
        node->name = name;
        auto* raw = node.get();
        main.getCanvas()->addNode (raw);
        project.addNode (std::move (node));
        return raw;
    }

    /** A plug-in node without plug-in or track: enough for the Mixer's port bookkeeping. */
    PluginNode* bare (int i) { return add<PluginNode> ("Synth " + juce::String (i)); }

    // Gives the target port of the first connection to the target, which for the Mixer is the
    // zero-based channel. It returns -1 when the two are not connected, so a missing link can't
    // pass for channel 0.
    static int channelOf (const CompositionNode& node, const CompositionNode& target)
    {
        for (const auto& c : node.getOutputs())
            if (c.targetId == target.id)
                return c.targetPort;
        return -1;
    }

    // Keeps the order of the Mixer's input list, so comparing two results also reveals a
    // reordering.
    std::vector<int> mixerInputPorts()
    {
        std::vector<int> ports;
        for (const auto& c : mixer().getInputs())
            ports.push_back (c.targetPort);
        return ports;
    }

    // Writes the same connection into the output list of the source and the input list of the
    // target. It goes round the main component, so no cable is drawn for it.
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
    // Collects afresh from the project on each call, because pointers gathered before an undo no
    // longer refer to live nodes.
    const auto mixersInProject = [this]
    {
        std::vector<CompositionNode*> found;
        for (const auto& node : project.getNodes())
            if (node->getType() == CompositionNode::Type::Mixer)
                found.push_back (node.get());
        return found;
    };
    // The second call has to find the Mixer that already exists; a search that failed would leave
    // two in the project.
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
    // The snapshot gives the undo a state to restore, and that state includes the Mixer.
    main.pushUndoSnapshot();
    main.performUndo();
    // The old list must be refreshed before anything is read through it, as its pointers date from
    // before the rebuild.
    mixers = mixersInProject();
    ASSERT_EQ (mixers.size(), 1u);
    EXPECT_EQ (main.getMixerNode(), mixers.front());
    // Had the window lost track of the rebuilt Mixer, this call would add a second one.
    main.ensureMixerNode();
    EXPECT_EQ (mixersInProject().size(), 1u);
}

TEST_F (MainComponentNodesTest, ChannelsFillFromTheLowestAndAFullMixerGrowsOnceToSixteen)
{
    // A bus return on port 8 of the 8-channel Mixer must never become channel 8.
    auto* busSource = add<PluginNode> ("Return Source");
    // Channels of the 8-channel Mixer use ports 0 to 7, so 8 is the first port beyond them.
    // Linking directly puts the return there without asking for a free channel.
    link (*busSource, mixer(), 8);

    std::vector<PluginNode*> synths;
    // Synths 0 to 7 fill the eight channels. The ninth, index 8, finds none free and makes the
    // Mixer grow to sixteen.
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
    // Growth moves the bus return up by the eight added channels, from port 8 to port 16. Without
    // that shift it would share port 8 with the ninth synth.
    EXPECT_EQ (channelOf (*busSource, mixer()), 16);
    // One cable for each synth; the bus return has none because it was linked without the canvas.
    EXPECT_EQ (main.getCanvas()->getCables().size(), 9u);

    // Indexes 9 to 15 take the seven channels that are left, which makes sixteen in use.
    for (int i = 9; i < 16; ++i)
        main.connectToMixer (bare (i));
    // Recorded while the Mixer is full. The seventeenth synth must be turned away without a
    // half-made link: no output on the synth, no change in the Mixer's ports and no further
    // growth.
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
    // Both ends are removed, since the node and the Mixer each hold their own copy of the
    // connection.
    synths[2]->removeOutput (mixer().id);
    mixer().removeInput (synths[2]->id);

    auto* next = bare (4);
    main.connectToMixer (next);
    // Channels 0, 1 and 3 are still taken, so the lowest free one is 2. Counting the inputs would
    // give 3, which is in use, and appending after the last would give 4.
    EXPECT_EQ (channelOf (*next, mixer()), 2);
    EXPECT_EQ (mixer().getChannelCount(), 8);
}

TEST_F (MainComponentNodesTest, TheChannelSlotTakesTheMixerChannelsLevelPanAndMute)
{
    // Set before the synth is connected, because the test is about connecting carrying existing
    // Mixer settings into the new slot.
    mixer().setChannelVolume (0, -6.0f);
    mixer().setChannelPan (0, -0.5f);
    mixer().setChannelMute (0, true);

    // Unlike a bare node, this one comes with a track, which the mute check and the channel
    // plug-in lookup need.
    auto* synth = project.loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (synth->track, nullptr);
    // Muted first so that the later check proves that connecting unmutes the track. The Mixer's
    // mute must end up in the slot and not on the track.
    synth->track->setMute (true);
    main.connectToMixer (synth);

    EXPECT_FALSE (synth->track->isMuted());
    auto* channel = project.findMixerChannelPlugin (synth);
    ASSERT_NE (channel, nullptr);
    const auto& slot = channel->slots[0];
    // The Mixer node holds decibels and the slot a linear gain: -6 dB is 10^(-6/20), about 0.501.
    EXPECT_NEAR ((float) slot.gain, 0.501f, 0.001f);
    EXPECT_FLOAT_EQ ((float) slot.pan, -0.5f);
    EXPECT_TRUE ((bool) slot.muted);
    EXPECT_EQ (channelOf (*synth, mixer()), 0);
}

// The unmuting reaches the connected node and its direct source, and goes no further up the chain.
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
    // All three start muted, so each result below comes from the one connect call.
    for (auto* node : { synth, first, last })
        node->track->setMute (true);

    main.connectToMixer (last);
    EXPECT_FALSE (last->track->isMuted());
    EXPECT_FALSE (first->track->isMuted());
    // The synth is two steps away from the connected effect, so its track stays muted.
    EXPECT_TRUE (synth->track->isMuted());
}

TEST_F (MainComponentNodesTest, InsideAGroupViewANewNodeJoinsTheGroupAndGoesToItsOutputPin)
{
    auto* group = add<zarpo::GroupNode> ("Group 1");
    auto* pin = add<zarpo::GroupOutputNode> ("Group Output");
    // The group id on the pin is what ties it to the group; nothing else in this setup links the
    // two.
    pin->groupId = group->id.toString();
    // The view has to be open before the synth is handled, as both group membership and the
    // destination depend on it.
    main.getCanvas()->enterGroupView (group->id.toString());

    auto* synth = bare (1);
    main.assignGroupIfNeeded (synth);
    main.connectToMixer (synth);
    // Membership is recorded twice, as the group id on the node and as the node id in the group's
    // child list, and the two must agree.
    EXPECT_EQ (synth->groupId, group->id.toString());
    EXPECT_TRUE (group->childIds.contains (synth->id.toString()));
    EXPECT_EQ (channelOf (*synth, *pin), 0);
    EXPECT_TRUE (mixer().getInputs().empty());

    // This node is never assigned to the group, yet it takes the pin's next port. The open view
    // picks the destination, not the node's own group id.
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
    // The flag matters to the loop check: a chain through nodes that pass notes on is what makes
    // the edge back a loop.
    a->isMidiEffect = b->isMidiEffect = true;
    EXPECT_TRUE (main.connectNodeToPlugin (pattern, a));
    EXPECT_TRUE (main.connectNodeToPlugin (a, b));
    EXPECT_EQ (channelOf (*pattern, *a), 0);
    EXPECT_EQ (main.getCanvas()->getCables().size(), 2u);

    // The path a -> b already exists, so b -> a would close it. The refusal must leave nothing
    // behind, hence the checks for an empty output list and an unchanged cable count.
    EXPECT_FALSE (main.connectNodeToPlugin (b, a));
    EXPECT_TRUE (b->getOutputs().empty());
    EXPECT_EQ (main.getCanvas()->getCables().size(), 2u);
    // A null source is refused with false, so callers may pass the result of a failed lookup as
    // the source.
    EXPECT_FALSE (main.connectNodeToPlugin (nullptr, a));
}

namespace
{
// Each instantiation has the same signature, so a type test can be stored as a plain function
// pointer in the case table. A null node gives false.
template <typename Node>
bool isA (const CompositionNode* node)
{
    return dynamic_cast<const Node*> (node) != nullptr;
}
} // namespace

TEST_F (MainComponentNodesTest, EachModuleCreatorAddsANumberedNodeOfItsKindWithItsStatus)
{
    struct Case
    {
        // Points to a member function without arguments or result, so one loop can call each
        // creator on the same component.
        void (MainComponent::*create)();
        bool (*isKind) (const CompositionNode*);
        const char* name;
        const char* status;
    };
    const Case cases[] = {
        { &MainComponent::addPattern, isA<zarpo::Pattern>, "Pattern 3", "Added Pattern" },
        { &MainComponent::addGenerator, isA<zarpo::Generator>, "Generator 1", "Added Generator" },
        { &MainComponent::addRhythm, isA<zarpo::Rhythm>, "Rhythm 1", "Added Rhythm" },
        { &MainComponent::addSequencer, isA<zarpo::Sequencer>, "Sequencer 1", "Added Sequencer" },
        { &MainComponent::addLiveCode, isA<zarpo::LiveCode>, "LiveCode 1", "Added LiveCode" },
        { &MainComponent::addWaveform, isA<zarpo::Waveform>, "Waveform 1", "Added Waveform" },
        { &MainComponent::addSlicer, isA<zarpo::Slicer>, "Slicer 1", "Added Slicer" },
        { &MainComponent::addGranular, isA<zarpo::Granular>, "Granular 1", "Added Granular" },
        { &MainComponent::addMidiOutput, isA<zarpo::MidiOutputNode>, "MIDI Output 1", "Added MIDI Output" },
        { &MainComponent::addMidiInput, isA<zarpo::MidiInputNode>, "MIDI Input 1", "Added MIDI Input" },
        { &MainComponent::addAudioInput, isA<zarpo::AudioInputNode>, "Audio Input 1", "Added Audio Input" },
        { &MainComponent::addLinkAudioInput, isA<zarpo::LinkAudioInputNode>, "Link Audio In 1",
          "Added Link Audio Input (enable Link Audio mode to receive)" },
        { &MainComponent::addOscInput, isA<zarpo::OscInputNode>, "OSC Input 1", "Added OSC Input" },
        { &MainComponent::addOscOutput, isA<zarpo::OscOutputNode>, "OSC Output 1", "Added OSC Output" },
    };
    // The new pattern is named after the two already there, not after its clip.
    add<zarpo::Pattern> ("Pattern 1");
    // Added before the loop, so they affect neither the snapshot count nor the node count taken
    // for each case. They make the first creator's pattern number 3.
    add<zarpo::Pattern> ("Pattern 2");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Read again for each case, because the nodes and snapshots of earlier cases stay in the
        // same project.
        const auto snapshots = main.getUndoHistory().getNumSnapshots();
        const auto nodes = project.getNodes().size();
        (main.*c.create)();
        // Fatal on purpose: if nothing was added, the last node would be an older one and the
        // checks below would examine the wrong node.
        ASSERT_EQ (project.getNodes().size(), nodes + 1);
        const auto* node = project.getNodes().back().get();
        EXPECT_TRUE (c.isKind (node));
        EXPECT_EQ (node->name, c.name);
        EXPECT_EQ (main.getStatusText(), c.status);
        // One creation is one undo step. A second snapshot would make the user undo twice for a
        // single module.
        EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), snapshots + 1);
        EXPECT_NE (main.getCanvas()->findNodeComponentForNode (node), nullptr);
        // These creators leave the node unconnected, even though the Mixer is there to receive it.
        EXPECT_TRUE (node->getOutputs().empty() && node->getInputs().empty());
    }
}

TEST_F (MainComponentNodesTest, AudioModulesCarryALibraryClipAndTheOscInputIsAttached)
{
    main.addSlicer();
    auto* slicer = dynamic_cast<zarpo::Slicer*> (project.getNodes().back().get());
    main.addGranular();
    auto* granular = dynamic_cast<zarpo::Granular*> (project.getNodes().back().get());
    main.addOscInput();
    auto* osc = dynamic_cast<zarpo::OscInputNode*> (project.getNodes().back().get());
    ASSERT_TRUE (slicer != nullptr && granular != nullptr && osc != nullptr);

    // Membership in the library is checked instead of a particular clip, so the choice of default
    // clip may change without breaking the test.
    juce::StringArray ids;
    for (const auto& clip : zarpo::WaveClipLibrary::getClips())
        ids.add (clip.id);
    ASSERT_FALSE (ids.isEmpty());
    EXPECT_TRUE (ids.contains (slicer->presetWaveId));
    EXPECT_TRUE (ids.contains (granular->presetWaveId));
    // The input has to share the project's service object, not merely have one of its own.
    EXPECT_EQ (osc->getService(), project.getOscService());
    EXPECT_TRUE (osc->onOscNote != nullptr);
}

TEST_F (MainComponentNodesTest, TheOscNoteRouteHandsTheNoteToWhatTheInputFeeds)
{
    main.addOscInput();
    auto* osc = dynamic_cast<zarpo::OscInputNode*> (project.getNodes().back().get());
    main.addTransformer<zarpo::TransposeTransformer>();
    auto* transpose = project.getNodes().back().get();
    // The null check comes first and short-circuits, so a failed cast never reaches the connect
    // call. Connecting through the project sets up the route the note will take.
    ASSERT_TRUE (osc != nullptr && project.connectNodes (osc, transpose));

    const auto before = transpose->getActivityCounter();
    // The callback is invoked directly, in place of an incoming message. The note-on and its
    // note-off together must raise the counter by exactly one.
    osc->onOscNote (*osc, 64, 0.5f, true);
    osc->onOscNote (*osc, 64, 0.0f, false);
    EXPECT_EQ (transpose->getActivityCounter(), before + 1);
}

TEST_F (MainComponentNodesTest, ANewGeneratorFollowsTheMasterKeyOnlyWhileItIsOn)
{
    // A copy, not a reference, because the generator it is read from is a temporary that is gone
    // after this statement.
    const zarpo::ScaleRule defaults = zarpo::Generator().getActiveGeneratorState().scaleRule;
    struct Case
    {
        const char* label;
        bool keyOn;
        juce::String scale;
        int root;
    };
    // Key 2 is D counted from C, and the expected root is 60 + 2 = 62. The second case runs after
    // the first on the same project, so it also shows that clearing the key stops it from
    // affecting new generators.
    const Case cases[] = {
        { "D Dorian", true, "Dorian", 62 },
        { "key off", false, defaults.scaleName, defaults.rootNote },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        if (c.keyOn)
            project.setMasterKey (2, "Dorian");
        else
            project.clearMasterKey();
        main.addGenerator();
        auto* generator = dynamic_cast<zarpo::Generator*> (project.getNodes().back().get());
        ASSERT_NE (generator, nullptr);
        const auto& rule = generator->getActiveGeneratorState().scaleRule;
        EXPECT_EQ (rule.scaleName, c.scale);
        EXPECT_EQ (rule.rootNote, c.root);
        // Range and base octave are the same in both cases, and the weights stay at their
        // defaults: the master key changes only the scale name and the root among the values
        // checked here.
        EXPECT_EQ (rule.octaveRange, 2);
        EXPECT_EQ (rule.baseOctave, 4);
        EXPECT_EQ (rule.degreeWeights, defaults.degreeWeights);
    }
}

TEST_F (MainComponentNodesTest, TransformersShowTheirNumberedNameAndModulesInAGroupViewStayAtTopLevel)
{
    // Numbers run separately for each kind of transformer. The second Markov chain is number 2,
    // although it is the third transformer in the project.
    main.addTransformer<zarpo::EuclideanRhythm>();
    EXPECT_EQ (main.getStatusText(), "Added Euclidean Rhythm 1");
    main.addTransformer<zarpo::MarkovChain>();
    main.addTransformer<zarpo::MarkovChain>();
    EXPECT_EQ (main.getStatusText(), "Added Markov Chain 2");

    auto* group = add<zarpo::GroupNode> ("Group 1");
    // With the group view open, the creator still leaves the pattern outside: neither its group id
    // nor the group's child list changes. Joining takes a separate call to assignGroupIfNeeded.
    main.getCanvas()->enterGroupView (group->id.toString());
    main.addPattern();
    const auto* pattern = project.getNodes().back().get();
    EXPECT_TRUE (pattern->groupId.isEmpty());
    EXPECT_TRUE (group->childIds.isEmpty());
    auto* box = main.getCanvas()->findNodeComponentForNode (pattern);
    ASSERT_NE (box, nullptr);
    // A node outside the group must still be shown while the group view is open, or the user would
    // see nothing appear after adding it.
    EXPECT_TRUE (box->isVisible());
}
