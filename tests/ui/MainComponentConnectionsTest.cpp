/*
 * Checks what happens to tracks, sends and Mixer channels when cables are drawn or deleted in the
 * main window. The draw helper repeats the canvas's sequence of storing the connection on both
 * nodes, wiring the project, drawing the cable and reporting it. Deletion goes through
 * connectionDeleted alone, which has to undo the routing, the stored connections and the drawn
 * cables. The tests then inspect mute state, output destinations and plug-in lists, often muting a
 * track beforehand so that an unmuted one must be the work of the new cable.
 */
#include "ui/MainComponent.h"

#include "audio/MixerChannelPlugin.h"
#include "composition/ContentCreator.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "support/TempHome.h"
#include "support/WaveFiles.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/AnnouncementCapture.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
/** A window with its default Mixer; cables are drawn as the canvas draws them: recorded, wired,
    shown, then reported. */
class ConnectionsTest : public ::testing::Test
{
protected:
    // Runs after all members are built, so the window already exists and its default Mixer can be
    // looked up.
    ConnectionsTest()
    {
        mixer = dynamic_cast<MixerNode*> (ContentCreator::findMixerNode (*project()));
    }

    ZarpoProject* project() { return main.getProject(); }
    NodeCanvas& canvas() { return *main.getCanvas(); }

    PluginNode* instrument (const char* word = "zelzel") { return shown (project()->loadInternalPluginAsNode (word)); }
    PluginNode* effect (const char* word = "reverb") { return shown (project()->loadInternalEffectAsNode (word)); }

    // Puts a node that the project already holds on the canvas and returns it with its own type,
    // so creation and display fit in one expression.
    template <typename Node>
    Node* shown (Node* node)
    {
        EXPECT_NE (node, nullptr);
        canvas().addNode (node);
        return node;
    }

    // The order matters: the window is told last, when the connection is already stored and wired.
    // The target port comes before the source port here because most tests vary only the Mixer
    // input.
    void draw (CompositionNode* source, CompositionNode* target, int targetPort = 0, int sourcePort = 0)
    {
        // The ports are in the opposite order to the parameters: source first, then target.
        const NodeConnection c { source->id, target->id, sourcePort, targetPort };
        source->addOutput (c);
        target->addInput (c);
        project()->wireConnection (source, target);
        canvas().createVisualConnection (canvas().findNodeComponentForNode (source), canvas().findNodeComponentForNode (target),
                                         targetPort, sourcePort);
        main.connectionCreated (source, target);
    }

    // Counts drawn cables, not stored connections. Either end of a cable may be null, so both are
    // checked before their nodes are read.
    int cablesBetween (CompositionNode* source, CompositionNode* target)
    {
        int n = 0;
        for (auto& cable : canvas().getCables())
            if (cable->getSourceComponent() != nullptr && cable->getSourceComponent()->getNode() == source
                && cable->getTargetComponent() != nullptr && cable->getTargetComponent()->getNode() == target)
                ++n;
        return n;
    }

    // A node without a live plug-in has no track to report, so the result can be null.
    static engine::AudioTrack* trackOf (PluginNode* node) { return node->plugin != nullptr ? node->plugin->getOwnerTrack() : nullptr; }

