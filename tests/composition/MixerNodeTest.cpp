/*
 * Exercises how a MixerNode clamps, stores, saves, loads and grows its channel strips and bus
 * returns. The tests wire inputs with connectInto, change state through the setters, then read it
 * back directly or from a ValueTree. Setters clamp while loading does not, and saving looks at
 * which ports are connected, so it matters what was connected and set before a tree is taken or
 * loaded. Bus returns take the ports just above the channels: 8 and 9 with eight channels, from 16
 * with sixteen. Raising the channel count therefore has to move their connections too.
 */
#include "composition/MixerNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using zarpo::CompositionNode;
using zarpo::MixerNode;
using zarpo::NodeConnection;

namespace
{
// The source is a fresh random id on each call, so removing an input by its source id takes out
// just that one connection.
void connectInto (MixerNode& mixer, int port)
{
    mixer.addInput (NodeConnection { juce::Uuid(), mixer.id, 0, port });
}

// XML attributes are plain text, so numbers and booleans come back as strings. A round trip
// through here checks that loading converts them instead of relying on the stored type. The tree
// must be valid, because the result of createXml is dereferenced unchecked.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (*tree.createXml());
}
} // namespace

TEST (MixerNode, SettersClampAndCreateEntriesOnlyWhenTheyStore)
{
    MixerNode mixer;
    // The read comes before the hasChannelState check on purpose: asking for an unknown port gives
    // defaults and must not create an entry.
    const auto untouched = mixer.getChannelState (5);
    EXPECT_EQ (untouched.volumeDb, 0.0f);
    EXPECT_TRUE (untouched.name.isEmpty());
    EXPECT_FALSE (mixer.hasChannelState (5));

    // Each value lies outside its range and stops at the nearest limit: -90 dB at -60, pan 2 at 1,
    // and the two sends at 1 and 0.
    mixer.setChannelVolume (3, -90.0f);
    mixer.setChannelPan (3, 2.0f);
    mixer.setChannelBfxSend (3, 0, 1.5f);
    mixer.setChannelBfxSend (3, 1, -0.5f);
    const auto c = mixer.getChannelState (3);
    EXPECT_EQ (c.volumeDb, -60.0f);
    EXPECT_EQ (c.pan, 1.0f);
    EXPECT_EQ (c.bfx1Send, 1.0f);
    EXPECT_EQ (c.bfx2Send, 0.0f);

    mixer.setChannelBfxSend (4, 2, 0.5f);   // no such bus
    EXPECT_FALSE (mixer.hasChannelState (4));

    // The valid bus indices are 0 and 1. Setters ignore 2 and -1, and the getter returns null
    // outside the range, so only 0 and 1 may be dereferenced below.
    mixer.setBusReturnVolume (0, 20.0f);
    mixer.setBusReturnVolume (2, -10.0f);
    mixer.setBusReturnMute (-1, true);
    EXPECT_EQ (mixer.getBusReturnState (0)->volumeDb, 6.0f);
    EXPECT_EQ (mixer.getBusReturnState (2), nullptr);
    EXPECT_FALSE (mixer.getBusReturnState (1)->muted);
}

TEST (MixerNode, TreeSavesOnlyConnectedChannelsAndRoundTrips)
{
    MixerNode mixer;
    connectInto (mixer, 1);
    connectInto (mixer, 4);
    mixer.setChannelVolume (1, -6.0f);
    mixer.setChannelName (1, "Drums");
    mixer.setChannelSolo (4, true);
    mixer.setChannelMute (7, true);         // no connection: left out of the tree
    mixer.setBusReturnVolume (1, -12.0f);
    mixer.setBusReturnMute (1, true);
    mixer.masteringChainState = juce::ValueTree ("MasteringChain").setProperty ("globalBypassed", true, nullptr);

    const auto tree = mixer.getState();
    // The mastering chain is expected as the last child, after the channel and bus entries.
    EXPECT_EQ (tree.getChild (tree.getNumChildren() - 1).getType().toString(), "MasteringChain");
    const auto channels = tree.getChildWithName ("ChannelStates");
    ASSERT_EQ (channels.getNumChildren(), 2);
    // Entries come in port order, so child 0 is port 1 and child 1 is port 4. Port 4 was never
    // named, and an empty name is not written at all.
    EXPECT_EQ ((int) channels.getChild (0)["port"], 1);
    EXPECT_FALSE (channels.getChild (1).hasProperty ("name"));

    // The factory picks the node class from the tree alone, so the cast also proves that the saved
    // type leads back to a MixerNode.
    const auto node = CompositionNode::createFromState (throughXml (tree));
    auto* back = dynamic_cast<MixerNode*> (node.get());
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->name, "Mixer");
    EXPECT_EQ (back->getChannelCount(), 8);
    EXPECT_EQ (back->getChannelState (1).volumeDb, -6.0f);
    EXPECT_EQ (back->getChannelName (1), "Drums");
    EXPECT_TRUE (back->getChannelState (4).soloed);
    EXPECT_TRUE (back->getChannelName (4).isEmpty());
    EXPECT_FALSE (back->hasChannelState (7));
    EXPECT_EQ (back->getBusReturnState (1)->volumeDb, -12.0f);
    EXPECT_TRUE (back->getBusReturnState (1)->muted);
    EXPECT_TRUE ((bool) back->masteringChainState["globalBypassed"]);

    // Port 1 was connected first, so it is input 0. Disconnecting keeps its settings in memory;
    // saving filters them out by the current connections, and only pruning erases them.
    mixer.removeInput (mixer.getInputs()[0].sourceId);   // port 1's connection goes
    EXPECT_EQ (mixer.getState().getChildWithName ("ChannelStates").getNumChildren(), 1);
    EXPECT_TRUE (mixer.hasChannelState (1));              // until pruned
    mixer.pruneOrphanedChannelStates();
    EXPECT_FALSE (mixer.hasChannelState (1));
    EXPECT_TRUE (mixer.hasChannelState (4));
}

