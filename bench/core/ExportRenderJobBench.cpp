/*
 * Measures export speed on a 60-second song and the WAV to MP3 conversion that can follow it. The
 * song benchmarks build a complete project, then time either a whole export job, as one mix or as
 * stems, or a bare render of the same edit. They report how many seconds of audio come out per
 * second of wall time. The conversion benchmark is paired with one that only reads the same WAV,
 * so the cost of encoding can be told from the cost of file input.
 */
#include "core/ExportRenderJob.h"
#include "core/Mp3Conversion.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/Renderer.h"
#include "engine/TransportControl.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/WaveFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
using namespace zarpo;
constexpr double seconds = 60.0;

/** Eight instruments into the Mixer, played by one two-bar melody: the export fixture. */
struct EightTrackSong
{
    // Builds the project in dependency order: plug-in types are registered before any plug-in is
    // loaded by name, and the mixer and melody are added before the loop that connects each synth
    // to them.
    EightTrackSong()
    {
        Logger::getInstance().setFileLogging (false);
        folder.createDirectory();
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, testing::handDrivenClock());
        project->setTempo (120.0);
        auto* mixer = project->addNode (std::make_unique<MixerNode>());
        auto melody = std::make_unique<Pattern>();
        // Eight beats at 120 BPM last 4 seconds, so a 60-second render holds 15 passes of the
        // melody.
        melody->states[0].length = 8.0;
        int step = 0;
        for (int pitch : { 60, 64, 67, 72, 69, 72, 76, 74 })
        {
            Note note;
            // The notes start on beats 0 to 7, each half a beat long, so a gap follows every note.
            note.start = step++;
            note.pitch = pitch;
            note.duration = 0.5;
            note.velocity = 0.8f;
            melody->states[0].notes.push_back (note);
        }
        melody->reserveStorage();
        // Ownership moves to the project here, so the melody may only be reached through the
        // returned pointer from now on.
        auto* source = project->addNode (std::move (melody));
        for (int i = 0; i < 8; ++i)
        {
            // Even indexes load one instrument and odd ones the other, four of each.
            auto* synth = project->loadInternalPluginAsNode (i % 2 == 0 ? "pravino" : "zelzel");
            project->connectNodes (source, synth);
            // The last argument gives each synth its own mixer input, 0 to 7, while the export
            // list below numbers the tracks from 1.
            project->connectNodes (synth, mixer, 0, i);
            tracks.push_back ({ synth->track.get(), "Synth " + juce::String (i + 1), i + 1 });
        }
        project->ensureMasterTrack();
        project->getEdit()->getTransport().freePlaybackContext();
    }

    ~EightTrackSong()
    {
        // The project goes first, before its folder is deleted. The engine is declared ahead of
        // the project and is destroyed after this body, so it outlives the project that refers to
        // it.
        project.reset();
        folder.deleteRecursively();
    }

    // The setup borrows raw pointers to the project and its edit, so the fixture must outlive
    // every job made from it.
    ExportRenderJob::Setup setup (int output) const
    {
        ExportRenderJob::Setup s;
        s.project = project.get();
        s.edit = project->getEdit();
        s.trackOutput = output;
        s.includeMasteringChain = true;
        s.renderLengthSeconds = seconds;
        s.exportFolder = folder;
        s.baseName = "Song";
        s.nameTag = "120bpm";
        s.tracks = tracks;
        // A mix (output 0) has 3 steps; stems (output 1) add one per track, which makes 11 with
        // eight tracks.
        s.totalSteps = 3 + (output == 1 ? (int) tracks.size() : 0);
        return s;
    }

    juce::File folder = juce::File::createTempFile ("zarpo-export-bench");
    engine::Engine audioEngine { "ZarpoBench", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
    std::vector<ExportTrackInfo> tracks;
};

