// The export of a generated three-minute song, played along block by block (mix, and stems with
// the mix), beside the plain render of the same mix from clips made beforehand.
#include "core/ExportRenderJob.h"

#include "audio/ZarpoPluginTypes.h"
#include "composition/ArrangementConfig.h"
#include "composition/ArrangementEngine.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "core/ExportableTracks.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/Renderer.h"
#include "engine/TransportControl.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using namespace zarpo;

/** A melody into a synth and a beat into a drum synth, then three minutes of song generated
    from them (with the bass and pad the generator adds). */
struct GeneratedSong
{
    // Builds the song in an order that matters: plug-in types are registered before instruments
    // are loaded by name, the sources are wired before the generator works from them, and the
    // tracks are collected last, when the generated parts exist too.
    GeneratedSong()
    {
        // Keeps log file writes out of the measured render times.
        Logger::getInstance().setFileLogging (false);
        folder.createDirectory();
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, testing::handDrivenClock());
        project->setTempo (120.0);
        mixer = project->addNode (std::make_unique<MixerNode>());

        auto melody = std::make_unique<Pattern>();
        melody->states[0].length = 8.0;
        int i = 0;
        // Eight notes of length 1.0 start at 0 to 7 and so fill the state's length of 8.0 without
        // a gap.
        for (int pitch : { 60, 64, 67, 72, 69, 72, 76, 74 })
            melody->addNote (Note { i++ * 1.0, 1.0, pitch });
        auto* melodyNode = project->addNode (std::move (melody));
        auto* synth = project->loadInternalPluginAsNode ("pravino");
        project->connectNodes (melodyNode, synth);
        project->connectNodes (synth, mixer, 0, 0);

        auto beat = std::make_unique<Rhythm>();
        auto& lanes = beat->states[0].lanes;
        lanes[0].hits = { { 0.0, 0.9f }, { 2.0, 0.9f } };
        lanes[1].hits = { { 1.0, 0.8f }, { 3.0, 0.8f } };
        // Eight hits at 0.0, 0.5 and so on up to 3.5: every second one falls together with a hit
        // of lane 0 or lane 1.
        for (int h = 0; h < 8; ++h)
            lanes[2].hits.push_back ({ h * 0.5, 0.5f });
        auto* beatNode = project->addNode (std::move (beat));
        auto* drums = project->loadInternalPluginAsNode ("tullox");
        project->connectNodes (beatNode, drums);
        project->connectNodes (drums, mixer, 0, 1);

        ArrangementConfig config;
        config.targetDurationMin = 3.0f;
        // A fixed seed keeps the generated song the same from run to run, so that the baseline and
        // the exports render the same music.
        config.seed = 42;
        ArrangementEngine::generate (*project, config);
        // The length is read back from the finished arrangement, since the three minutes above are
        // only the target given to the generator.
        seconds = project->getSongArrangement().getTotalDurationSeconds (project->getTempo(), project->getClock().getBeatsPerBar());
        project->ensureMasterTrack();
        tracks = ExportableTracks::collect (*project, mixer);
        ExportableTracks::numberRepeatedNames (tracks);
        // Lets go of the transport's playback context before the edit is handed to a renderer.
        project->getEdit()->getTransport().freePlaybackContext();
    }

    ~GeneratedSong()
    {
        // The project goes first, while the engine it was made with is still alive, and the folder
        // with the rendered files after it.
        project.reset();
        folder.deleteRecursively();
    }

    // Describes one export. The setup takes plain pointers to the project and its edit, so the
    // song must outlive a job made from it.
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
        // Three steps for the mix alone, plus one per track when output is 1: with four tracks
        // that makes 7.
        s.totalSteps = 3 + (output == 1 ? (int) tracks.size() : 0);
        return s;
    }

    // This only chooses an unused name in the temporary folder; the constructor creates the
    // directory.
    juce::File folder = juce::File::createTempFile ("zarpo-song-export-bench");
    engine::Engine audioEngine { "ZarpoBench", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
    CompositionNode* mixer = nullptr;
    std::vector<ExportTrackInfo> tracks;
    double seconds = 0.0;
};

// Both rendered and wall are sums over all passes, so their ratio is the mean speed: 180 seconds
// of song rendered in 6 seconds gives 30.
void report (benchmark::State& state, double rendered, double wall, const GeneratedSong& song, int files)
{
    state.counters["xRealtime"] = rendered / wall;
    state.counters["songSeconds"] = song.seconds;
    state.counters["files"] = files;
}

/** Baseline: the mix rendered once from clips pre-rendered before the timing, no play-along. */
void BM_GeneratedSongPlainMixRender (benchmark::State& state)
{
    GeneratedSong song;
    // The notes are turned into clips before the loop, so the baseline's time holds none of that
    // work. The clips are temporary and are removed again after the report.
    song.project->prerenderMidiToClips (song.seconds);
    auto& edit = *song.project->getEdit();
    double wall = 0.0, rendered = 0.0;
    for (auto _ : state)
    {
        engine::Renderer::Parameters params;
        params.edit = &edit;
        params.destFile = song.folder.getChildFile ("mix.wav");
        params.time = { 0.0, song.seconds };
        // Sets one bit for each track from index 0 up, which selects them all; four tracks set
        // bits 0 to 3.
        params.tracksToDo.setRange (0, edit.getAllTracks().size(), true);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (engine::Renderer::renderToFile (params));
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        rendered += song.seconds;
    }
    report (state, rendered, wall, song, 1);
    song.project->clearTemporaryMidiClips();
}
BENCHMARK (BM_GeneratedSongPlainMixRender)->Unit (benchmark::kMillisecond)->Iterations (1);

// Shared body of the two exports: output 0 renders the mix alone, 1 the stems as well. The song is
// built before the loop, but making the job counts towards the time.
void runExport (benchmark::State& state, int output)
{
    GeneratedSong song;
    double rendered = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        ExportRenderJob job (song.setup (output));
        // Called directly instead of being handed to a thread, so the job's work is done on the
        // benchmark's own thread and the clock can be read as soon as it returns.
        job.run();
        wall += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        rendered += song.seconds;
        benchmark::DoNotOptimize (job.succeeded());
    }
    // With stems there is one file per track and one for the mix, so four tracks count as 5 files;
    // the mix alone counts as 1.
    report (state, rendered, wall, song, output == 1 ? (int) song.tracks.size() + 1 : 1);
}

void BM_GeneratedSongExportMix (benchmark::State& state) { runExport (state, 0); }
BENCHMARK (BM_GeneratedSongExportMix)->Unit (benchmark::kMillisecond)->Iterations (1);

void BM_GeneratedSongExportStemsAndMix (benchmark::State& state) { runExport (state, 1); }
BENCHMARK (BM_GeneratedSongExportStemsAndMix)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
