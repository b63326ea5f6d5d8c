/*
 * Times capturing a scene, applying it and computing one frame of a crossfade, with reading the
 * nodes' state trees as the baseline. Each benchmark builds a project of its own before its loop.
 * Capture and apply work on a local scene, while the crossfade uses the manager's slot 0, which
 * must be filled before the fade starts.
 */
#include "core/SceneManager.h"

#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"

#include <benchmark/benchmark.h>

namespace
{
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A project of 200 patterns (16 notes each) and 64 routes from one macro knob. */
struct SceneBench
{
    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::ZarpoProject> project;

    SceneBench()
    {
        zarpo::PolyrhythmClock::Environment env;
        // Empty functions stand in for starting and stopping the timer thread, so no clock thread
        // runs beside the measurement.
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        project = std::make_unique<zarpo::ZarpoProject> (engine, std::move (env));
        std::vector<zarpo::CompositionNode*> nodes;
        for (int n = 0; n < 200; ++n)
        {
            auto p = std::make_unique<zarpo::Pattern>();
            for (int i = 0; i < 16; ++i)
                p->addNote (zarpo::Note { i * 0.25, 0.2, 48 + i });
            nodes.push_back (project->addNode (std::move (p)));
        }
        auto& matrix = project->getModulationMatrix();
        auto* macro = matrix.addMacroKnob ("Macro");
        // A route's target is the node's id followed by ":transpose", so the nodes must be in the
        // project first. The first 64 patterns get one route each, the other 136 none.
        for (int r = 0; r < 64; ++r)
            matrix.addRoute (macro->id, nodes[(size_t) r]->id.toString() + ":transpose", 0.5f);
    }

    ~SceneBench() { project.reset(); }
};

// Baseline: reading every node's saved tree, which any capture has to do.
void BM_NodeStatesBaseline (benchmark::State& state)
{
    SceneBench b;
    for (auto _ : state)
        for (const auto& node : b.project->getNodes())
            benchmark::DoNotOptimize (node->getState());
}
BENCHMARK (BM_NodeStatesBaseline)->Unit (benchmark::kMillisecond);

void BM_SceneCapture (benchmark::State& state)
{
    SceneBench b;
    zarpo::SceneManager::Scene scene;
    auto& scenes = b.project->getSceneManager();
    for (auto _ : state)
        scenes.captureFromProject (scene, *b.project);
}
BENCHMARK (BM_SceneCapture)->Unit (benchmark::kMillisecond);

void BM_SceneApply (benchmark::State& state)
{
    SceneBench b;
    zarpo::SceneManager::Scene scene;
    auto& scenes = b.project->getSceneManager();
    // Applying needs a filled scene, so one is captured first, outside the timing. The loop then
    // applies it to the same project it came from.
    scenes.captureFromProject (scene, *b.project);
    for (auto _ : state)
        scenes.applySceneImmediate (scene, *b.project);
}
BENCHMARK (BM_SceneApply)->Unit (benchmark::kMillisecond);

// One frame of a running fade over the 200 nodes and 64 routes.
void BM_SceneCrossfadeFrame (benchmark::State& state)
{
    SceneBench b;
    auto& scenes = b.project->getSceneManager();
    // Gives the fade two different ends: scene 0 is captured with every transpose set to 12, then
    // the project goes back to 0 before the fade starts. Without the second loop both ends would
    // hold the same values.
    for (const auto& node : b.project->getNodes())
        node->setParamValue ("transpose", 12.0f);
    scenes.captureScene (0, *b.project);
    for (const auto& node : b.project->getNodes())
        node->setParamValue ("transpose", 0.0f);
    scenes.startCrossfade (0, 4.0, *b.project);
    float t = 0.0f;
    for (auto _ : state)
    {
        // Moves the position on by 0.01 a pass and returns to 0 once it has reached 0.99, so the
        // frames cover the whole fade, never go past 1 and don't stay at its end.
        t = t >= 0.99f ? 0.0f : t + 0.01f;
        scenes.applyCrossfadeFrame (t, *b.project);
    }
}
BENCHMARK (BM_SceneCrossfadeFrame)->Unit (benchmark::kMicrosecond);
} // namespace
