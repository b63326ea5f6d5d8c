// The vocal instrument as a project's "melisk" node: default set-up, a Sequencer stepping its
// lyric states on the clock thread, and a render.
#include "audio/MeliskPlugin.h"

#include "audio/MeliskPresets.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Sequencer.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/Renderer.h"
#include "engine/TransportControl.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/AllocationCounter.h"
#include "support/HandDrivenProject.h"
#include "support/ProgramLog.h"
#include "support/PitchEstimate.h"
#include "support/TempHome.h"
#include "support/ToolOutput.h"

#include <gtest/gtest.h>

#include <thread>

namespace zarpo
{
namespace
{
/** A project on a headless engine that knows the program's plug-ins; its clock is driven by hand. */
struct VocalProject
{
    // Declared first, so it is built before the engine and the project and destroyed after both.
    // render() puts its WAV files into this folder.
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;

    VocalProject()
    {
        // Both registrations come before the project is made, so the project starts with a plug-in
        // manager that already knows the types it will be asked to load.
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());
    }

    ~VocalProject() { project.reset(); }

    // Gives null when the node's plug-in is of another class, because the cast is checked at run
    // time.
    static MeliskPlugin* vocalOf (PluginNode& node) { return dynamic_cast<MeliskPlugin*> (node.plugin.get()); }

    // The project owns the new node; the returned pointer is only borrowed and must not outlive
    // it. Notes and length go into state 0, and storage is reserved once both are in place.
    Pattern* pattern (std::initializer_list<Note> notes, double lengthBeats)
    {
        auto* p = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
        p->states[0].notes = notes;
        p->states[0].length = lengthBeats;
        p->reserveStorage();
        return p;
    }

    /** Renders the node's track for the given seconds into a WAV file. */
    juce::File render (PluginNode& node, double seconds, const juce::String& name)
    {
        // The notes must be in the edit as clips before the renderer reads it, and the playback
        // context is released before rendering starts. The temporary clips are cleared before the
        // result is looked at, so a failed render leaves none behind either; it returns an empty
        // File, for which existsAsFile() is false.
        project->prerenderMidiToClips (seconds);
        auto& edit = *project->getEdit();
        edit.getTransport().freePlaybackContext();
        engine::Renderer::Parameters params;
        params.edit = &edit;
        params.destFile = home.getFolder().getChildFile (name);
        params.time = { 0.0, seconds };
        // The mask counts positions in getAllTracks(): a node on the third track sets bit 2, and
        // the other tracks stay out of the file.
        params.tracksToDo.setBit (edit.getAllTracks().indexOf (node.track.get()));
        params.sampleRate = 44100.0;
        params.bitDepth = 24;
        const auto rendered = engine::Renderer::renderToFile (params);
        project->clearTemporaryMidiClips();
        return rendered ? params.destFile : juce::File();
    }
};

Note note (double start, double duration, int pitch)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = 0.9f;
    return n;
}
} // namespace

TEST (MeliskPluginInProject, NewNodeStartsWithAFactoryPresetAndLogsIt)
{
    VocalProject p;
    auto* node = p.project->loadInternalPluginAsNode ("melisk");
    ASSERT_NE (node, nullptr);
    auto* vocal = VocalProject::vocalOf (*node);
    ASSERT_NE (vocal, nullptr);
    EXPECT_EQ (node->track->getName(), "Melisk");
    EXPECT_EQ (node->internalType, "melisk");
    EXPECT_TRUE (node->acceptsControlInput());

    // The test does not fix which preset a new node receives, so it searches for a row that fits.
    // Lyric, release, level and blend must agree in the same row, compared exactly because the
    // floats should arrive unchanged.
    const MeliskPreset* loaded = nullptr;
    for (const auto& preset : meliskPresets)
        if (vocal->getLyricText (0) == preset.lyric && vocal->ampRelease.load() == preset.values.ampRelease
            && vocal->masterLevel.load() == preset.values.masterLevel && vocal->vowelBlend.load() == preset.values.vowelBlend)
            loaded = &preset;
    ASSERT_NE (loaded, nullptr) << "the settings and lyric are one of the factory rows";
    // An empty log text skips these two checks instead of failing them.
    const auto log = testing::programLogText();
    if (log.isNotEmpty())
    {
        EXPECT_TRUE (log.contains ("MeliskPlugin: Created"));
        EXPECT_TRUE (log.contains (juce::String ("Melisk: Loaded preset '") + loaded->name + "'"));
    }
}