    static int countOf (engine::AudioTrack* track, auto isKind)
    {
        int n = 0;
        for (auto* plugin : track->pluginList.getPlugins())
            n += isKind (plugin) ? 1 : 0;
        return n;
    }
    static int sendsOn (engine::AudioTrack* track)
    {
        return countOf (track, [] (auto* p) { return dynamic_cast<engine::AuxSendPlugin*> (p) != nullptr; });
    }
    static int channelPluginsOn (engine::AudioTrack* track)
    {
        return countOf (track, [] (auto* p) { return dynamic_cast<MixerChannelPlugin*> (p) != nullptr; });
    }
    // The index falls only when a send is met, because the checks are joined by a short-circuiting
    // and. With index 1 the first send lowers it to 0 and the second is returned. Null means there
    // are too few sends.
    static engine::AuxSendPlugin* sendOn (engine::AudioTrack* track, int index)
    {
        for (auto* plugin : track->pluginList.getPlugins())
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin); send != nullptr && index-- == 0)
                return send;
        return nullptr;
    }

    // Edits the Mixer's serialised state and loads it back, since the stored levels are read from
    // there when a channel is connected. A call adds an entry and does not look for an older one
    // with the same port.
    void storeChannelState (int port, double volumeDb, double pan, bool muted, double send1 = 0.0, double send2 = 0.0)
    {
        auto tree = mixer->getState();
        auto channels = tree.getOrCreateChildWithName ("ChannelStates", nullptr);
        juce::ValueTree c ("Channel");
        c.setProperty ("port", port, nullptr);
        c.setProperty ("volumeDb", volumeDb, nullptr);
        c.setProperty ("pan", pan, nullptr);
        c.setProperty ("muted", muted, nullptr);
        c.setProperty ("bfx1Send", send1, nullptr);
        c.setProperty ("bfx2Send", send2, nullptr);
        channels.appendChild (c, nullptr);
        mixer->setState (tree);
    }

    // The window is declared after these helpers, so the temporary home, the look and the
    // announcement capture are in place before it starts and are destroyed after it.
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    testing::AnnouncementCapture announcements;
    MainComponent main;
    MixerNode* mixer = nullptr;
};
} // namespace