void runExport (benchmark::State& state, int output)
{
    EightTrackSong fixture;
    double rendered = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        // The clock starts before the job is constructed, so preparing the setup counts as export
        // time, while building the fixture does not.
        const auto start = std::chrono::steady_clock::now();
        ExportRenderJob job (fixture.setup (output));
        job.run();
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        rendered += seconds;
        benchmark::DoNotOptimize (job.succeeded());
    }
    // Audio seconds over wall seconds: 60 seconds exported in 3 seconds gives 20.
    state.counters["xRealtime"] = rendered / wall;
}

/** Baseline: one plain mix render of the same edit, without the pre-render and the job. */
void BM_RenderMixOnly60s (benchmark::State& state)
{
    EightTrackSong fixture;
    // Done once before the loop, so the render has notes to play but their preparation stays out
    // of the measured time.
    fixture.project->prerenderMidiToClips (seconds);
    auto& edit = *fixture.project->getEdit();
    double wall = 0.0, rendered = 0.0;
    for (auto _ : state)
    {
        engine::Renderer::Parameters params;
        params.edit = &edit;
        params.destFile = fixture.folder.getChildFile ("mix.wav");
        params.time = { 0.0, seconds };
        // Sets one bit for each track of the edit, which selects them all for the mix.
        params.tracksToDo.setRange (0, edit.getAllTracks().size(), true);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (engine::Renderer::renderToFile (params));
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        rendered += seconds;
    }
    state.counters["xRealtime"] = rendered / wall;
    // Removes the clips that the pre-render put into the edit, once the last render is done with
    // them.
    fixture.project->clearTemporaryMidiClips();
}
// A fixed single iteration keeps the library from repeating a full render to settle its timing.
BENCHMARK (BM_RenderMixOnly60s)->Unit (benchmark::kMillisecond)->Iterations (1);

void BM_ExportMix60s (benchmark::State& state) { runExport (state, 0); }
BENCHMARK (BM_ExportMix60s)->Unit (benchmark::kMillisecond)->Iterations (1);

void BM_ExportEightStems60s (benchmark::State& state) { runExport (state, 1); }
BENCHMARK (BM_ExportEightStems60s)->Unit (benchmark::kMillisecond)->Iterations (1);

struct StereoWav
{
    StereoWav()
    {
        folder.createDirectory();
        // Writes 2,646,000 frames, with a different sine step in each channel so that left and
        // right are not the same signal.
        testing::writeWaveFile (wav, 2, 44100.0, (int) (44100 * seconds),
                                [] (int c, int i) { return 0.3f * std::sin ((float) i * (c == 0 ? 0.05f : 0.031f)); });
    }
    ~StereoWav() { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile ("zarpo-mp3-bench");
    // Derived from the folder above, so the two members must stay in this order.
    juce::File wav = folder.getChildFile ("in.wav");
};

/** Baseline: reading the same WAV in 8192-frame blocks, as the conversion does. */
void BM_ReadWav60sStereo (benchmark::State& state)
{
    StereoWav input;
    for (auto _ : state)
    {
        juce::WavAudioFormat format;
        // The reader takes ownership of the released stream; the true argument has the stream
        // deleted even if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (input.wav.createInputStream().release(), true));
        juce::AudioBuffer<float> block (2, 8192);
        // The length is not a multiple of 8192: after 322 full blocks 8176 frames remain, and the
        // minimum keeps the last read inside the file.
        for (juce::int64 at = 0; at < reader->lengthInSamples; at += 8192)
            reader->read (&block, 0, (int) juce::jmin ((juce::int64) 8192, reader->lengthInSamples - at), at, true, true);
        benchmark::DoNotOptimize (block.getSample (0, 0));
    }
}
BENCHMARK (BM_ReadWav60sStereo)->Unit (benchmark::kMillisecond);

void BM_ConvertWavToMp3_60sStereo (benchmark::State& state)
{
    StereoWav input;
    // Every iteration targets the same output name inside the fixture's folder, so the fixture's
    // destructor removes the result along with the input.
    for (auto _ : state)
        benchmark::DoNotOptimize (mp3conversion::convertWavToMp3 (input.wav, input.folder.getChildFile ("out.mp3")));
}
BENCHMARK (BM_ConvertWavToMp3_60sStereo)->Unit (benchmark::kMillisecond);
} // namespace
