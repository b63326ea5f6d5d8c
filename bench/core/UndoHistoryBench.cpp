#include "core/UndoHistory.h"

#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "support/HandDrivenProject.h"

#include <benchmark/benchmark.h>

namespace
{
/** The tree of 200 patterns of 16 states (4 notes each) with 16 captured scenes, and a copy that
    differs only in the last node, so the equivalence test walks nearly all of it. */
struct SnapshotTrees
{
    juce::ValueTree first, second;

    SnapshotTrees()
    {
        zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<zarpo::testing::HeadlessBehaviour>() };
        zarpo::ZarpoProject project (engine, zarpo::testing::handDrivenClock());
        for (int n = 0; n < 200; ++n)
        {
            auto pattern = std::make_unique<zarpo::Pattern>();
            while (pattern->getNumStates() < zarpo::Pattern::maxStates)
                pattern->addState();
            for (int s = 0; s < zarpo::Pattern::maxStates; ++s)
            {
                pattern->setActiveState (s);
                for (int i = 0; i < 4; ++i)
                    pattern->addNote (zarpo::Note { i * 0.5, 0.25, 48 + (n + s + i) % 24 });
            }
            project.addNode (std::move (pattern));
        }
        for (int scene = 0; scene < 16; ++scene)
            project.getSceneManager().captureScene (scene, project);
        first = project.getState();
        second = first.createCopy();
        auto nodes = second.getChildWithName ("Nodes");
        nodes.getChild (nodes.getNumChildren() - 1).setProperty ("name", "changed", nullptr);
    }
};

const SnapshotTrees& trees()
{
    static SnapshotTrees t;
    return t;
}

// Baseline: the deep copy alone.
void BM_SnapshotCopyBaseline (benchmark::State& state)
{
    const auto& t = trees();
    for (auto _ : state)
        benchmark::DoNotOptimize (t.first.createCopy());
}
BENCHMARK (BM_SnapshotCopyBaseline)->Unit (benchmark::kMillisecond);

// Each push compares with the current snapshot, finds a change at the end and copies.
void BM_UndoHistoryPushSnapshot (benchmark::State& state)
{
    const auto& t = trees();
    zarpo::UndoHistory history;
    bool flip = false;
    for (auto _ : state)
    {
        history.pushSnapshot (flip ? t.first : t.second);
        flip = ! flip;
    }
    state.counters["snapshots"] = history.getNumSnapshots();
}
BENCHMARK (BM_UndoHistoryPushSnapshot)->Unit (benchmark::kMillisecond);

// An unchanged project: only the equivalence test runs.
void BM_UndoHistoryPushEquivalent (benchmark::State& state)
{
    const auto& t = trees();
    zarpo::UndoHistory history;
    history.pushSnapshot (t.first);
    const auto same = t.first.createCopy();
    for (auto _ : state)
        history.pushSnapshot (same);
}
BENCHMARK (BM_UndoHistoryPushEquivalent)->Unit (benchmark::kMillisecond);
} // namespace
