/*
 * Checks how a project turns a Waveform node into four lane tracks of looping clips, and how those
 * tracks follow the node's settings, the tempo and the connections, up to the channel plugins of a
 * mixer. The fixture writes a WAV file and adds a node for it; a test then has the project wire,
 * sync or route that node and reads the tracks tagged for it. Wiring or connecting makes the
 * tracks, so it comes before reading them. The last two tests render to disk and measure the
 * samples through the sox command-line tool, which has to be installed.
 */
#include "core/project/WaveformTracks.h"

#include "audio/MixerChannelPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/AudioInputNode.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeIdText.h"
#include "engine/AudioFileCache.h"
#include "engine/Edit.h"
#include "engine/Renderer.h"
#include "engine/TimeStretcher.h"
#include "engine/WaveAudioClip.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "support/HeadlessProjectFixture.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace zarpo;
using zarpo::engine::AudioTrack;
using zarpo::engine::WaveAudioClip;

namespace
{
/** A project on a headless engine, with Waveform nodes whose audio lies in a fresh folder. */
struct WaveformTracksFixture : zarpo::testing::HeadlessProjectFixture
{
    // As a member of the derived struct, this is destroyed before the base's members. Without the
    // reset in the destructor, the project would outlive the folder its audio files lie in.
    zarpo::testing::ScopedTempDirectory temp;

    // The project lets go of the files before their folder goes.
    ~WaveformTracksFixture() override { project.reset(); }

    /** A Waveform holding a stereo file of the given seconds, named as asked, owned by the project. */
    Waveform* addWaveform (const juce::String& nodeName, double seconds, int outputRouting = 0)
    {
        // The counter keeps file names apart when two nodes share a name. It also shifts the ramp
        // written below by one sample per file, so the files differ in content too.
        const auto file = temp.getFolder().getChildFile (nodeName + juce::String (++made) + ".wav");
        zarpo::testing::writeWaveFile (file, 2, 8000.0, (int) std::lround (seconds * 8000.0),
                                       [this] (int, int i) { return 0.001f * (float) ((i + made) % 100); });
        auto node = std::make_unique<Waveform>();
        node->loadAudioFile (file);
        node->name = nodeName;
        node->outputRouting = outputRouting;
        // The project takes ownership here. The pointer returned is only borrowed and must not be
        // used after removeNode.
        return static_cast<Waveform*> (project->addNode (std::move (node)));
    }

    // Keeps the order of the tracks, so comparing the result with a list checks the lane order as
    // well as the names.
    juce::StringArray namesOf (const juce::Array<AudioTrack*>& tracks) const
    {
        juce::StringArray names;
        for (auto* t : tracks)
            names.add (t->getName());
        return names;
    }

    // Looks at the first clip only. Gives null for a track without clips or when that clip is not
    // a WaveAudioClip, so callers assert on it where a missing clip is possible.
    static WaveAudioClip* laneClip (AudioTrack* track)
    {
        const auto clips = track->getClips();
        return clips.isEmpty() ? nullptr : dynamic_cast<WaveAudioClip*> (clips.getFirst());
    }

    // Counts the files of one test; GoogleTest builds a new fixture for each test, so it starts
    // from 0 again.
    int made = 0;
};
} // namespace

