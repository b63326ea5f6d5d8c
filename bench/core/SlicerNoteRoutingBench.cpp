#include "core/ZarpoProject.h"

#include "audio/SlicerPlugin.h"
#include "composition/Pattern.h"
#include "composition/Slicer.h"
#include "core/Logger.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A pattern wired to a Slicer node whose player sits on its own track. */
struct SlicerChain
{
    SlicerChain()
    {
        zarpo::PolyrhythmClock::Environment env;
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        project = std::make_unique<zarpo::ZarpoProject> (engine, std::move (env));
        source = static_cast<zarpo::Pattern*> (project->addNode (std::make_unique<zarpo::Pattern>()));
        auto node = std::make_unique<zarpo::Slicer>();
        node->audioBuffer.setSize (2, 48000);
        node->audioBuffer.clear();
        node->sliceMarkers = { 0, 12000, 24000, 36000 };
        slicer = static_cast<zarpo::Slicer*> (project->addNode (std::move (node)));
        project->wireUpNodeForPlayback (slicer);
        project->connectNodes (source, slicer);
        player = static_cast<zarpo::SlicerPlugin*> (slicer->player.get());
        player->initialise ({ 48000.0, 512, false });
    }

    /** Takes the queued notes, as the audio thread does every block. */
    void drain()
    {
        zarpo::engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferNumSamples = 1;
        player->applyToBuffer (rc);
    }

    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::ZarpoProject> project;
    zarpo::Pattern* source = nullptr;
    zarpo::Slicer* slicer = nullptr;
    zarpo::SlicerPlugin* player = nullptr;
    juce::AudioBuffer<float> block { 2, 1 };
};

// One note-on and its note-off from a pattern into a Slicer's player (the log file closed, so
// the Debug line per routed note is formatted but not written).
void BM_RoutedNoteIntoSlicer (benchmark::State& state)
{
    zarpo::Logger::getInstance().setFileLogging (false);
    SlicerChain chain;
    zarpo::NoteEvent on, off;
    off.noteOn = false;
    const juce::ScopedLock sl (chain.project->getClock().getLock());

    zarpo::testing::ScopedAllocationCount allocations;
    int count = 0;
    for (auto _ : state)
    {
        chain.project->routeNoteToConnectedNodes (chain.source, on);
        chain.project->routeNoteToConnectedNodes (chain.source, off);
        if (++count % 64 == 0)
            chain.drain();
    }
    state.counters["allocs_per_note"] = benchmark::Counter (double (allocations.get().total()) / double (2 * state.iterations()));
    zarpo::Logger::getInstance().setFileLogging (true);
}
BENCHMARK (BM_RoutedNoteIntoSlicer);
} // namespace