TEST (MeliskPluginInProject, ASequencerStepsTheLyricStatesOnTheClockWithoutAllocatingOrWaiting)
{
    VocalProject p;
    auto* node = p.project->loadInternalPluginAsNode ("melisk");
    ASSERT_NE (node, nullptr);
    auto* vocal = VocalProject::vocalOf (*node);
    vocal->addLyricState();
    vocal->addLyricState();
    vocal->setLyricText (1, "hello");
    vocal->setLyricText (2, "[s] [s]");
    // With a loop of one beat, advancing the clock by one beat crosses exactly one loop end.
    node->loopLengthBeats = 1.0;

    auto* sequencer = static_cast<Sequencer*> (p.project->addNode (std::make_unique<Sequencer>()));
    sequencer->setStep (0, 0);
    sequencer->setStep (1, 1);
    sequencer->setStep (2, 2);
    ASSERT_TRUE (p.project->connectNodes (sequencer, node));
    ASSERT_EQ (sequencer->targetNodeId, node->id);

    // The clock thread's stand-in steps one loop at a time while msg holds the lyric mutex, as
    // a lyric edit would: a switch that waited for it would never come back.
    const auto beatMs = 60000.0 / p.project->getClock().getMasterTempo();
    // Room for the results is reserved before counting begins; otherwise the push_back calls in
    // the clock thread would show up as allocations.
    std::vector<int> activeAfterLoop;
    activeAfterLoop.reserve (8);
    testing::AllocationCounts counted;
    {
        const std::lock_guard<std::mutex> editing (vocal->getLyricMutex());
        std::thread clock ([&]
        {
            // Counting starts inside the thread and is read before its function returns, so the
            // cost of creating and joining the thread stays out.
            testing::ScopedAllocationCount count;
            for (int loop = 0; loop < 4; ++loop)
            {
                // The extra millisecond carries the clock past the loop end. At 120 beats a minute
                // four rounds reach 2004 ms, still inside the fifth beat, so the surplus causes no
                // additional step.
                p.project->getClock().advanceManually (beatMs + 1.0);
                activeAfterLoop.push_back (node->getActiveStateIndex());
            }
            counted = count.get();
        });
        clock.join();
    }
    EXPECT_EQ (counted.total(), 0);
    // State 0 is active at the start, so the first loop end already moves to 1; after state 2 the
    // sequence returns to 0.
    EXPECT_EQ (activeAfterLoop, (std::vector<int> { 1, 2, 0, 1 }));
    EXPECT_EQ (vocal->getActiveSyllablesSnapshot()->front().phonemes.size(), 5u) << "state 1, \"hello\", is sung";
}

TEST (MeliskPluginInProject, APatternOfThreeNotesSingsThreeConsecutiveSyllables)
{
    VocalProject p;
    auto* node = p.project->loadInternalPluginAsNode ("melisk");
    ASSERT_NE (node, nullptr);
    auto* vocal = VocalProject::vocalOf (*node);
    // Replaces the preset that the new node was given, so the render does not depend on which one
    // it was.
    vocal->storeSettings (MeliskSettings {});
    vocal->setLyricText (0, "la hello [s] mi");

    // At 120 beats a minute, two seconds cover four beats: the notes at beats 0, 1 and 2 sound
    // once, and the pattern of eight beats does not come round again.
    auto* pattern = p.pattern ({ note (0.0, 0.5, 60), note (1.0, 0.5, 62), note (2.0, 0.5, 64) }, 8.0);
    ASSERT_TRUE (p.project->connectNodes (pattern, node));
    // The counter is the position in the syllable sequence. Zeroed just before the render, it can
    // be read afterwards as the number of notes started.
    vocal->syllableCounter = 0;
    const auto file = p.render (*node, 2.0, "three.wav");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (vocal->syllableCounter.load(), 3) << "one syllable per note, the fourth not reached";
}

TEST (MeliskPluginInProject, AHeldNoteRendersAtItsFrequency)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed (Debian package sox)";
    VocalProject p;
    auto* node = p.project->loadInternalPluginAsNode ("melisk");
    ASSERT_NE (node, nullptr);
    auto* vocal = VocalProject::vocalOf (*node);
    MeliskSettings plain;   // no effects
    plain.voiceType = 4;
    // Vibrato would move the pitch and breath would add noise, and both would disturb the zero
    // crossings measured below.
    plain.vibrato = 0.0f;
    plain.breathiness = 0.0f;
    vocal->storeSettings (plain);
    vocal->setLyricText (0, "[uw]");

    auto* pattern = p.pattern ({ note (0.0, 3.9, 57) }, 8.0);
    ASSERT_TRUE (p.project->connectNodes (pattern, node));
    const auto file = p.render (*node, 2.0, "melisk.wav");
    ASSERT_TRUE (file.existsAsFile());

    const auto info = testing::toolOutput ({ "sox", "--i", file.getFullPathName() });
    EXPECT_TRUE (info.contains ("Channels       : 2")) << info;
    const auto stats = testing::toolOutput ({ "sox", file.getFullPathName(), "-n", "stat" });
    // If the label is missing from the output, the text is empty and reads as 0.0, so the check
    // below fails.
    const auto maximum = stats.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_GT (maximum.trim().getDoubleValue(), 0.01) << stats;

    // sox turns the file into plain floats with the formants' overtones filtered off; the pitch
    // is read from the zero crossings of what remains.
    const auto raw = p.home.getFolder().getChildFile ("melisk.f32");
    // Only the first channel is kept, and the raw format has no header, so the bytes can be read
    // directly as floats. Three low-pass stages in a row weaken the second harmonic at 440 Hz far
    // more than the fundamental at 220 Hz.
    testing::toolOutput ({ "sox", file.getFullPathName(), "-t", "f32", "-c", "1", raw.getFullPathName(), "remix", "1", "lowpass", "300", "lowpass", "300", "lowpass", "300" });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (raw.loadFileAsData (bytes));
    const auto* samples = static_cast<const float*> (bytes.getData());
    const auto count = (int) (bytes.getSize() / sizeof (float));
    const auto rate = testing::toolOutput ({ "sox", "--i", "-r", file.getFullPathName() }).trim().getDoubleValue();
    ASSERT_GT (rate, 0.0);
    ASSERT_GT (count, (int) rate);
    // MIDI note 57 lies an octave below 69, hence 440 / 2 = 220 Hz. The window skips the first
    // half second, with the note's onset, and spans one second: at 44100 Hz it starts at sample
    // 22050.
    EXPECT_NEAR (testing::estimateFrequencyHz (samples + (int) (0.5 * rate), (int) rate, rate), 220.0, 0.1);
}
} // namespace zarpo