// With routing 0 the first lane has the node's plain name and the others a "~" prefix; with
// routing 1 the four are numbered evenly. Track names count lanes from 1. The tracks start muted
// because the node has no connection yet.
TEST_F (WaveformTracksFixture, LaneTracksAreNamedByTheRoutingMutedAndTaggedWithTheNode)
{
    struct Case { const char* name; int routing; juce::StringArray expected; };
    const Case cases[] = { { "merged", 0, { "Loop", "~Loop L2", "~Loop L3", "~Loop L4" } },
                           { "per lane", 1, { "Loop L1", "Loop L2", "Loop L3", "Loop L4" } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* node = addWaveform ("Loop", 2.0, c.routing);
        project->wireUpWaveform (node);
        const auto tracks = tracksTaggedFor (*node);
        EXPECT_EQ (namesOf (tracks), c.expected);
        for (auto* t : tracks)
        {
            EXPECT_TRUE (t->isMuted());
            auto* clip = laneClip (t);
            ASSERT_NE (clip, nullptr);
            EXPECT_EQ (clip->getName(), "Loop");
            EXPECT_EQ (clip->getNumberOfLoops(), 1000);
            EXPECT_FALSE (clip->getAutoTempo());
            EXPECT_FALSE (clip->getAutoPitch());
            EXPECT_FALSE (clip->getUsesProxy());
            EXPECT_DOUBLE_EQ (clip->getPosition().end, 2.0);
        }
        EXPECT_TRUE (project->waveformTracksExist (*node));
        project->wireUpWaveform (node);   // again: the old tracks go first
        // Wiring a second time has to replace the tracks: 4 are expected, where adding to the old
        // ones would give 8. The pointers in tracks are stale from here on.
        EXPECT_EQ (tracksTaggedFor (*node).size(), 4);
        project->removeNode (node);
    }
    // Searches by name instead of by tag, so a track left behind without its tag would be found
    // too.
    for (auto* t : project->getEdit()->getAudioTracks())
        EXPECT_FALSE (t->getName().contains ("Loop")) << t->getName();
}

TEST_F (WaveformTracksFixture, NodesOfOneNameAndANodeNamedMasterKeepToTheirOwnTracks)
{
    project->ensureMasterTrack();
    auto* master = project->getMasterTrack();
    ASSERT_NE (master, nullptr);
    ASSERT_EQ (master->getName(), "~Master");

    // This node's track names come close to the project's own "~Master". Unmuting and removing its
    // tracks must go by the tag, or the master track would be caught as well.
    auto* namedMaster = addWaveform ("Master", 2.0);
    project->wireUpWaveform (namedMaster);
    project->muteWaveformTracks (*namedMaster, false);
    EXPECT_FALSE (master->isMuted());
    project->removeWaveformTracks (*namedMaster);
    // The project is asked whether the track is still there, so the pointer itself is not
    // dereferenced in case the master was removed.
    EXPECT_TRUE (project->isLiveTrack (master));

    // Both nodes ask for the same track names, so only the tag tells their tracks apart. Removing
    // the first must leave four for the second.
    auto* first = addWaveform ("Twin", 2.0);
    auto* second = addWaveform ("Twin", 2.0);
    project->wireUpWaveform (first);
    project->wireUpWaveform (second);
    EXPECT_EQ (tracksTaggedFor (*first).size(), 4);
    EXPECT_EQ (tracksTaggedFor (*second).size(), 4);
    project->removeNode (first);
    EXPECT_EQ (tracksTaggedFor (*second).size(), 4);
    EXPECT_TRUE (project->waveformTracksExist (*second));
}

TEST_F (WaveformTracksFixture, LaneClipsPlayAtTheProjectTempoOverTheLoopRegion)
{
    // 4 s file at 120 BPM: 8 beats, native tempo 120.
    auto* node = addWaveform ("Loop", 4.0);
    project->wireUpWaveform (node);
    ASSERT_DOUBLE_EQ (node->length, 8.0);
    const auto tracks = tracksTaggedFor (*node);
    ASSERT_EQ (tracks.size(), 4);

    // At 90 BPM, with the length kept at 8 beats, S = 0.75 and the loop is [0, 5.333] s.
    project->getClock().setMasterTempo (90.0);
    // The clock is set directly and the clips are then synced by hand, which leaves the length at
    // 8 beats. The speed is 90 / 120 = 0.75, and 8 beats at 90 BPM last 8 * 60 / 90 = 5.333 s.
    project->syncWaveformPlayback (node);
    auto* clip = laneClip (tracks[0]);
    EXPECT_NEAR (clip->getSpeedRatio(), 0.75, 1e-9);
    EXPECT_NEAR (clip->getLoopStart(), 0.0, 1e-9);
    EXPECT_NEAR (clip->getLoopRange().end, 16.0 / 3.0, 1e-9);

    // sampleStart 2, loopStart 1, loopEnd 6: beats 2 to 6, i.e. 1 s to 3 s of source at S.
    node->sampleStart = 2.0;
    node->loopStart = 1.0;
    node->loopEnd = 6.0;
    project->syncWaveformPlayback (node);
    // Loop times are in played time, not source time. The start is sampleStart's beat 2, which
    // lies past loopStart: at the native 120 BPM that is 1 s of source, heard at 1 / 0.75 = 1.333
    // s. Beat 6 is 3 s of source, heard at 4 s. The clip pointer dates from before this sync, so
    // syncing has to update clips in place.
    EXPECT_NEAR (clip->getLoopStart(), 1.0 / 0.75, 1e-9);
    EXPECT_NEAR (clip->getLoopRange().end, 3.0 / 0.75, 1e-9);

    // A lane's own speed multiplies in; reversal follows direction 1 both ways.
    node->lanes[1].speedRatio = 2.0f;
    node->lanes[1].direction = 1;
    project->syncWaveformPlayback (node);
    // The project's 0.75 times the lane's 2.0 gives 1.5. Index 1 is used for both the lane and the
    // track, as the tagged tracks come in lane order.
    EXPECT_NEAR (laneClip (tracks[1])->getSpeedRatio(), 1.5, 1e-9);
    EXPECT_TRUE (laneClip (tracks[1])->getIsReversed());
    node->lanes[1].direction = 0;
    project->syncWaveformPlayback (node);
    EXPECT_FALSE (laneClip (tracks[1])->getIsReversed());
}

TEST_F (WaveformTracksFixture, TempoChangesReachEveryLaneThroughTheResync)
{
    // 2 s file: 4 beats at 120. At 150 it is 5 beats, still 4 long, so it speeds up by 1.25; at 60
    // it lasts 2 beats, shorter than the shortest loop, so it plays at its own speed.
    struct Case { double tempo, speed; };
    for (const auto& c : { Case { 150.0, 1.25 }, Case { 60.0, 1.0 } })
    {
        SCOPED_TRACE (c.tempo);
        auto* node = addWaveform ("Loop", 2.0);
        // The second case finds the project at the first case's 150 BPM, so 120 is set again
        // before the wiring. The later setTempo then has to reach the clips without a call to
        // syncWaveformPlayback.
        project->setTempo (120.0);
        project->wireUpWaveform (node);
        project->setTempo (c.tempo);
        ASSERT_DOUBLE_EQ (node->length, 4.0);
        for (auto* t : tracksTaggedFor (*node))
        {
            EXPECT_NEAR (laneClip (t)->getSpeedRatio(), c.speed, 1e-9) << t->getName();
            // The loop is 4 beats long at the new tempo: 1.6 s at 150 and 4 s at 60. At 150 the 2
            // s file played 1.25 times as fast fills exactly 1.6 s; at 60 it covers only the first
            // half of the loop.
            EXPECT_NEAR (laneClip (t)->getLoopRange().end, 4.0 * 60.0 / c.tempo, 1e-9) << t->getName();
        }
        project->removeNode (node);
    }
}

TEST_F (WaveformTracksFixture, LaneLevelsAndStretchModeFollowTheNode)
{
    struct Case { const char* name; float gainScale; bool enabled; float expectedDb; };
    // Half gain is 20 * log10 (0.5) = -6.02 dB. A disabled lane and a gain of zero both go to -100
    // dB, which is also the floor: 1e-9 would be -180 dB by the formula and still has to read
    // -100.
    const Case cases[] = { { "half", 0.5f, true, -6.0206f }, { "unity", 1.0f, true, 0.0f },
                           { "disabled", 1.0f, false, -100.0f }, { "zero gain", 0.0f, true, -100.0f },
                           { "tiny gain", 1e-9f, true, -100.0f } };
    auto* node = addWaveform ("Loop", 2.0);
    for (int mode : { 0, 1 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " mode " + juce::String (mode));
            node->timeStretchMode = mode;
            node->lanes[0].gainScale = c.gainScale;
            node->lanes[0].enabled = c.enabled;
            project->wireUpWaveform (node);
            // Wiring replaces the tracks, so the track is fetched anew for each case instead of
            // being kept across the loop.
            auto* track = tracksTaggedFor (*node)[0];
            EXPECT_NEAR (track->getVolumePlugin()->getVolumeDb(), c.expectedDb, 0.01);
            const auto expectedMode = mode == 1 ? engine::TimeStretcher::checkModeIsAvailable (engine::TimeStretcher::soundtouchBetter)
                                                : engine::TimeStretcher::disabled;
            EXPECT_EQ (laneClip (track)->getTimeStretchMode(), expectedMode);
        }
    // The check inside the loop accepts whatever mode the engine falls back to. This one fails
    // when soundtouchBetter itself is not available, so a fallback does not pass unnoticed.
    EXPECT_EQ (engine::TimeStretcher::checkModeIsAvailable (engine::TimeStretcher::soundtouchBetter),
               engine::TimeStretcher::soundtouchBetter);
}

TEST_F (WaveformTracksFixture, FourLanesOfOneFileHoldOneDecodedCopy)
{
    auto* node = addWaveform ("Loop", 2.0);
    project->wireUpWaveform (node);
    const auto tracks = tracksTaggedFor (*node);
    ASSERT_EQ (tracks.size(), 4);
    // Compares addresses, not samples: the four clips must point at one decoded buffer, and the
    // cache must count one file for them.
    const auto* shared = laneClip (tracks[0])->getDecodedAudio();
    ASSERT_NE (shared, nullptr);
    for (auto* t : tracks)
        EXPECT_EQ (laneClip (t)->getDecodedAudio(), shared) << t->getName();
    EXPECT_EQ (audioEngine.getAudioFileCache().getNumCachedFiles(), 1);
}

TEST_F (WaveformTracksFixture, AMissingFileGivesNoTracks)
{
    // The node never gets a loadAudioFile call, so wiring has nothing to play. It has to return
    // without making tracks or failing.
    Waveform* node = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
    project->wireUpWaveform (node);
    EXPECT_FALSE (project->waveformTracksExist (*node));
}

TEST_F (WaveformTracksFixture, RoutingFollowsTheOutputs)
{
    project->ensureMasterTrack();
    auto* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    auto* firstEffect = project->loadInternalEffectAsNode ("reverb");
    auto* lastEffect = project->loadInternalEffectAsNode ("delay");
    auto* instrument = project->loadInternalPluginAsNode ("zelzel");
    ASSERT_NE (firstEffect, nullptr);
    ASSERT_NE (lastEffect, nullptr);
    ASSERT_NE (instrument, nullptr);

    struct Case
    {
        const char* name;
        std::vector<CompositionNode*> targets;
        bool muted;
        // Null means the destination is not checked, as for the muted case.
        AudioTrack* destination;
    };
    const Case cases[] = {
        { "Mixer and effect: the master", { firstEffect, mixer }, false, project->getMasterTrack() },
        { "two effects: the last", { firstEffect, lastEffect }, false, lastEffect->track.get() },
        { "neither: muted", { instrument }, true, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* node = addWaveform ("Loop", 2.0);
        // Targets are connected in the order listed, which the "two effects" case depends on.
        // There is no wireUpWaveform call in this test: connecting the node is what makes its lane
        // tracks.
        for (auto* target : c.targets)
            ASSERT_TRUE (project->connectNodes (node, target));
        const auto tracks = tracksTaggedFor (*node);
        ASSERT_EQ (tracks.size(), 4);
        for (auto* t : tracks)
        {
            EXPECT_EQ (t->isMuted(), c.muted) << t->getName();
            if (c.destination != nullptr)
                EXPECT_EQ (t->getOutput().getDestinationTrack(), c.destination) << t->getName();
        }
        for (auto* target : c.targets)
            project->disconnectNodes (node, target);
        // With no outputs left, the routing must mute the lanes. The track pointers from before
        // are read again below, so routing has to change the tracks in place and not rebuild them.
        project->updateWaveformRouting (node);
        for (auto* t : tracks)
            EXPECT_TRUE (t->isMuted());
        project->removeNode (node);
        EXPECT_TRUE (tracksTaggedFor (*mixer).isEmpty());
        // After the node is gone, no track whose name fits the lane naming for "Loop" may remain,
        // whatever its tag says.
        for (auto* t : project->getEdit()->getAudioTracks())
            EXPECT_FALSE (WaveformTracks::fitsTrackRule (t->getName(), "Loop")) << t->getName();
    }
}

TEST_F (WaveformTracksFixture, LaneClipsOnPlugInTracksAreTakenOffByTheRouting)
{
    auto* node = addWaveform ("Loop", 2.0);
    addWaveform ("Loop:x", 2.0);
    auto* effect = project->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (effect, nullptr);
    // Named by the pattern "_wf:", node name, ":L" and lane number, but placed on an effect's
    // track, where the routing has to remove it. The pointer is not used after that.
    auto* stray = effect->track->insertWaveClip ("_wf:Loop:L0", node->getAudioFile(), { { 0.0, 2.0 }, 0.0 }, false);
    ASSERT_NE (stray, nullptr);
    // Clips of other nodes stay, "Loop:x" whose name begins with the routed node's name included.
    const juce::StringArray others { "_wf:Other:L0", "_wf:Loop:x:L0", "_wf:Loop:x:L3", "_wf:Loop:L" };
    for (const auto& name : others)
        ASSERT_NE (effect->track->insertWaveClip (name, node->getAudioFile(), { { 0.0, 2.0 }, 0.0 }, false), nullptr);
    project->updateWaveformRouting (node);
    juce::StringArray left;
    for (auto* clip : effect->track->getClips())
        left.add (clip->getName());
    // The list is compared in order. Matching by the prefix "_wf:Loop:" alone would also take both
    // "Loop:x" clips and "_wf:Loop:L", which has no lane number.
    EXPECT_EQ (left, others);
}

TEST_F (WaveformTracksFixture, SavedLaneClipsOnOtherTracksFollowTheLanes)
{
    auto* node = addWaveform ("Loop", 2.0);
    project->ensureMasterTrack();
    // Takes whichever audio track comes first; ensureMasterTrack sees to it that there is one. The
    // node has not been wired, so this is not one of its lane tracks.
    auto* elsewhere = project->getEdit()->getAudioTracks()[0];
    auto* saved = elsewhere->insertWaveClip ("_wf:Loop:L2", node->getAudioFile(), { { 0.0, 2.0 }, 0.0 }, false);
    ASSERT_NE (saved, nullptr);
    node->lanes[2].gainScale = 0.5f;
    node->lanes[2].enabled = false;
    node->lanes[2].speedRatio = 2.0f;
    project->syncWaveformPlayback (node);
    // The "L2" in the clip name counts from 0 and means lanes[2]. Here the gain and the mute go
    // onto the clip itself, while a lane's own track carries them in its volume plugin. A disabled
    // lane therefore keeps its -6 dB and is muted, instead of dropping to -100 dB.
    EXPECT_NEAR (saved->getGainDB(), -6.0206, 0.01);
    EXPECT_TRUE (saved->isMuted());
    EXPECT_NEAR (saved->getSpeedRatio(), 2.0 * 120.0 / 120.0, 1e-9);
}

TEST_F (WaveformTracksFixture, MixerChannelsCopyTheChannelStateOncePerTrack)
{
    auto* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    auto* wave = addWaveform ("Loop", 2.0);
    auto* input = static_cast<AudioInputNode*> (project->addNode (std::make_unique<AudioInputNode>()));
    input->name = "Mic";
    ASSERT_TRUE (project->connectNodes (wave, mixer, 0, 0));
    ASSERT_TRUE (project->connectNodes (input, mixer, 0, 3));

    // Channel states as a loaded file gives them, -100 dB included.
    auto state = mixer->getState();
    // The state is taken from the mixer, edited and set back, so everything but the channel list
    // stays as it was. Properties left out count as defaults: port 0 is expected unmuted, port 3
    // centred and not soloed.
    auto channels = state.getOrCreateChildWithName ("ChannelStates", nullptr);
    channels.removeAllChildren (nullptr);
    channels.appendChild (juce::ValueTree ("Channel").setProperty ("port", 0, nullptr).setProperty ("volumeDb", -6.0, nullptr)
                              .setProperty ("pan", -0.5, nullptr).setProperty ("soloed", true, nullptr), nullptr);
    channels.appendChild (juce::ValueTree ("Channel").setProperty ("port", 3, nullptr).setProperty ("volumeDb", -100.0, nullptr)
                              .setProperty ("muted", true, nullptr), nullptr);
    channels.appendChild (juce::ValueTree ("Channel").setProperty ("port", 5, nullptr).setProperty ("volumeDb", 3.0, nullptr), nullptr);
    mixer->setState (state);

    // The second run repeats the reconnect on tracks that already have the plugin. It must be
    // reused: the count per track stays 1.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        project->reconnectMixerChannelPlugins();
        struct Expect { CompositionNode* node; int port; float gain, pan; bool muted, soloed; };
        // A level of -6 dB is a gain of 10^(-6 / 20) = 10^-0.3, about 0.501, and -100 dB is
        // expected as 0 within 1e-5.
        for (const auto& e : { Expect { wave, 0, std::pow (10.0f, -0.3f), -0.5f, false, true }, Expect { input, 3, 0.0f, 0.0f, true, false } })
        {
            auto* track = project->findTrackForNode (e.node);
            ASSERT_NE (track, nullptr);
            int channelPlugins = 0;
            for (auto* p : track->pluginList.getPlugins())
                channelPlugins += dynamic_cast<MixerChannelPlugin*> (p) != nullptr ? 1 : 0;
            EXPECT_EQ (channelPlugins, 1);
            auto* channel = project->findMixerChannelPlugin (e.node);
            ASSERT_NE (channel, nullptr);
            EXPECT_TRUE (channel->isSlotActive (e.port));
            EXPECT_NEAR (channel->slots[(size_t) e.port].gain, e.gain, 1e-5);
            EXPECT_FLOAT_EQ (channel->slots[(size_t) e.port].pan, e.pan);
            EXPECT_EQ ((bool) channel->slots[(size_t) e.port].muted, e.muted);
            EXPECT_EQ ((bool) channel->slots[(size_t) e.port].soloed, e.soloed);
            // Holds on both tracks, although only port 0 is soloed: a channel has to know of a
            // solo on another one.
            EXPECT_TRUE (channel->anySoloed);
            // The track's own volume stays at 0 dB, so the channel's level is applied once, in the
            // channel plugin, and not a second time here.
            EXPECT_NEAR (track->getVolumePlugin()->getVolumeDb(), 0.0f, 0.01f);
        }
        EXPECT_FALSE (mixer->hasChannelState (5));   // no connection: dropped
    }
}

TEST_F (WaveformTracksFixture, ABusReturnPortGetsNoSends)
{
    auto* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    auto* onChannel = addWaveform ("Chan", 2.0);
    auto* onReturn = addWaveform ("Ret", 2.0);
    // The two ports lie either side of the boundary: count - 1 is the last channel and count the
    // first bus return.
    ASSERT_TRUE (project->connectNodes (onChannel, mixer, 0, mixer->getChannelCount() - 1));
    ASSERT_TRUE (project->connectNodes (onReturn, mixer, 0, mixer->getChannelCount()));
    project->reconnectMixerChannelPlugins();
    const auto sendsOn = [this] (CompositionNode* node)
    {
        int sends = 0;
        for (auto* p : project->findTrackForNode (node)->pluginList.getPlugins())
            sends += dynamic_cast<engine::AuxSendPlugin*> (p) != nullptr ? 1 : 0;
        return sends;
    };
    EXPECT_EQ (sendsOn (onChannel), 2);
    EXPECT_EQ (sendsOn (onReturn), 0);
}

namespace
{
/** Runs sox with the arguments; its standard output. */
juce::String runSox (const juce::StringArray& arguments)
{
    juce::ChildProcess sox;
    juce::StringArray command { "sox" };
    command.addArray (arguments);
    if (! sox.start (command))
        return {};
    // Reads to the end of the output before waiting, so that sox cannot block on a full pipe. If
    // sox does not start, the empty text returned above makes the caller's comparison fail.
    const auto output = sox.readAllProcessOutput();
    sox.waitForProcessToFinish (60000);
    return output;
}

/** The rendered file's left channel as sox reads it: 32-bit float samples. */
std::vector<float> leftChannelViaSox (const juce::File& wav, const juce::File& scratch)
{
    // "remix 1" keeps the first channel only, and "raw" writes no header, so the file is nothing
    // but samples of 4 bytes each. Should sox or the load fail with no file there, the vector is
    // empty and the caller's size check catches it.
    runSox ({ wav.getFullPathName(), "-e", "floating-point", "-b", "32", "-t", "raw", scratch.getFullPathName(), "remix", "1" });
    juce::MemoryBlock raw;
    scratch.loadFileAsData (raw);
    std::vector<float> samples (raw.getSize() / sizeof (float));
    std::memcpy (samples.data(), raw.getData(), samples.size() * sizeof (float));
    return samples;
}
} // namespace

TEST_F (WaveformTracksFixture, RenderedLoopRepeatsAtTheTempoAndKeepsThePitchWhenStretched)
{
    constexpr double rate = 48000.0;
    struct Case { const char* name; int stretchMode; bool tone; };
    const Case cases[] = { { "clicks, resampled", 0, false }, { "tone, stretched", 1, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // checkModeIsAvailable gives back a different mode when the wanted one is missing. Only
        // the stretched case is skipped then; the resampled one still runs.
        if (c.stretchMode == 1
            && engine::TimeStretcher::checkModeIsAvailable (engine::TimeStretcher::soundtouchBetter) != engine::TimeStretcher::soundtouchBetter)
            continue;
        // 4 s, 8 beats: a 2 ms click at the file's start, or a 1 kHz tone throughout.
        const auto source = temp.getFolder().getChildFile (juce::String ("render") + juce::String (c.stretchMode) + ".wav");
        const bool tone = c.tone;
        zarpo::testing::writeWaveFile (source, 2, rate, (int) (4 * rate), [tone] (int, int i)
        {
            if (tone)
                return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate);
            return i < 96 ? 0.8f : 0.0f;
        });
        auto* node = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
        node->loadAudioFile (source);
        node->timeStretchMode = c.stretchMode;
        // Undoes the 90 BPM that the previous case left behind; the 8-beat length asserted below
        // goes with 120.
        project->setTempo (120.0);
        project->wireUpWaveform (node);
        ASSERT_DOUBLE_EQ (node->length, 8.0);
        project->getClock().setMasterTempo (90.0);   // the 8-beat length stands; only the speed follows
        project->syncWaveformPlayback (node);
        // A lane without an output is muted, so the render would be silent without this
        // connection.
        auto* mixer = project->addNode (std::make_unique<MixerNode>());
        ASSERT_TRUE (project->connectNodes (node, mixer));

        auto* edit = project->getEdit();
        edit->getTransport().freePlaybackContext();
        engine::Renderer::Parameters params;
        params.edit = edit;
        params.destFile = temp.getFolder().getChildFile (juce::String ("out") + juce::String (c.stretchMode) + ".wav");
        // Two passes of the loop: 2 * 16 / 3 s is 10.667 s, which at 48000 Hz makes the 512000
        // samples checked below.
        params.time = { 0.0, 32.0 / 3.0 };
        // The lane tracks alone: the master's limiter would add its 3 ms look-ahead.
        const auto laneTracks = tracksTaggedFor (*node);
        // The bits are positions in the edit's list of audio tracks, so the whole list is walked
        // and a bit is set where the track is one of the node's.
        for (int i = 0; i < edit->getAudioTracks().size(); ++i)
            params.tracksToDo.setBit (i, laneTracks.contains (edit->getAudioTracks()[i]));
        params.sampleRate = rate;
        ASSERT_TRUE (engine::Renderer::renderToFile (params));

        EXPECT_EQ (runSox ({ "--i", "-s", params.destFile.getFullPathName() }).trim(), "512000");
        const auto left = leftChannelViaSox (params.destFile, temp.getFolder().getChildFile ("left.raw"));
        ASSERT_EQ (left.size(), 512000u);
        if (! c.tone)
        {
            std::vector<double> onsets;
            // Starts as a full second of quiet, so that a click on the very first sample counts.
            // After that, a loud sample is a new onset only when at least 0.05 s (2400 samples) of
            // quiet came before it, which keeps the 2 ms click from counting more than once.
            int quiet = (int) rate;
            for (size_t i = 0; i < left.size(); ++i)
            {
                const bool loud = std::abs (left[i]) > 0.05f;
                if (loud && quiet >= (int) (0.05 * rate))
                    onsets.push_back ((double) i / rate);
                quiet = loud ? 0 : quiet + 1;
            }
            ASSERT_EQ (onsets.size(), 2u);
            EXPECT_NEAR (onsets[0], 0.0, 0.001);
            EXPECT_NEAR (onsets[1], 16.0 / 3.0, 0.001);
        }
        else
        {
            int crossings = 0;
            // Counts rising zero crossings from 1 s to 4 s, inside the first pass of the loop. A 1
            // kHz tone gives 3000 in those 3 s; plain resampling at speed 0.75 would lower it to
            // 750 Hz and give 2250.
            for (int i = (int) rate + 1; i < (int) (4 * rate); ++i)
                if (left[(size_t) i - 1] < 0.0f && left[(size_t) i] >= 0.0f)
                    ++crossings;
            EXPECT_NEAR (crossings / 3.0, 1000.0, 10.0);
        }
        project->removeNode (mixer);
        project->removeNode (node);
    }
}

TEST_F (WaveformTracksFixture, AOneShotShorterThanTheShortestLoopPlaysAtItsOwnSpeedThenSilence)
{
    constexpr double rate = 48000.0;
    struct Case { const char* name; int stretchMode; };
    const Case cases[] = { { "resampled", 0 }, { "stretched", 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.stretchMode == 1
            && engine::TimeStretcher::checkModeIsAvailable (engine::TimeStretcher::soundtouchBetter) != engine::TimeStretcher::soundtouchBetter)
            continue;
        // A 0.25 s, 1 kHz one-shot: half a beat at 120 BPM, in the 4-beat (2 s) loop.
        const auto source = temp.getFolder().getChildFile (juce::String ("shot") + juce::String (c.stretchMode) + ".wav");
        zarpo::testing::writeWaveFile (source, 2, rate, (int) (0.25 * rate), [] (int, int i)
        {
            return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate);
        });
        auto* node = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
        node->loadAudioFile (source);
        node->timeStretchMode = c.stretchMode;
        project->setTempo (120.0);
        project->wireUpWaveform (node);
        ASSERT_DOUBLE_EQ (node->length, 4.0);
        EXPECT_NEAR (node->lengthInSeconds, 0.25, 1e-9);   // the audio's own, as saved
        const auto laneTracks = tracksTaggedFor (*node);
        ASSERT_EQ (laneTracks.size(), 4);
        auto* clip = laneClip (laneTracks[0]);
        ASSERT_NE (clip, nullptr);
        // The half beat of audio is not stretched to fill the 4 beats: the speed stays 1 and the
        // loop still ends at 2 s, which leaves 1.75 s of silence in each pass.
        EXPECT_NEAR (clip->getSpeedRatio(), 1.0, 1e-9);
        EXPECT_NEAR (clip->getLoopRange().end, 2.0, 1e-9);
        auto* mixer = project->addNode (std::make_unique<MixerNode>());
        ASSERT_TRUE (project->connectNodes (node, mixer));

        auto* edit = project->getEdit();
        edit->getTransport().freePlaybackContext();
        engine::Renderer::Parameters params;
        params.edit = edit;
        params.destFile = temp.getFolder().getChildFile (juce::String ("shotout") + juce::String (c.stretchMode) + ".wav");
        // Two passes of the 2 s loop, so that the repeat is measured as well as the first start.
        params.time = { 0.0, 4.0 };
        // Only the first lane is rendered, the one whose clip was checked above.
        for (int i = 0; i < edit->getAudioTracks().size(); ++i)
            params.tracksToDo.setBit (i, edit->getAudioTracks()[i] == laneTracks[0]);
        params.sampleRate = rate;
        ASSERT_TRUE (engine::Renderer::renderToFile (params));

        const auto left = leftChannelViaSox (params.destFile, temp.getFolder().getChildFile ("shotleft.raw"));
        ASSERT_EQ (left.size(), (size_t) (4 * rate));
        // Sound for 0.25 s from each loop start, silence for the rest of each loop.
        for (double loopStart : { 0.0, 2.0 })
        {
            SCOPED_TRACE (loopStart);
            const auto from = (size_t) (loopStart * rate), to = (size_t) ((loopStart + 2.0) * rate);
            // The starting values make a silent loop fail: first would stay 2 s after the start
            // and last would stay at 0 s.
            size_t first = to, last = from;
            for (size_t i = from; i < to; ++i)
                if (std::abs (left[i]) > 0.05f)
                {
                    first = std::min (first, i);
                    last = i;
                }
            EXPECT_NEAR ((double) (first - from) / rate, 0.0, 0.005);
            EXPECT_NEAR ((double) (last - from) / rate, 0.25, 0.01);
            int crossings = 0;
            // Leaves out the first and last 25 ms of the sound, where its edges could disturb the
            // count. The 0.2 s between should hold 200 rising crossings, and the 20 Hz tolerance
            // allows 4 more or fewer.
            for (auto i = from + (size_t) (0.025 * rate) + 1; i < from + (size_t) (0.225 * rate); ++i)
                if (left[i - 1] < 0.0f && left[i] >= 0.0f)
                    ++crossings;
            EXPECT_NEAR (crossings / 0.2, 1000.0, 20.0);   // at its own pitch
        }
        project->removeNode (mixer);
        project->removeNode (node);
    }
}
