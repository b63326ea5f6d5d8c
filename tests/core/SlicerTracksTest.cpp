/*
 * Checks that a project gives a Slicer node a track and player of its own and keeps them in step
 * with the node's connections. The player reads the node's buffer, slice mask and lock through
 * pointers, so both work on the same audio. Notes from a connected Pattern reach that player
 * directly, or go into a MIDI sequence kept per track while the project is prerendering. The
 * wiring call must come before a test uses the node's player or playerTrack.
 */
#include "core/project/SlicerTracks.h"

#include "audio/SlicerPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeIdText.h"
#include "engine/Edit.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/AllocationCounter.h"
#include "support/HeadlessProjectFixture.h"
#include "support/PitchEstimate.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarpo;
using zarpo::engine::AudioTrack;

namespace
{
/** A project on a headless engine with Slicer nodes holding a short decoded loop. */
struct SlicerTracksFixture : zarpo::testing::HeadlessProjectFixture
{
    // The project takes ownership of the node, so the pointer returned is only borrowed. Four
    // markers over 4000 samples make four slices of 1000, the last one running to the end of the
    // buffer.
    Slicer* addSlicer (const juce::String& nodeName)
    {
        auto node = std::make_unique<Slicer>();
        node->name = nodeName;
        node->audioBuffer.setSize (2, 4000);
        // setSize leaves new samples undefined, so the buffer is cleared to make the loop silent.
        node->audioBuffer.clear();
        node->sliceMarkers = { 0, 1000, 2000, 3000 };
        return static_cast<Slicer*> (project->addNode (std::move (node)));
    }
};
} // namespace

TEST_F (SlicerTracksFixture, WiringTwiceLeavesOneMutedTrackWithThePlayerFirst)
{
    auto* slicer = addSlicer ("Break");
    project->wireUpSlicer (slicer);
    // The second call has to find the track and player made by the first; adding new ones would
    // make the node sound twice.
    project->wireUpSlicer (slicer);

    const auto tracks = tracksTaggedFor (*slicer);
    ASSERT_EQ (tracks.size(), 1);
    auto* track = tracks.getFirst();
    EXPECT_EQ (track->getName(), "Break");
    EXPECT_TRUE (track->isMuted());
    int players = 0;
    for (auto* p : track->pluginList.getPlugins())
        players += dynamic_cast<SlicerPlugin*> (p) != nullptr ? 1 : 0;
    EXPECT_EQ (players, 1);
    auto* first = dynamic_cast<SlicerPlugin*> (track->pluginList[0]);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getNumSlices(), 4);
    const auto view = first->getAudioDataView();
    // Addresses are compared, not contents: the player must see the node's own buffer, since a
    // copy would miss later edits to it.
    EXPECT_EQ (view.buffer, &slicer->audioBuffer);
    EXPECT_EQ (view.sliceMask, &slicer->activeSliceMask);
    EXPECT_EQ (view.lock, &slicer->bufferLock);
    EXPECT_EQ (slicer->player.get(), first);
    EXPECT_EQ (slicer->playerTrack.get(), track);
}

TEST_F (SlicerTracksFixture, RoutingFollowsTheOutputs)
{
    project->ensureMasterTrack();
    auto* mixer = static_cast<MixerNode*> (project->addNode (std::make_unique<MixerNode>()));
    auto* instrument = project->loadInternalPluginAsNode ("zelzel");
    auto* effect = project->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (instrument, nullptr);
    ASSERT_NE (effect, nullptr);

    auto* slicer = addSlicer ("Break");
    project->wireUpNodeForPlayback (slicer);
    auto* track = tracksTaggedFor (*slicer).getFirst();
    ASSERT_NE (track, nullptr);

    ASSERT_TRUE (project->connectNodes (slicer, instrument));
    ASSERT_TRUE (project->connectNodes (slicer, mixer));
    EXPECT_FALSE (track->isMuted());
    EXPECT_EQ (track->getOutput().getDestinationTrack(), project->getMasterTrack());
    EXPECT_NE (project->findMixerChannelPlugin (slicer), nullptr);

    ASSERT_TRUE (project->connectNodes (slicer, effect));
    // The track has one output, so connecting the effect moves it from the master to the effect's
    // track, even though the mixer is still connected.
    EXPECT_EQ (track->getOutput().getDestinationTrack(), effect->track.get());
    EXPECT_FALSE (effect->track->isMuted());

    for (auto* target : std::vector<CompositionNode*> { instrument, mixer, effect })
        project->disconnectNodes (slicer, target);
    // With no target left, the update must mute the track again, as it was before anything was
    // connected.
    project->updateSlicerRouting (slicer);
    EXPECT_TRUE (track->isMuted());
}

