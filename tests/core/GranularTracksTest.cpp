/*
 * Follows a Granular node from its settings and sample buffer to the player plugin on its track.
 * Wiring makes the track and the player, connections decide where the track goes and whether it is
 * muted, and steps of the project's clock copy the parameters across. Starting and stopping the
 * project reaches the player through its transport and reset flags, which take effect when a block
 * is rendered. The tests drive the clock by hand and render blocks directly; the last one renders
 * a track through sox.
 */
#include "core/project/GranularTracks.h"

#include "audio/GranularPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/Granular.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ModulationWiring.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeIdText.h"
#include "engine/Edit.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/MacroKnobSource.h"
#include "audio/AudioPluginTestEdit.h"
#include "support/AllocationCounter.h"
#include "support/HeadlessProjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarpo;
using zarpo::engine::AudioTrack;

namespace
{
/** A project on a headless engine, its clock advanced by hand, with Granular nodes holding a
    second of a 220 Hz tone. */
struct GranularTracksFixture : zarpo::testing::HeadlessProjectFixture
{
    // The buffer is filled before the project takes ownership of the node. The pointer returned is
    // only borrowed and ends with removeNode. Both channels hold the same tone with a peak of 0.5.
    Granular* addGranular (const juce::String& nodeName)
    {
        auto node = std::make_unique<Granular>();
        node->name = nodeName;
        node->audioBuffer.setSize (2, 44100);
        for (int i = 0; i < 44100; ++i)
            for (int c = 0; c < 2; ++c)
                node->audioBuffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0));
        return static_cast<Granular*> (project->addNode (std::move (node)));
    }

    // The cast is not checked at run time and passes a null player on as null, so call it after
    // wiring.
    static GranularPlugin* playerOf (Granular& node) { return static_cast<GranularPlugin*> (node.player.get()); }

    void step() { project->getClock().advanceManually (8.0); }
};
} // namespace

TEST_F (GranularTracksFixture, WiringTwiceLeavesOneMutedTrackWithThePlayerFirstAndTheNodesSettings)
{
    auto* granular = addGranular ("Cloud");
    granular->granularMode = 1;
    granular->envelopeType = 2;
    granular->setParamValue ("grainSize", 250.0f);
    granular->findParam ("density")->modulation = 500.0f;   // the effective value is held to the range
    // Wires through both entry points on purpose: the second must find the track of the first and
    // not add another.
    project->wireUpGranular (granular);
    project->wireUpNodeForPlayback (granular);

    const auto tracks = tracksTaggedFor (*granular);
    ASSERT_EQ (tracks.size(), 1);
    auto* track = tracks.getFirst();
    EXPECT_EQ (track->getName(), "Cloud");
    EXPECT_TRUE (track->isMuted());
    int players = 0;
    // Counts over the whole list, as looking only at the first place would miss a second player
    // further down.
    for (auto* p : track->pluginList.getPlugins())
        players += dynamic_cast<GranularPlugin*> (p) != nullptr ? 1 : 0;
    EXPECT_EQ (players, 1);
    auto* first = dynamic_cast<GranularPlugin*> (track->pluginList[0]);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, playerOf (*granular));
    EXPECT_EQ (granular->playerTrack.get(), track);

    const auto view = first->getAudioDataView();
    // Compares addresses: the player reads the node's own buffer under the node's own lock, not a
    // copy.
    EXPECT_EQ (view.buffer, &granular->audioBuffer);
    EXPECT_EQ (view.lock, &granular->bufferLock);
    EXPECT_DOUBLE_EQ (view.sampleRate, 44100.0);
    EXPECT_EQ (first->granularMode.load(), 1);
    EXPECT_TRUE (first->resetRequested.load());
    EXPECT_EQ ((int) first->envelopeType, 2);
    EXPECT_FLOAT_EQ (first->grainSize, 250.0f);
    // A modulation of 500 drives the density far past its range, and the player receives the upper
    // limit of 100.
    EXPECT_FLOAT_EQ (first->density, 100.0f);
    EXPECT_FLOAT_EQ (first->position, 0.5f);
}

