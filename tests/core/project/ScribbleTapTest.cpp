/*
 * Checks how a project puts a scrubber on the first track of a Waveform or Slicer and takes it off
 * again. A test builds a fresh TapProject, adds a node, then calls insertScribblePlugin,
 * findScribblePlugin and removeScribblePlugin and looks at the engine tracks tagged for that node.
 * While the tap is in, its track plays to the master and a Waveform's other lanes are muted; after
 * removal the node's connections decide mute and output again. Where no tap can go, a snapshot of
 * the tracks must stay equal. The last test pulls blocks through the host device itself, so the
 * capture grows by a known number of samples before it is written to a file.
 */
#include "core/project/ScribbleTap.h"

#include "audio/ScribblePlugin.h"
#include "audio/SlicerPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "core/project/NodeIdText.h"
#include "engine/Edit.h"
#include "engine/DeviceManager.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "support/HeadlessProjectFixture.h"
#include "support/TempHome.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarpo;
using zarpo::engine::AudioTrack;

namespace
{
/** A project on a headless engine, with or without the scrubber type and, when asked, with a
    host device at a rate; Waveform audio lies in a fresh folder. */
struct TapProject
{
    // Plug-in types are registered before the project is made, and the host is initialised before
    // it but prepared after the master track exists. With hostRate 0 both host calls are left out,
    // and a tap then records at 44.1 kHz.
    explicit TapProject (bool offerScribble = true, double hostRate = 0.0)
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        // Without this registration the engine cannot make a scrubber, which is how a test gets a
        // project where insertion must do nothing.
        if (offerScribble)
            registerScribbleType (audioEngine.getPluginManager());
        if (hostRate > 0.0)
            host().initialise ({ hostRate, 512, 2, 2, {}, {} });
        project = std::make_unique<ZarpoProject> (audioEngine, zarpo::testing::handDrivenClock());
        project->ensureMasterTrack();
        // The block size matches the one given to initialise and the 512-sample blocks that the
        // capture test pulls.
        if (hostRate > 0.0)
            host().prepareToPlay (hostRate, 512);
    }

    // The project uses audioEngine and must go before it. Reverse member order would give the
    // same, as project is declared last; the reset keeps this true if members are moved.
    ~TapProject() { project.reset(); }

    engine::HostedAudioDeviceInterface& host() { return audioEngine.getDeviceManager().getHostedAudioDeviceInterface(); }

    /** A wired Waveform "Loop" of two seconds of stereo 8 kHz audio. */
    Waveform* addWaveform (int outputRouting = 0)
    {
        const auto file = temp.getFolder().getChildFile ("loop.wav");
        // 16000 frames at 8000 Hz make the two seconds. Samples run from 0.25 to 0.349 and never
        // touch zero, so a stretch scrubbed from anywhere in the file is clearly louder than
        // silence.
        zarpo::testing::writeWaveFile (file, 2, 8000.0, 16000, [] (int, int i) { return 0.25f + 0.001f * (float) (i % 100); });
        auto node = std::make_unique<Waveform>();
        node->loadAudioFile (file);
        node->name = "Loop";
        node->outputRouting = outputRouting;
        // addNode takes over the unique_ptr, so from here on the node is reached through the
        // returned pointer, which stays owned by the project.
        auto* waveform = static_cast<Waveform*> (project->addNode (std::move (node)));
        project->wireUpWaveform (waveform);
        return waveform;
    }

    // Four slices of 1000 samples in a silent stereo buffer, enough for tests that look at
    // pointers and routing but not at sound. With wire false the node is in the project but has no
    // track.
    Slicer* addSlicer (bool wire = true)
    {
        auto node = std::make_unique<Slicer>();
        node->name = "Break";
        node->audioBuffer.setSize (2, 4000);
        node->audioBuffer.clear();
        node->audioSampleRate = 22050.0;
        node->sliceMarkers = { 0, 1000, 2000, 3000 };
        auto* slicer = static_cast<Slicer*> (project->addNode (std::move (node)));
        if (wire)
            project->wireUpSlicer (slicer);
        return slicer;
    }

    // Tests take the first entry as the track the tap belongs on, and the entries after it as the
    // further lanes.
    juce::Array<AudioTrack*> tracksOf (const CompositionNode& node) const { return zarpo::testing::tracksTaggedFor (*project, node); }