TEST_F (SlicerTracksFixture, NodesOfOneNameKeepTheirOwnTracksAndRemovalTakesThem)
{
    auto* first = addSlicer ("Loop");
    auto* second = addSlicer ("Loop");
    project->wireUpSlicer (first);
    project->wireUpSlicer (second);
    // Wiring the first node again after the second exists shows that a track is found by its node
    // and not by the shared name, which would match both.
    project->wireUpSlicer (first);
    ASSERT_EQ (tracksTaggedFor (*first).size(), 1);
    ASSERT_EQ (tracksTaggedFor (*second).size(), 1);
    EXPECT_NE (tracksTaggedFor (*first).getFirst(), tracksTaggedFor (*second).getFirst());

    const auto before = project->getEdit()->getAudioTracks().size();
    project->removeNode (second);
    EXPECT_EQ (project->getEdit()->getAudioTracks().size(), before - 1);
    EXPECT_EQ (tracksTaggedFor (*first).size(), 1);
}

TEST_F (SlicerTracksFixture, RoutedNotesReachThePlayerWithoutAllocatingOrThePrerenderSequence)
{
    auto* slicer = addSlicer ("Break");
    auto* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    project->wireUpNodeForPlayback (slicer);
    ASSERT_TRUE (project->connectNodes (pattern, slicer));
    auto* player = static_cast<SlicerPlugin*> (slicer->player.get());
    ASSERT_NE (player, nullptr);

    NoteEvent on;
    // Slices count up from pitch 48, so pitch 49 plays slice 1, which starts at sample 1000.
    on.note.pitch = 49;
    on.note.velocity = 1.0f;
    NoteEvent off = on;
    off.noteOn = false;
    // Anything allocated on first use happens in this pair, outside the counted call below.
    project->routeNoteToConnectedNodes (pattern, on);   // warm
    project->routeNoteToConnectedNodes (pattern, off);

    zarpo::testing::AllocationCounts counts;
    {
        // The clock's lock is taken before the counter starts, so only the routing call is
        // measured. The counts are copied out while the counter is still alive.
        const juce::ScopedLock sl (project->getClock().getLock());
        zarpo::testing::ScopedAllocationCount count;
        project->routeNoteToConnectedNodes (pattern, on);
        counts = count.get();
    }
    EXPECT_EQ (counts.total(), 0);
    // Three events were routed, on, off and on; the counter stands at 2 because the note-off
    // doesn't add to it.
    EXPECT_EQ (slicer->getActivityCounter(), 2);

    // The injected notes play slice 1 in the next block: the first voice at the start of its
    // release (64/64) and the second one, at velocity 1 each.
    slicer->audioBuffer.setSample (0, 1000, 0.5f);
    slicer->audioBuffer.setSample (0, 1001, 0.5f);
    player->initialise ({ 44100.0, 64, false });
    juce::AudioBuffer<float> block (2, 2);
    engine::PluginRenderContext rc;
    rc.destBuffer = &block;
    // One sample is enough, and it catches the first voice before its release has lowered the
    // level.
    rc.bufferNumSamples = 1;
    player->applyToBuffer (rc);
    // Both voices read 0.5 at the start of slice 1 with full gain, so they add up to 1.0.
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 1.0f);

    // With this flag set, a routed note is recorded in the sequence of the player's track, stamped
    // with prerenderTime. It is cleared right after the call so that later notes take the live
    // path again.
    project->prerendering = true;
    project->prerenderTime = 1.5;
    off.note.velocity = 0.5f;
    on.note.velocity = 0.5f;
    project->routeNoteToConnectedNodes (pattern, on);
    project->prerendering = false;
    const auto& sequence = project->prerenderSequences[slicer->playerTrack.get()];
    ASSERT_EQ (sequence.getNumEvents(), 1);
    const auto& recorded = sequence.getEventPointer (0)->message;
    EXPECT_TRUE (recorded.isNoteOn());
    EXPECT_EQ (recorded.getChannel(), 1);
    EXPECT_EQ (recorded.getNoteNumber(), 49);
    // MIDI velocity is a whole number up to 127: 0.5 * 127 = 63.5, which rounds to 64.
    EXPECT_EQ (recorded.getVelocity(), 64);
    EXPECT_DOUBLE_EQ (recorded.getTimeStamp(), 1.5);
}