TEST_F (GranularTracksFixture, RoutingFollowsTheOutputsAndRemovalTakesTheTrack)
{
    project->ensureMasterTrack();
    auto* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    auto* instrument = project->loadInternalPluginAsNode ("zelzel");
    auto* effect = project->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (instrument, nullptr);
    ASSERT_NE (effect, nullptr);

    auto* granular = addGranular ("Cloud");
    auto* other = addGranular ("Cloud");   // same name, a track of its own
    project->wireUpNodeForPlayback (granular);
    project->wireUpNodeForPlayback (other);
    auto* track = tracksTaggedFor (*granular).getFirst();
    ASSERT_NE (track, nullptr);

    project->updateGranularRouting (granular);
    EXPECT_TRUE (track->isMuted());
    ASSERT_TRUE (project->connectNodes (granular, instrument));
    ASSERT_TRUE (project->connectNodes (granular, mixer));
    EXPECT_FALSE (track->isMuted());
    // The instrument connection doesn't take the audio; with a mixer connected as well, the track
    // plays into the master track.
    EXPECT_EQ (track->getOutput().getDestinationTrack(), project->getMasterTrack());
    EXPECT_NE (project->findMixerChannelPlugin (granular), nullptr);

    ASSERT_TRUE (project->connectNodes (granular, effect));
    // Once an effect is connected, the output moves from the master track to the effect's track,
    // although the mixer is still connected.
    EXPECT_EQ (track->getOutput().getDestinationTrack(), effect->track.get());
    EXPECT_FALSE (effect->track->isMuted());

    const auto before = project->getEdit()->getAudioTracks().size();
    project->removeNode (granular);
    EXPECT_EQ (project->getEdit()->getAudioTracks().size(), before - 1);
    // Both nodes are called "Cloud", so this holds only if tracks are matched by the node's tag
    // and not by name.
    EXPECT_EQ (tracksTaggedFor (*other).size(), 1);
}

TEST_F (GranularTracksFixture, EachStepCopiesTheModulatedParametersAndAModeChangeResetsOnce)
{
    auto* granular = addGranular ("Cloud");
    project->wireUpNodeForPlayback (granular);
    auto* player = playerOf (*granular);
    ASSERT_NE (player, nullptr);
    auto* macro = project->getModulationMatrix().addMacroKnob ("Macro");
    macro->value = 1.0f;
    // The target is written as the node's id text, a colon and the parameter's name.
    project->getModulationMatrix().addRoute (macro->id, ModulationWiring::nodeIdText (*granular) + ":density", 0.5f);
    // Wiring leaves a reset pending. It is cleared here so that the check after the first step
    // shows that starting to play asks for none.
    player->resetRequested = false;

    project->play();
    step();
    const auto* density = granular->findParam ("density");
    EXPECT_NE (density->modulation, 0.0f);
    EXPECT_FLOAT_EQ (player->density, density->getEffectiveValue());
    EXPECT_NE ((float) player->density, 10.0f);
    EXPECT_TRUE (player->transportPlaying.load());
    EXPECT_FALSE (player->resetRequested.load());

    granular->granularMode = 1;
    granular->envelopeType = 1;
    granular->setParamValue ("pitch", -7.0f);
    step();
    EXPECT_EQ (player->granularMode.load(), 1);
    EXPECT_EQ ((int) player->envelopeType, 1);
    EXPECT_FLOAT_EQ (player->pitch, -7.0f);
    // Reads the flag and clears it in one go, so the next step shows whether the unchanged mode
    // asks for another reset.
    EXPECT_TRUE (player->resetRequested.exchange (false));
    step();
    EXPECT_FALSE (player->resetRequested.load());

    // A re-route marks the cache; its rebuild and every later step allocate nothing.
    project->updateGranularRouting (granular);
    {
        // Counting starts after the re-route but before the first step, so the rebuild of the
        // cache is among the 100 steps measured.
        const zarpo::testing::ScopedAllocationCount count;
        for (int i = 0; i < 100; ++i)
            step();
        EXPECT_EQ (count.get().total(), 0);
    }
    granular->setParamValue ("scatter", 0.75f);   // the rebuilt cache still reaches the player
    step();
    EXPECT_FLOAT_EQ (player->scatter, 0.75f);
}

