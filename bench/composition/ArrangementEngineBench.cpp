/*
 * Measures how long ProjectAnalyzer::analyze and ArrangementEngine::generate take on the same
 * small song. songProject builds that song on the shared engine from registeredEngine, which has
 * the plugin types registered before a project loads its synth. The analysis reuses one project
 * for its whole loop, while generation gets a new one per iteration, built and destroyed with the
 * timer paused.
 */
#include "composition/ArrangementEngine.h"

#include "audio/ZarpoPluginTypes.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/ProjectAnalyzer.h"
#include "composition/Rhythm.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"

#include <benchmark/benchmark.h>

namespace
{
// Answers false to both device questions, so the benchmark asks the engine for no audio hardware.
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** The song the generator starts from: a two-bar melody into the four-oscillator synth and the
    Mixer, and a one-bar beat. */
std::unique_ptr<zarpo::ZarpoProject> songProject (zarpo::engine::Engine& engine)
{
    zarpo::PolyrhythmClock::Environment env;
    // Empty callbacks stand in for starting and stopping the timer thread, so this clock starts no
    // thread through them beside the code being timed.
    env.startTimerThread = [] (int) {};
    env.stopTimerThread = [] {};
    auto project = std::make_unique<zarpo::ZarpoProject> (engine, std::move (env));
    auto* mixer = project->addNode (std::make_unique<zarpo::MixerNode>());

    auto melody = std::make_unique<zarpo::Pattern>();
    melody->states[0].length = 8.0;
    // Doubles as the start beat: the eight one-beat notes start at beats 0 to 7 and fill the
    // 8-beat state exactly.
    int i = 0;
    for (int pitch : { 60, 64, 67, 72, 69, 72, 76, 74 })
        melody->addNote (zarpo::Note { i++ * 1.0, 1.0, pitch });
    auto* melodyNode = project->addNode (std::move (melody));
    auto* synth = project->loadInternalPluginAsNode ("pravino");
    project->connectNodes (melodyNode, synth);
    project->connectNodes (synth, mixer, 0, 0);

    auto beat = std::make_unique<zarpo::Rhythm>();
    auto& lanes = beat->states[0].lanes;
    lanes[0].hits = { { 0.0, 0.9f }, { 2.0, 0.9f } };
    lanes[1].hits = { { 1.0, 0.8f }, { 3.0, 0.8f } };
    for (int h = 0; h < 8; ++h)
        lanes[2].hits.push_back ({ h * 0.5, 0.5f });
    project->addNode (std::move (beat));
    return project;
}

zarpo::engine::Engine& registeredEngine()
{
    static zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    // Initialised once, on the first call, so the calls made for each project do not register the
    // types again. It has to come after engine, which the lambda uses.
    static const bool registered = []
    {
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        zarpo::registerZarpoPluginTypes (engine.getPluginManager());
        return true;
    }();
    (void) registered;
    return engine;
}

// Baseline: the analysis every generation starts with.
void BM_AnalyzeSongProject (benchmark::State& state)
{
    auto project = songProject (registeredEngine());
    for (auto _ : state)
        benchmark::DoNotOptimize (zarpo::ProjectAnalyzer::analyze (*project));
    project.reset();
}
BENCHMARK (BM_AnalyzeSongProject);

// A whole generation on a fresh copy of the project (message thread); the argument switches the
// creation of bass and pad, which loads two instruments and two effects.
void BM_GenerateSong (benchmark::State& state)
{
    auto& engine = registeredEngine();
    zarpo::ArrangementConfig config;
    config.templateIndex = 0;
    config.seed = 42;
    config.autoCreateMissing = state.range (0) != 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto project = songProject (engine);
        state.ResumeTiming();
        benchmark::DoNotOptimize (zarpo::ArrangementEngine::generate (*project, config));
        state.PauseTiming();
        // Destroyed here while timing is paused; left to the end of the scope, the teardown would
        // be counted, since timing has resumed by then.
        project.reset();
        state.ResumeTiming();
    }
    state.SetLabel (config.autoCreateMissing ? "with bass and pad" : "own parts only");
}
BENCHMARK (BM_GenerateSong)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
