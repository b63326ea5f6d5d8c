#include "core/ZarpoProject.h"

#include "audio/ZarpoPluginTypes.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"

#include <benchmark/benchmark.h>

namespace
{
// Making one built-in instrument node in a headless project: "pravino" (range 0) against
// "zelzel" (range 1). One of each is made first, so the wavetable bank the process shares is
// there already, as it is for every wavetable node after a program's first. Removing the node
// again is not timed.
void BM_LoadInternalInstrument (benchmark::State& state)
{
    zarpo::Logger::getInstance().setFileLogging (false);
    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
    zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
    zarpo::registerZarpoPluginTypes (engine.getPluginManager());
    auto project = std::make_unique<zarpo::ZarpoProject> (engine, zarpo::testing::handDrivenClock());
    const juce::String word = state.range (0) == 0 ? "pravino" : "zelzel";
    for (const auto* first : { "pravino", "zelzel" })
        project->removeNode (project->loadInternalPluginAsNode (first));

    for (auto _ : state)
    {
        auto* node = project->loadInternalPluginAsNode (word);
        if (node == nullptr)
        {
            state.SkipWithError ("the node was not made");
            break;
        }
        state.PauseTiming();
        project->removeNode (node);
        state.ResumeTiming();
    }
    state.SetLabel (word.toStdString());
    project.reset();
}
BENCHMARK (BM_LoadInternalInstrument)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