TEST_F (GranularTracksFixture, StoppingSilencesEveryGrainAtTheNextBlock)
{
    auto* granular = addGranular ("Cloud");
    project->wireUpNodeForPlayback (granular);
    auto* player = playerOf (*granular);
    ASSERT_NE (player, nullptr);
    // The blocks are rendered by calling the player directly, so the test has to give it the rate
    // and block size itself.
    player->initialise ({ 44100.0, 512, false });
    project->play();
    step();
    player->resetRequested = false;

    juce::AudioBuffer<float> block (2, 512);
    // Four blocks are 2048 samples, about 46 ms; the level is taken from the last.
    for (int i = 0; i < 4; ++i)
        zarpo::testing::renderBlock (*player, block);
    EXPECT_GT (block.getMagnitude (0, 512), 0.0f);

    project->stop();
    EXPECT_FALSE (player->transportPlaying.load());
    EXPECT_TRUE (player->resetRequested.load());
    zarpo::testing::renderBlock (*player, block);
    // Exactly zero: grains are cut off in the first block after the stop, with no fade running on
    // into it.
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    for (const auto& g : player->getGrains())
        EXPECT_FALSE (g.active);
}

TEST_F (GranularTracksFixture, RoutedNotesReachThePlayerAndThePrerenderSequence)
{
    auto* granular = addGranular ("Cloud");
    auto* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    project->wireUpNodeForPlayback (granular);
    ASSERT_TRUE (project->connectNodes (pattern, granular));
    auto* player = playerOf (*granular);
    ASSERT_NE (player, nullptr);
    // Set on the player and not on the node; this test never steps the clock, and a step would
    // copy the node's mode over it.
    player->granularMode = 1;

    NoteEvent on;
    on.note.pitch = 72;
    on.note.velocity = 1.0f;
    project->routeNoteToConnectedNodes (pattern, on);
    EXPECT_EQ (granular->getActivityCounter(), 1);
    juce::AudioBuffer<float> block (2, 64);
    zarpo::testing::renderBlock (*player, block);
    ASSERT_TRUE (player->getGrains()[0].active);
    EXPECT_EQ (player->getGrains()[0].note, 72);
    // Note 72 is an octave above 60, so its grain runs at 2^(12/12) = 2 times the speed.
    EXPECT_NEAR (player->getGrains()[0].rate, 2.0, 1.0e-9);

    // While this flag is set, a routed note is written to the sequence of the player's track,
    // stamped with prerenderTime. It must be cleared afterwards, or later notes would be recorded
    // as well.
    project->prerendering = true;
    project->prerenderTime = 0.25;
    on.note.velocity = 0.5f;
    project->routeNoteToConnectedNodes (pattern, on);
    project->prerendering = false;
    const auto& sequence = project->prerenderSequences[granular->playerTrack.get()];
    ASSERT_EQ (sequence.getNumEvents(), 1);
    const auto& recorded = sequence.getEventPointer (0)->message;
    EXPECT_TRUE (recorded.isNoteOn());
    EXPECT_EQ (recorded.getChannel(), 1);
    // 0.5 of 127 is 63.5, which rounds up to 64.
    EXPECT_EQ (recorded.getVelocity(), 64);
    EXPECT_DOUBLE_EQ (recorded.getTimeStamp(), 0.25);
}

TEST_F (GranularTracksFixture, AFreeRunningCloudRendersWhilePlayingAndSilenceOnceStopped)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed (Debian package sox)";

    project->ensureMasterTrack();
    auto* mixer = project->addNode (std::make_unique<MixerNode>());
    auto* granular = addGranular ("Cloud");
    granular->setParamValue ("density", 40.0f);
    project->wireUpNodeForPlayback (granular);
    ASSERT_TRUE (project->connectNodes (granular, mixer));
    auto* track = granular->playerTrack.get();
    ASSERT_NE (track, nullptr);

    // A second of the track, and its loudest sample.
    auto render = [&] (const juce::String& name)
    {
        const auto samples = renderTrackThroughSox (*track, name, 1.0, 44100.0);
        // A second is 44100 samples; the bound allows the file to be up to 100 short.
        EXPECT_GE ((int) samples.size(), 44000);
        float peak = 0.0f;
        for (const auto sample : samples)
            peak = std::max (peak, std::abs (sample));
        return peak;
    };

    project->play();
    // No notes are sent, so the sound must come from the cloud itself while the transport runs.
    step();
    EXPECT_GT (render ("playing"), 0.05f);

    project->stop();
    // Demands exact silence from the same track that was audible above, so a grain that outlives
    // the stop would fail it.
    EXPECT_EQ (render ("stopped"), 0.0f);
}