TEST (MixerNode, LoadingStoresWhatItReadsAndSkipsBadEntries)
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("type", 5, nullptr);
    juce::ValueTree channels ("ChannelStates");
    channels.appendChild (juce::ValueTree ("Channel").setProperty ("port", 16, nullptr), nullptr);
    channels.appendChild (juce::ValueTree ("Channel").setProperty ("port", 2, nullptr).setProperty ("volumeDb", 40.0, nullptr), nullptr);
    // The child's type name is not checked, so this one counts as a second entry for port 2. It
    // replaces the first whole rather than merging: the volume of 40 is gone and falls back to 0,
    // while the pan stays at -3.
    channels.appendChild (juce::ValueTree ("Other").setProperty ("port", 2, nullptr).setProperty ("pan", -3.0, nullptr), nullptr);
    channels.appendChild (juce::ValueTree ("Channel"), nullptr);     // port -1
    tree.appendChild (channels, nullptr);
    juce::ValueTree buses ("BusReturns");
    buses.appendChild (juce::ValueTree ("BusReturn").setProperty ("index", 5, nullptr).setProperty ("muted", true, nullptr), nullptr);
    tree.appendChild (buses, nullptr);

    MixerNode mixer;
    // State set before loading shows what a load clears: channel entries and the mastering chain
    // go, even though the tree has no mastering child, while a bus return that the tree leaves out
    // keeps its volume.
    mixer.setChannelVolume (9, -3.0f);
    mixer.setBusReturnVolume (0, -5.0f);
    mixer.masteringChainState = juce::ValueTree ("MasteringChain");
    mixer.setState (tree);

    EXPECT_FALSE (mixer.hasChannelState (16));
    EXPECT_FALSE (mixer.hasChannelState (9));             // every entry was erased first
    EXPECT_EQ (mixer.getChannelState (2).pan, -3.0f);     // later child wins, unclamped
    EXPECT_EQ (mixer.getChannelState (2).volumeDb, 0.0f);
    EXPECT_EQ (mixer.getBusReturnState (0)->volumeDb, -5.0f);  // not mentioned: kept
    EXPECT_FALSE (mixer.getBusReturnState (1)->muted);
    EXPECT_FALSE (mixer.masteringChainState.isValid());
}

TEST (MixerNode, MoreChannelConnectionsThanChannelsRaiseTheCountToSixteen)
{
    // Only connections to channel ports count. With eight channels, ports 8 and 9 are bus returns,
    // so 0 to 7 plus 10 makes nine channels and forces sixteen, while 0 to 9 is ten connections
    // but still eight channels.
    struct Case { const char* name; std::vector<int> ports; int expected; };
    const Case cases[] = {
        { "nine channel connections", { 0, 1, 2, 3, 4, 5, 6, 7, 10 }, 16 },
        { "eight channels and both bus returns", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 8 },
        { "a few channels", { 0, 3 }, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MixerNode mixer;
        for (auto port : c.ports)
            connectInto (mixer, port);
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("channelCount", 8, nullptr);
        // The inputs must be connected before loading, since the load compares them with the count
        // of 8 in the tree.
        mixer.setState (tree);
        EXPECT_EQ (mixer.getChannelCount(), c.expected);
    }
}

TEST (MixerNode, GrowingMovesTheBusReturnsAboveTheChannels)
{
    struct Case { const char* name; std::function<void (MixerNode&)> grow; };
    const Case cases[] = {
        { "grown by the project", [] (MixerNode& m) { m.growToMaxChannels(); } },
        { "grown by a loaded tree", [] (MixerNode& m)
          {
              // The tree asks for eight channels, but the nine channel connections already present
              // force the growth during the load.
              juce::ValueTree tree ("CompositionNode");
              tree.setProperty ("channelCount", 8, nullptr);
              m.setState (tree);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MixerNode mixer;
        for (auto port : { 0, 1, 2, 3, 4, 5, 6, 7, 10 })   // nine channels, one above the bus ports
            connectInto (mixer, port);
        // Port 8 means a bus return only while the count is eight. Left there after growth it
        // would feed a channel, so it must move by the eight added ports to 16, while the channel
        // on port 10 stays put.
        connectInto (mixer, 8);                            // bus return 1
        c.grow (mixer);

        EXPECT_EQ (mixer.getChannelCount(), 16);
        // A multiset ignores the order of the inputs but still notices a lost or doubled port.
        std::multiset<int> ports;
        for (const auto& input : mixer.getInputs())
            ports.insert (input.targetPort);
        EXPECT_EQ (ports, (std::multiset<int> { 0, 1, 2, 3, 4, 5, 6, 7, 10, 16 }));
        EXPECT_TRUE (mixer.isBusReturnPort (16));
    }
}

TEST (MixerNode, GrowingASixteenChannelMixerMovesNothing)
{
    MixerNode mixer;
    mixer.setChannelCount (16);
    connectInto (mixer, 16);
    // Growing at the maximum must do nothing; a second shift would push the bus return from port
    // 16 to 24.
    EXPECT_TRUE (mixer.growToMaxChannels().empty());
    EXPECT_EQ (mixer.getInputs().front().targetPort, 16);
}