TEST_F (SlicerTracksFixture, APatternPlaysEachSliceInTurnInAnOfflineRender)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed (Debian package sox)";
    // Four half-second tones, one per slice.
    const double rate = 44100.0;
    // The tones lie 110 Hz apart, so the 1 Hz tolerance at the end can't mistake one slice for
    // another.
    const double tones[] = { 220.0, 330.0, 440.0, 550.0 };
    auto* slicer = addSlicer ("Tones");
    slicer->audioBuffer.setSize (2, 4 * 22050);
    for (int i = 0; i < slicer->audioBuffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            slicer->audioBuffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * tones[i / 22050] * i / rate));
    slicer->sliceMarkers = { 0, 22050, 44100, 66150 };
    slicer->audioSampleRate = rate;

    project->ensureMasterTrack();
    auto* mixer = project->addNode (std::make_unique<MixerNode>());
    auto* pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
    for (int k = 0; k < 4; ++k)
    {
        Note n;
        n.start = k;
        n.duration = 0.9;
        // One note per beat on pitches 48 to 51 plays slices 0 to 3 in order. At 0.9 beats each, a
        // note ends before the next one starts.
        n.pitch = 48 + k;
        n.velocity = 1.0f;
        pattern->states[0].notes.push_back (n);
    }
    pattern->reserveStorage();
    project->wireUpNodeForPlayback (slicer);
    ASSERT_TRUE (project->connectNodes (slicer, mixer));
    ASSERT_TRUE (project->connectNodes (pattern, slicer));

    const double secondsPerBeat = 60.0 / project->getTempo();
    const double seconds = 4.0 * secondsPerBeat;
    // The offline render plays clips, so the pattern's notes must be written to the track before
    // it. They are temporary and are removed once the render is done.
    project->prerenderMidiToClips (seconds);
    auto* track = slicer->playerTrack.get();
    ASSERT_NE (track, nullptr);
    EXPECT_FALSE (track->getClips().isEmpty());   // the notes went onto the Slicer's own track

    const auto rendered = renderTrackThroughSox (*track, "slices", seconds, rate);
    project->clearTemporaryMidiClips();
    // One sample of slack covers rounding of the length. The check must stop the test here,
    // because the loop below reads the samples through a bare pointer.
    ASSERT_GE ((int) rendered.size(), (int) (seconds * rate) - 1);
    const auto* samples = rendered.data();
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (k);
        // Measuring starts 0.1 s into the beat, past the note's onset, and spans 0.2 s. At 120
        // BPM, for example, slice 2 starts at 1.0 s and is read from sample 48510 for 8820
        // samples, well inside its half second.
        const auto from = (int) ((k * secondsPerBeat + 0.1) * rate);
        EXPECT_NEAR (zarpo::testing::estimateFrequencyHz (samples + from, (int) (0.2 * rate), rate), tones[k], 1.0);
    }
}