    /** Every track's name, mute and plug-in types, to tell that nothing changed. */
    juce::StringArray snapshot() const
    {
        // Lines follow the edit's track order and, within a line, the plug-in order. An added
        // track, a changed mute or an extra scrubber therefore makes two snapshots differ.
        juce::StringArray lines;
        for (auto* t : project->getEdit()->getAudioTracks())
        {
            auto line = t->getName() + (t->isMuted() ? " muted:" : " sounding:");
            for (auto* p : t->pluginList.getPlugins())
                line << " " << p->getPluginType();
            lines.add (line);
        }
        return lines;
    }

    // Counts to the end of the chain instead of stopping at the first hit, so a second scrubber
    // from a repeated insertion shows up as 2.
    static int scrubbersOn (AudioTrack& track)
    {
        int n = 0;
        for (auto* p : track.pluginList.getPlugins())
            n += dynamic_cast<ScribblePlugin*> (p) != nullptr ? 1 : 0;
        return n;
    }

    /** Whether the scrubber sits right before the track's last plug-in, the level meter. */
    static bool isJustAheadOfTheMeter (AudioTrack& track, ScribblePlugin* tap)
    {
        const int n = track.pluginList.size();
        // The size test comes first because n - 2 would be negative on a shorter chain. With five
        // plug-ins the tap must be at index 3 and the meter at index 4.
        return n >= 2 && track.pluginList[n - 2] == tap && dynamic_cast<engine::LevelMeterPlugin*> (track.pluginList[n - 1]) != nullptr;
    }

    // Members are built in this order and destroyed in reverse: the temporary home is there before
    // the engine starts and outlasts it, and the project goes first.
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedTempDirectory temp;
    engine::Engine audioEngine { "ZarpoTest", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
};
} // namespace