TEST_F (ConnectionsTest, AChannelTakesItsSlotAndSendsFromTheStoredChannelState)
{
    struct Case
    {
        const char* name;
        double volumeDb, pan;
        bool muted;
        float gain;
    };
    // The linear gain follows from the decibels: 10 to the power of -6/20 is 0.50119, and 0 dB is
    // 1.
    const Case cases[] = {
        { "-6 dB, left, muted", -6.0, -0.5, true, 0.50119f },
        { "-100 dB is silence", -100.0, 0.0, false, 0.0f },
        { "no stored state: unity", 0.0, 0.0, false, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A volume of 0 dB marks the case that stores nothing for the channel.
        if (c.volumeDb != 0.0)
            storeChannelState (3, c.volumeDb, c.pan, c.muted, 0.5, 0.0);
        auto* synth = instrument();
        auto* track = trackOf (synth);
        ASSERT_NE (track, nullptr);
        // Muted by hand, so the unmuted track checked below proves that connecting lifted it. The
        // channel's own muted flag is separate and may still be set.
        track->setMute (true);

        draw (synth, mixer, 3);

        auto* channels = project()->findMixerChannelPlugin (synth);
        ASSERT_NE (channels, nullptr);
        EXPECT_TRUE (channels->isSlotActive (3));
        EXPECT_NEAR ((float) channels->slots[3].gain, c.gain, 1.0e-4f);
        EXPECT_FLOAT_EQ ((float) channels->slots[3].pan, (float) c.pan);
        EXPECT_EQ ((bool) channels->slots[3].muted, c.muted);
        // The neighbouring slot must stay inactive: only the port that was cabled is switched on.
        EXPECT_FALSE (channels->isSlotActive (2));
        EXPECT_FALSE (track->isMuted());
        EXPECT_EQ (track->getOutput().getDestinationTrack(), project()->getMasterTrack());

        // Two sends, ahead of the channel plug-in, at the channel's levels.
        ASSERT_EQ (sendsOn (track), 2);
        EXPECT_EQ (channelPluginsOn (track), 1);
        const auto plugins = track->pluginList.getPlugins();
        EXPECT_LT (plugins.indexOf (sendOn (track, 1)), plugins.indexOf (channels));
        // A stored send of 0.5 becomes 20 * log10(0.5) = -6.0206 dB, while a send of zero sits at
        // the floor of -100 dB.
        EXPECT_NEAR (sendOn (track, 0)->getGainDb(), c.volumeDb != 0.0 ? -6.0206f : -100.0f, 0.01f);
        EXPECT_NEAR (sendOn (track, 1)->getGainDb(), -100.0f, 0.01f);

        // All cases share one window, so the channel is released before the next instrument takes
        // port 3.
        project()->disconnectNodes (synth, mixer);
    }
}

TEST_F (ConnectionsTest, AnEffectIntoTheMixerUnmutesTheInstrumentsFeedingIt)
{
    auto* synth = instrument();
    auto* reverb = effect();
    draw (synth, reverb);
    trackOf (synth)->setMute (true);
    trackOf (reverb)->setMute (true);

    // The cable touches only the effect and the Mixer, yet the instrument two steps upstream must
    // be unmuted too, as it can now be heard.
    draw (reverb, mixer, 0);

    EXPECT_FALSE (trackOf (synth)->isMuted());
    EXPECT_FALSE (trackOf (reverb)->isMuted());
    EXPECT_EQ (trackOf (reverb)->getOutput().getDestinationTrack(), project()->getMasterTrack());
}

TEST_F (ConnectionsTest, AChainOfEffectsCabledInEitherDirectionIsHeardWhole)
{
    for (const bool forwards : { true, false })
    {
        SCOPED_TRACE (forwards ? "cabled in signal order" : "cabled from the Mixer backwards");
        // Each pass builds a new chain, so the second direction does not inherit mute states from
        // the first.
        const std::vector<PluginNode*> chain { instrument(), effect(), effect ("delay"), effect ("eq") };
        // Cable i joins node i to the one after it, and the last node goes to the Mixer, so four
        // nodes need four cables.
        const auto cable = [&] (size_t i)
        {
            if (i + 1 < chain.size())
                draw (chain[i], chain[i + 1]);
            else
                draw (chain[i], mixer, 0);
        };
        // Going backwards, i = 0 draws cable 3 into the Mixer first. The nodes further up then
        // become audible only as later cables join them to it.
        for (size_t i = 0; i < chain.size(); ++i)
            cable (forwards ? i : chain.size() - 1 - i);

        for (auto* node : chain)
            EXPECT_FALSE (trackOf (node)->isMuted()) << node->name;

        // The middle cable goes: what is before it no longer reaches the Mixer.
        main.connectionDeleted (chain[1], chain[2]);
        // The split is exact: the two nodes before the gap fall silent, while the two after it
        // still reach the Mixer and stay unmuted.
        EXPECT_TRUE (trackOf (chain[0])->isMuted());
        EXPECT_TRUE (trackOf (chain[1])->isMuted());
        EXPECT_FALSE (trackOf (chain[2])->isMuted());
        EXPECT_FALSE (trackOf (chain[3])->isMuted());

        // Removes the cables that are left, which frees the Mixer input for the next pass.
        main.connectionDeleted (chain[3], mixer);
        main.connectionDeleted (chain[2], chain[3]);
        main.connectionDeleted (chain[0], chain[1]);
    }
}

TEST_F (ConnectionsTest, BusReturnInputsAndChannelsAreEachTreatedByTheirOwnPort)
{
    struct Case
    {
        const char* name;
        std::vector<int> ports;
        bool channel;
    };
    // Port 8 is a bus-return input and port 2 an ordinary channel. The flag says whether channel
    // processing is expected on the effect's track.
    const Case cases[] = {
        { "a bus-return input alone", { 8 }, false },
        { "a bus-return input and a channel", { 8, 2 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* reverb = effect();
        auto* track = trackOf (reverb);
        track->setMute (true);
        for (const auto port : c.ports)
            draw (reverb, mixer, port);

        // Either kind of port makes the effect audible through the master track. Only a channel
        // port adds the channel plug-in and its two sends.
        EXPECT_FALSE (track->isMuted());
        EXPECT_EQ (track->getOutput().getDestinationTrack(), project()->getMasterTrack());
        EXPECT_EQ (channelPluginsOn (track), c.channel ? 1 : 0);
        EXPECT_EQ (sendsOn (track), c.channel ? 2 : 0);
        if (c.channel)
            EXPECT_TRUE (project()->findMixerChannelPlugin (reverb)->isSlotActive (2));
        // One call without a port clears every connection between the pair, so in the second case
        // both cables go at once.
        main.connectionDeleted (reverb, mixer);
        EXPECT_TRUE (reverb->getOutputs().empty());
        EXPECT_EQ (channelPluginsOn (track), 0);
        EXPECT_EQ (sendsOn (track), 0);
    }
}

TEST_F (ConnectionsTest, ABusOutputPlaysItsReturnThroughAnEffectUntilItIsRemoved)
{
    auto* delay = effect ("delay");
    auto* synth = instrument();
    draw (synth, mixer, 0);
    auto* ret = project()->getBusReturnTrack (0);
    ASSERT_NE (ret, nullptr);
    trackOf (delay)->setMute (true);

    draw (mixer, synth, 0, 0);   // bus output 0 into an instrument: no routing
    EXPECT_EQ (ret->getOutput().getDestinationTrack(), project()->getMasterTrack());

    // Here the Mixer is the source. The return track now plays into the effect, and the effect
    // goes on to the master although no cable leads from it back to the Mixer.
    draw (mixer, delay, 0, 0);
    EXPECT_EQ (ret->getOutput().getDestinationTrack(), trackOf (delay));
    EXPECT_EQ (trackOf (delay)->getOutput().getDestinationTrack(), project()->getMasterTrack());
    EXPECT_FALSE (trackOf (delay)->isMuted());

    main.connectionDeleted (mixer, delay);
    // Without the effect the return goes straight to the master again, so the bus stays audible
    // while the effect itself is muted.
    EXPECT_EQ (ret->getOutput().getDestinationTrack(), project()->getMasterTrack());
    EXPECT_TRUE (trackOf (delay)->isMuted());
    EXPECT_EQ (main.getStatusText(), "Disconnected: Mixer -> " + delay->name);
    EXPECT_TRUE (announcements.texts.contains ("Disconnected Mixer from " + delay->name));
}

TEST_F (ConnectionsTest, AnInstrumentLeavingTheMixerStopsUnlessItFeedsAnEffectIntoTheMixer)
{
    for (const bool feedsEffect : { true, false })
    {
        SCOPED_TRACE (feedsEffect ? "also feeds an effect into the Mixer" : "feeds nothing else");
        auto* synth = instrument();
        auto* reverb = feedsEffect ? effect() : nullptr;
        if (feedsEffect)
        {
            draw (synth, reverb);
            // The effect enters on port 2 and the instrument on port 1, so removing the direct
            // cable leaves the other path intact.
            draw (reverb, mixer, 2);
        }
        draw (synth, mixer, 1);
        auto* track = trackOf (synth);
        {
            // The note is delivered while holding the clock's lock, so a note has been started
            // when the cable is removed.
            const juce::ScopedLock sl (project()->getClock().getLock());
            synth->receiveMidiMessage (juce::MidiMessage::noteOn (1, 60, 0.8f));
        }

        main.connectionDeleted (synth, mixer);

        // The track is muted exactly when no other path to the Mixer is left.
        EXPECT_EQ (track->isMuted(), ! feedsEffect);
        if (feedsEffect)
            EXPECT_EQ (track->getOutput().getDestinationTrack(), trackOf (reverb));
        // The node drops its track pointer in the same case only. The local pointer was taken
        // before the deletion, so the track itself can still be inspected.
        EXPECT_EQ (synth->track == nullptr, ! feedsEffect);
        EXPECT_EQ (sendsOn (track), 0);
        EXPECT_EQ (project()->findMixerChannelPlugin (synth), nullptr);
        EXPECT_EQ (cablesBetween (synth, mixer), 0);
        project()->disconnectNodes (synth, mixer);
    }
}

TEST_F (ConnectionsTest, AnInstrumentLeavingOneOfTwoEffectsPlaysIntoTheOther)
{
    auto* synth = instrument();
    auto* first = effect();
    auto* second = effect ("delay");
    draw (synth, first);
    draw (synth, second);

    main.connectionDeleted (synth, first);

    // The output moves to the remaining effect instead of falling back to the master, which
    // happens only once the last effect cable is gone.
    EXPECT_EQ (trackOf (synth)->getOutput().getDestinationTrack(), trackOf (second));
    EXPECT_TRUE (trackOf (first)->isMuted());
    main.connectionDeleted (synth, second);
    EXPECT_EQ (trackOf (synth)->getOutput().getDestinationTrack(), project()->getMasterTrack());
}

TEST_F (ConnectionsTest, ASlicerLeavingAnEffectIsRoutedAgainAndFallsSilent)
{
    const auto file = home.getFolder().getChildFile ("hit.wav");
    // Half a second of mono sound, 22050 frames at 44100 Hz, with a loud burst in the first 100
    // frames and silence after it.
    ASSERT_TRUE (testing::writeWaveFile (file, 1, 44100.0, 22050, [] (int, int i) { return i < 100 ? 0.9f : 0.0f; }));
    auto* slicer = shown (dynamic_cast<Slicer*> (project()->addNode (std::make_unique<Slicer>())));
    slicer->loadAudioFile (file);
    // Comes after the file is loaded and before the cable is drawn. The track is then looked up
    // through the project, because trackOf works only for plug-in nodes.
    project()->wireUpSlicer (slicer);
    auto* reverb = effect();
    draw (slicer, reverb);
    auto* track = project()->findTrackForNode (slicer);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->getOutput().getDestinationTrack(), trackOf (reverb));
    EXPECT_FALSE (track->isMuted());

    main.connectionDeleted (slicer, reverb);

    EXPECT_TRUE (slicer->getOutputs().empty());
    // The effect was its only way out, so the slicer's track is muted once it leaves.
    EXPECT_TRUE (track->isMuted());
}

TEST_F (ConnectionsTest, DeletingOneOfTwoCablesBetweenAPairLeavesNoneDrawn)
{
    auto* synth = instrument();
    draw (synth, mixer, 1);
    draw (synth, mixer, 2);
    ASSERT_EQ (cablesBetween (synth, mixer), 2);

    // The call names two nodes and no port, so it cannot single out one cable. Both drawn cables
    // and both stored connections are removed.
    main.connectionDeleted (synth, mixer);

    EXPECT_EQ (cablesBetween (synth, mixer), 0);
    EXPECT_TRUE (synth->getOutputs().empty());
    EXPECT_TRUE (mixer->getInputs().empty());
}

TEST_F (ConnectionsTest, NullNodesRecordASnapshotOnlyWhenConnecting)
{
    auto* synth = instrument();
    // Clears whatever the setup announced, so the final check sees only what the calls below
    // produce.
    announcements.texts.clear();
    const int before = main.getUndoHistory().getNumSnapshots();
    main.connectionDeleted (nullptr, synth);
    main.connectionDeleted (synth, nullptr);
    EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), before);
    // Unlike a deletion, a reported connection records its undo snapshot even when a node is null.
    // It still announces nothing.
    main.connectionCreated (nullptr, synth);
    EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), before + 1);
    EXPECT_TRUE (announcements.texts.isEmpty());
}

TEST_F (ConnectionsTest, ConnectingAnnouncesWithoutTouchingTheStatus)
{
    auto* synth = instrument();
    // Taken just before the cable is drawn, to show that connecting is announced while the status
    // line keeps its earlier text.
    const auto status = main.getStatusText();
    draw (synth, mixer, 0);
    EXPECT_TRUE (announcements.texts.contains (synth->name + " connected to Mixer"));
    EXPECT_EQ (main.getStatusText(), status);
}
} // namespace zarpo
