#include "core/ZarpoProject.h"

#include "audio/ZarpoPluginTypes.h"
#include "composition/Granular.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

// The tick's copy of every Granular node's eight parameters, mode and envelope into its player,
// for 0 (the baseline) and 16 wired nodes, under the clock lock as on the clock thread.
void BM_SyncGranularParams (benchmark::State& state)
{
    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    zarpo::registerZarpoPluginTypes (engine.getPluginManager());
    zarpo::PolyrhythmClock::Environment env;
    env.startTimerThread = [] (int) {};
    env.stopTimerThread = [] {};
    auto project = std::make_unique<zarpo::ZarpoProject> (engine, std::move (env));
    for (int i = 0; i < state.range (0); ++i)
    {
        auto node = std::make_unique<zarpo::Granular>();
        node->name = "Cloud " + juce::String (i + 1);
        node->findParam ("density")->modulation = 0.25f * (float) i;
        project->wireUpNodeForPlayback (project->addNode (std::move (node)));
    }

    {
        const juce::ScopedLock sl (project->getClock().getLock());
        project->syncGranularParams();   // builds the cache
        zarpo::testing::ScopedAllocationCount allocations;
        for (auto _ : state)
            project->syncGranularParams();
        state.counters["allocs_per_step"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
    }
    project.reset();
}
BENCHMARK (BM_SyncGranularParams)->Arg (0)->Arg (16);
} // namespace
