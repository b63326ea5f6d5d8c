/*
 * Checks what becomes of a synth's track and the plug-ins on it when the synth is disconnected
 * from the mixer or removed. One test runs a table of plug-in combinations and looks for the track
 * in the edit afterwards; the other compares the track's plug-in list before and after the
 * disconnection.
 */
#include "core/project/NodeTrackPlugins.h"

#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "support/HeadlessProjectFixture.h"

#include "engine/plugins/AuxReturnPlugin.h"

#include <gtest/gtest.h>

using namespace zarpo;

namespace
{
struct NodeTrackPluginsFixture : zarpo::testing::HeadlessProjectFixture
{
    MixerNode* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
};
} // namespace

TEST_F (NodeTrackPluginsFixture, ARemovedNodeTakesItsTrackWithItsChannelAndSends)
{
    // The first three flags choose what is put on the track besides the synth; trackGoes is the
    // expected outcome.
    struct Case { const char* name; bool channel, sends, otherPlugin; bool trackGoes; };
    const Case cases[] = {
        { "channel and sends", true, true, false, true },
        { "sends alone", false, true, false, true },
        { "channel alone", true, false, false, true },
        { "another plug-in on the track keeps it", true, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* synth = project->loadInternalPluginAsNode ("pravino");
        ASSERT_NE (synth, nullptr);
        ASSERT_TRUE (project->connectNodes (synth, mixer, 0, 0));
        if (c.channel)
            project->insertMixerChannelPlugin (synth);
        if (c.sends)
        {
            project->insertBusSendPlugins (synth);
            project->updateBusSendLevel (synth, 0, 0.5f);
        }
        // The counted pointer keeps the track object alive after the edit drops it, so the later
        // lookup by address can't match a new track at a reused address.
        engine::AudioTrack::Ptr track = synth->track;
        ASSERT_NE (track, nullptr);
        // Stands for a plug-in that belongs to neither the channel nor the sends, placed at the
        // front of the list.
        if (c.otherPlugin)
            track->pluginList.insertPlugin (project->getEdit()->getPluginCache().createNewPlugin (engine::AuxReturnPlugin::xmlTypeName, {}), 0);
        const auto tracksBefore = project->getEdit()->getAudioTracks();
        ASSERT_TRUE (tracksBefore.contains (track.get()));

        project->disconnectNodes (synth, mixer);
        project->removeNode (synth);

        EXPECT_EQ (project->getEdit()->getAudioTracks().contains (track.get()), ! c.trackGoes);
        // The count shows that no other track went along: a removed track lowers it by exactly
        // one, a kept one leaves it unchanged.
        EXPECT_EQ (project->getEdit()->getAudioTracks().size(), tracksBefore.size() - (c.trackGoes ? 1 : 0));
        // A kept track is deleted by hand so that it doesn't carry over into a later case.
        if (! c.trackGoes)
            project->getEdit()->deleteTrack (track.get());
    }
}

TEST_F (NodeTrackPluginsFixture, LeavingTheMixerTakesTheSendsOffTheTrack)
{
    auto* synth = project->loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    ASSERT_TRUE (project->connectNodes (synth, mixer, 0, 0));
    project->insertMixerChannelPlugin (synth);
    project->insertBusSendPlugins (synth);
    // Lists plug-in types in track order, leaving out the synth itself, so a comparison covers
    // order as well as presence.
    const auto stagesOnTrack = [&synth]
    {
        juce::StringArray types;
        for (auto* plugin : synth->track->pluginList)
            if (plugin != synth->plugin.get())
                types.add (plugin->getPluginType());
        return types;
    };
    ASSERT_EQ (stagesOnTrack(), juce::StringArray ({ "auxsend", "auxsend", "zarpo_mixer_channel", "volume", "level" }));

    project->disconnectNodes (synth, mixer);
    // Both sends and the channel are gone, while the volume and level plug-ins stay in their
    // order.
    EXPECT_EQ (stagesOnTrack(), juce::StringArray ({ "volume", "level" }));
}
