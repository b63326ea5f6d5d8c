/*
 * Times loading a large wired project from disk, once alone and once followed by the reconnection
 * of its nodes, so the difference between the two is the cost of reconnecting. A fixture builds
 * the project once, wires it, captures its scenes and saves it to a temporary file. Each benchmark
 * then loads that file again and again into one reader project of its own, which shares the
 * fixture's engine.
 */
#include "core/project/LoadReconnection.h"

#include "audio/ZarpoPluginTypes.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"

#include <benchmark/benchmark.h>

namespace
{
/** 200 nodes of 16 states and 16 captured scenes: 179 patterns (4 notes a state) playing into 20
    built-in instruments on their tracks, 16 of them on Mixer channels, and the Mixer. */
struct WiredProjectBench
{
    juce::TemporaryFile temporary { ".zpi" };
    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
    std::unique_ptr<zarpo::ZarpoProject> project;
    // Initialised from temporary, so it must stay declared after it.
    juce::File file = temporary.getFile();

    WiredProjectBench()
    {
        zarpo::Logger::getInstance().setFileLogging (false);
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        zarpo::registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<zarpo::ZarpoProject> (engine, zarpo::testing::handDrivenClock());

        std::vector<zarpo::PluginNode*> instruments;
        for (int i = 0; i < 20; ++i)
            instruments.push_back (project->loadInternalPluginAsNode (i % 2 == 0 ? "pravino" : "tullox"));
        auto* mixer = project->addNode (std::make_unique<zarpo::MixerNode>());
        // Instrument i goes to mixer channel i; instruments 16 to 19 stay off the mixer but still
        // receive patterns below.
        for (int i = 0; i < 16; ++i)
            project->connectNodes (instruments[(size_t) i], mixer, 0, i);

        for (int n = 0; n < 179; ++n)
        {
            auto pattern = std::make_unique<zarpo::Pattern>();
            while (pattern->getNumStates() < zarpo::Pattern::maxStates)
                pattern->addState();
            for (int s = 0; s < zarpo::Pattern::maxStates; ++s)
            {
                pattern->setActiveState (s);
                // Pitches stay within 48 to 71 and shift with pattern, state and note: n = 20, s =
                // 5, i = 3 gives 48 + 28 % 24 = 52.
                for (int i = 0; i < 4; ++i)
                    pattern->addNote (zarpo::Note { i * 0.5, 0.25, 48 + (n + s + i) % 24 });
            }
            auto* added = project->addNode (std::move (pattern));
            // Deals the patterns out in turn: instruments 0 to 18 get nine each and instrument 19
            // gets eight.
            project->connectNodes (added, instruments[(size_t) (n % 20)]);
        }
        project->reconnectMixerChannelPlugins();
        for (int scene = 0; scene < 16; ++scene)
            project->getSceneManager().captureScene (scene, *project);
        // Saved last, so the wiring and the captured scenes are in place when the file is written.
        project->saveToFile (file);
    }

    // Ends the project while the engine it was built on still exists.
    ~WiredProjectBench() { project.reset(); }
};

WiredProjectBench& fixture()
{
    // Built on the first call, which both benchmarks make before their timed loop, so the setup is
    // not measured.
    static WiredProjectBench bench;
    return bench;
}

// Baseline: the load alone, which restores the model and the edit but wires nothing.
void BM_WiredProjectLoadOnly (benchmark::State& state)
{
    auto& b = fixture();
    // Kept across iterations, so from the second one on, a load starts from a project that has
    // already been loaded.
    zarpo::ZarpoProject reader (b.engine, zarpo::testing::handDrivenClock());
    for (auto _ : state)
        benchmark::DoNotOptimize (reader.loadFromFile (b.file));
    state.counters["nodes"] = (double) reader.getNodes().size();
}
BENCHMARK (BM_WiredProjectLoadOnly)->Unit (benchmark::kMillisecond);

void BM_WiredProjectLoadAndReconnect (benchmark::State& state)
{
    auto& b = fixture();
    zarpo::ZarpoProject reader (b.engine, zarpo::testing::handDrivenClock());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (reader.loadFromFile (b.file));
        reader.reconnectNodesAfterLoad();
    }
    state.counters["tracks"] = (double) reader.getEdit()->getAudioTracks().size();
}
BENCHMARK (BM_WiredProjectLoadAndReconnect)->Unit (benchmark::kMillisecond);
} // namespace
