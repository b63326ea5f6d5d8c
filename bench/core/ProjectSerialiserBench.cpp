/*
 * Times building a large project's state tree, saving it and loading it back, with the trees of
 * the single nodes as the baseline. The four benchmarks share one project, built on the first call
 * to fixture() and kept until the program ends. Each calls fixture() ahead of its loop, so the
 * building is not timed.
 */
#include "core/ProjectSerialiser.h"

#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "support/HandDrivenProject.h"

#include <benchmark/benchmark.h>

namespace
{
/** 200 patterns of 16 states (4 notes each) and 16 captured scenes. */
struct SavedProjectBench
{
    // Declared before file, which is initialised from it; it also outlives the project and deletes
    // the file at the end.
    juce::TemporaryFile temporary { ".zpi" };
    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
    std::unique_ptr<zarpo::ZarpoProject> project;
    juce::File file = temporary.getFile();

    SavedProjectBench()
    {
        project = std::make_unique<zarpo::ZarpoProject> (engine, zarpo::testing::handDrivenClock());
        for (int n = 0; n < 200; ++n)
        {
            auto pattern = std::make_unique<zarpo::Pattern>();
            // Adds only the states still lacking, so the count a new pattern starts with doesn't
            // matter.
            while (pattern->getNumStates() < zarpo::Pattern::maxStates)
                pattern->addState();
            for (int s = 0; s < zarpo::Pattern::maxStates; ++s)
            {
                pattern->setActiveState (s);
                // Pitches stay within 48 to 71 and shift with pattern and state: pattern 10, state
                // 15, note 3 gives 48 + 28 % 24 = 52.
                for (int i = 0; i < 4; ++i)
                    pattern->addNote (zarpo::Note { i * 0.5, 0.25, 48 + (n + s + i) % 24 });
            }
            project->addNode (std::move (pattern));
        }
        for (int scene = 0; scene < 16; ++scene)
            project->getSceneManager().captureScene (scene, *project);
        // Writes the file once here, so the load benchmark has something to read even when a
        // filter leaves out the save benchmark.
        project->saveToFile (file);
    }

    ~SavedProjectBench() { project.reset(); }
};

SavedProjectBench& fixture()
{
    static SavedProjectBench bench;
    return bench;
}

// Baseline: every node's own tree, which the project tree is built from.
void BM_ProjectNodeStatesBaseline (benchmark::State& state)
{
    auto& b = fixture();
    for (auto _ : state)
        for (const auto& node : b.project->getNodes())
            benchmark::DoNotOptimize (node->getState());
}
BENCHMARK (BM_ProjectNodeStatesBaseline)->Unit (benchmark::kMillisecond);

void BM_ProjectGetState (benchmark::State& state)
{
    auto& b = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize (b.project->getState());
}
BENCHMARK (BM_ProjectGetState)->Unit (benchmark::kMillisecond);

void BM_ProjectSaveToFile (benchmark::State& state)
{
    auto& b = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize (b.project->saveToFile (b.file));
    state.counters["fileBytes"] = (double) b.file.getSize();
}
BENCHMARK (BM_ProjectSaveToFile)->Unit (benchmark::kMillisecond);

void BM_ProjectLoadFromFile (benchmark::State& state)
{
    auto& b = fixture();
    // Loads go into a second project on the same engine, leaving the shared one as it was for the
    // other benchmarks. From the second pass on, each load meets the content of the one before.
    zarpo::ZarpoProject reader (b.engine, zarpo::testing::handDrivenClock());
    for (auto _ : state)
        benchmark::DoNotOptimize (reader.loadFromFile (b.file));
}
BENCHMARK (BM_ProjectLoadFromFile)->Unit (benchmark::kMillisecond);
} // namespace