// The tap goes on the track of lane 1 in either routing: the node's own when merged, " L1" per lane.
TEST (ScribbleTap, OnAWaveformOnlyTheTappedFirstLaneSoundsUntilRemoval)
{
    struct Case
    {
        const char* name;
        int outputRouting;
        const char* tapped;
    };
    const Case cases[] = { { "merged", 0, "Loop" }, { "per lane", 1, "Loop L1" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TapProject t;
        auto* node = t.addWaveform (c.outputRouting);
        auto* mixer = t.project->addNode (std::make_unique<MixerNode>());
        // The connection gives the node an output. Without one, its tracks would be muted after
        // removal and the last checks of this test would not hold.
        ASSERT_TRUE (t.project->connectNodes (node, mixer));
        const auto tracks = t.tracksOf (*node);
        // Both routings make four tracks. This has to be an ASSERT, since the loops below index
        // lanes 1 to 3.
        ASSERT_EQ (tracks.size(), 4);
        auto* first = tracks.getFirst();
        ASSERT_EQ (first->getName(), c.tapped);

        t.project->insertScribblePlugin (node);
        auto* tap = t.project->findScribblePlugin (node);
        ASSERT_NE (tap, nullptr);
        EXPECT_TRUE (TapProject::isJustAheadOfTheMeter (*first, tap));
        EXPECT_FALSE (first->isMuted());
        EXPECT_EQ (first->getOutput().getDestinationTrack(), t.project->getMasterTrack());
        for (int lane = 1; lane < 4; ++lane)
            EXPECT_TRUE (tracks[lane]->isMuted()) << tracks[lane]->getName().toStdString();

        // The tap reads the node's working file, and records at 44.1 kHz without a device.
        const auto view = tap->getAudioDataView();
        ASSERT_NE (view.buffer, nullptr);
        // Length and rate are those of the file, 16000 samples at 8000 Hz, not values converted to
        // the 44.1 kHz of the capture.
        EXPECT_EQ (view.buffer->getNumSamples(), 16000);
        EXPECT_DOUBLE_EQ (view.sampleRate, 8000.0);
        // A Waveform has no slices to offer, so the view carries no markers, unlike that of a
        // Slicer.
        EXPECT_EQ (view.markers, nullptr);
        EXPECT_DOUBLE_EQ (tap->getCaptureSampleRate(), 44100.0);
        // Room for one minute: 44100 * 60 = 2646000 samples per channel, already allocated when
        // the tap is inserted.
        EXPECT_EQ (tap->getCaptureBuffer().getNumSamples(), 44100 * 60);
        EXPECT_EQ (tap->getCaptureBuffer().getNumChannels(), 2);

        // Arming again changes nothing.
        const auto before = t.snapshot();
        t.project->insertScribblePlugin (node);
        EXPECT_EQ (t.snapshot(), before);
        // The same pointer shows that the first tap was kept. A removed and newly made scrubber in
        // the same place would give an equal snapshot.
        EXPECT_EQ (t.project->findScribblePlugin (node), tap);
        EXPECT_EQ (TapProject::scrubbersOn (*first), 1);

        t.project->removeScribblePlugin (node);
        EXPECT_EQ (t.project->findScribblePlugin (node), nullptr);
        EXPECT_EQ (TapProject::scrubbersOn (*first), 0);
        for (auto* track : tracks)
            EXPECT_FALSE (track->isMuted()) << track->getName().toStdString();
        EXPECT_EQ (first->getOutput().getDestinationTrack(), t.project->getMasterTrack());
    }
}

TEST (ScribbleTap, OnASlicerTheTapReadsTheNodesAudioAndMarkers)
{
    TapProject t;
    auto* node = t.addSlicer();
    t.project->insertScribblePlugin (node);
    auto* tap = t.project->findScribblePlugin (node);
    ASSERT_NE (tap, nullptr);
    auto* track = t.tracksOf (*node).getFirst();
    EXPECT_TRUE (TapProject::isJustAheadOfTheMeter (*track, tap));
    EXPECT_NE (dynamic_cast<SlicerPlugin*> (track->pluginList[0]), nullptr);   // the player stays first
    EXPECT_FALSE (track->isMuted());

    const auto view = tap->getAudioDataView();
    // Addresses are compared, not contents: the view must refer to the node's own buffer, markers
    // and lock instead of copies, so it is of use only while the node lives.
    EXPECT_EQ (view.buffer, &node->audioBuffer);
    EXPECT_EQ (view.markers, &node->sliceMarkers);
    EXPECT_EQ (view.lock, &node->bufferLock);
    EXPECT_DOUBLE_EQ (view.sampleRate, 22050.0);
}

// Arming plays the track to the master whatever the node's outputs; disarming must not leave it
// there, nor leave a node without outputs sounding.
TEST (ScribbleTap, DisarmingRoutesAndMutesTheNodeByItsOutputsAgain)
{
    struct Case
    {
        const char* name;
        bool slicer;
        bool feedsEffect;
    };
    const Case cases[] = {
        { "a Waveform without outputs falls silent", false, false },
        { "a Waveform feeding an effect feeds it on every lane", false, true },
        { "a Slicer without outputs falls silent", true, false },
        { "a Slicer feeding an effect feeds it again", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TapProject t;
        // One branch needs the cast to the base class, because Slicer* and Waveform* have no
        // common type for the conditional operator; the other then converts by itself.
        CompositionNode* node = c.slicer ? (CompositionNode*) t.addSlicer() : t.addWaveform();
        // The reverb is loaded in all four cases, so the cases differ by the connection and not by
        // what the project contains.
        auto* effect = t.project->loadInternalEffectAsNode ("reverb");
        ASSERT_NE (effect, nullptr);
        if (c.feedsEffect)
            ASSERT_TRUE (t.project->connectNodes (node, effect));

        t.project->insertScribblePlugin (node);
        auto* tapped = t.tracksOf (*node).getFirst();
        ASSERT_NE (t.project->findScribblePlugin (node), nullptr);
        // Holds in the cases without outputs too: arming has to unmute a track that the node's
        // missing connections would keep silent.
        EXPECT_FALSE (tapped->isMuted());
        EXPECT_EQ (tapped->getOutput().getDestinationTrack(), t.project->getMasterTrack());

        t.project->removeScribblePlugin (node);
        for (auto* track : t.tracksOf (*node))
        {
            SCOPED_TRACE (track->getName().toStdString());
            // Mute is the opposite of having an output: true in the cases without a connection,
            // false on all lanes when the effect is fed. The destination matters just for the
            // latter, hence the condition below.
            EXPECT_EQ (track->isMuted(), ! c.feedsEffect);
            if (c.feedsEffect)
                EXPECT_EQ (track->getOutput().getDestinationTrack(), effect->track.get());
        }
    }
}

TEST (ScribbleTap, WhereNoTapCanGoNothingChanges)
{
    struct Case
    {
        const char* name;
        bool offerScribble;
        int outputRouting;     // -1: an unwired Slicer
    };
    const Case cases[] = {
        { "an engine without the type, as in the plug-in builds", false, 0 },
        { "a node without a track", true, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TapProject t (c.offerScribble);
        // Routing -1 stands for a Slicer left unwired. The Waveform of the other case does have
        // tracks, so there the absent type alone prevents the tap.
        CompositionNode* node = c.outputRouting >= 0 ? (CompositionNode*) t.addWaveform (c.outputRouting) : t.addSlicer (false);
        const auto before = t.snapshot();
        t.project->insertScribblePlugin (node);
        EXPECT_EQ (t.project->findScribblePlugin (node), nullptr);
        EXPECT_EQ (t.snapshot(), before);
        // Removal with no tap in place must be without effect as well, and must not reroute or
        // mute by mistake.
        t.project->removeScribblePlugin (node);
        EXPECT_EQ (t.snapshot(), before);
    }
}

// A scripted gesture on the tap of a Waveform, played by the host device, written out as the
// editor does and read back by sox.
TEST (ScribbleTap, AScrubbedCaptureWrittenAsWaveIsReadBackAtTheDeviceRate)
{
    TapProject t (true, 48000.0);
    auto* node = t.addWaveform();
    t.project->insertScribblePlugin (node);
    auto* tap = t.project->findScribblePlugin (node);
    ASSERT_NE (tap, nullptr);
    EXPECT_DOUBLE_EQ (tap->getCaptureSampleRate(), 48000.0);
    EXPECT_EQ (tap->getCaptureBuffer().getNumSamples(), 48000 * 60);
    // The playback context must exist and the pending edit changes be applied before blocks are
    // pulled, so that the freshly inserted tap takes part in playback.
    t.project->getEdit()->getTransport().ensureContextAllocated();
    t.project->getEdit()->dispatchPendingUpdates();

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    auto run = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            // processBlock takes its input from the block it writes to. Without clearing, the
            // output of one round would be the device input of the next.
            block.clear();
            t.host().processBlock (block, midi);
            loudest = std::max (loudest, block.getMagnitude (0, 0, 512));
        }
    };
    struct Gesture
    {
        double position, speed;
        int blocks;
    };
    for (const auto& g : { Gesture { 0.2, 1.0, 20 }, Gesture { 0.7, 2.0, 10 } })
    {
        // Position and speed are set before scrubActive, so the first active block already runs
        // with this gesture's values.
        tap->scrubPosition = g.position;
        tap->scrubSpeed = g.speed;
        tap->scrubActive = true;
        run (g.blocks);
        tap->scrubActive = false;
        // Three blocks with the scrubber at rest follow each gesture; they must add nothing to the
        // capture.
        run (3);
    }
    EXPECT_GT (loudest, 0.1f);   // the scrubbed audio reached the device
    const int captured = tap->getCaptureWritePos();
    // 20 + 10 active blocks of 512 samples give 15360. The six resting blocks would raise it to
    // 18432 if they were recorded.
    EXPECT_EQ (captured, 30 * 512);

    const auto wav = t.temp.getFolder().getChildFile ("scribble.wav");
    {
        juce::WavAudioFormat format;
        // The writer owns the stream and lives in this inner scope: its destruction completes the
        // wave header and closes the file before sox opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), tap->getCaptureSampleRate(), 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Writes the recorded part alone; the rest of the one-minute buffer lies beyond the write
        // position.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tap->getCaptureBuffer(), 0, captured));
    }

    // The skip comes this late so that the scrubbing, capture and writing checks above still run
    // where sox is absent.
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed (Debian package sox)";
    juce::ChildProcess info;
    ASSERT_TRUE (info.start (juce::StringArray { "sox", "--i", wav.getFullPathName() }));
    const auto text = info.readAllProcessOutput();
    // The blanks before the colon belong to sox's column layout and must match exactly.
    EXPECT_TRUE (text.contains ("Sample Rate    : 48000")) << text;
    EXPECT_TRUE (text.contains ("Channels       : 2")) << text;
    // sox counts samples per channel, so a stereo file of 15360 frames is reported as 15360
    // samples, not 30720.
    EXPECT_TRUE (text.contains (juce::String (captured) + " samples")) << text;
}
