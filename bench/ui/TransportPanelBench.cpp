/*
 * Times one refresh of the transport panel, either with nothing changed or with position and tempo
 * both moved. BenchTransport builds an engine, a project with two sections in song mode and the
 * panel, then refreshes once so that timing starts from a filled display. The changing case moves
 * the clock while timing is paused, leaving updateDisplay as the measured work.
 */
#include "audio/ZarpoPluginTypes.h"
#include "composition/SongArrangement.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "ui/transport/TransportPanel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** A transport bar on a real project in song mode, its clock stepped by hand. */
struct BenchTransport
{
    BenchTransport()
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, testing::handDrivenClock());
        SongSection intro, verse;
        intro.name = "Intro";
        verse.name = "Verse";
        project->getSongArrangement().addSection (intro);
        project->getSongArrangement().addSection (verse);
        project->getSongArrangement().rebuildStartBars();
        project->getSongArrangement().setSongMode (true);
        panel = std::make_unique<TransportPanel> (project.get(), false);
        panel->setSize (1400, 60);
        panel->updateDisplay();
    }
    ~BenchTransport()
    {
        // The panel holds on to a project it does not own, so it goes first; the engine, a member
        // declared earlier, goes last.
        panel.reset();
        project.reset();
    }

    engine::Engine audioEngine { "ZarpoBench", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
    std::unique_ptr<TransportPanel> panel;
};

// One 30 Hz refresh while nothing changed: every readout compares and writes nothing.
void BM_TransportUpdateDisplayIdle (benchmark::State& state)
{
    BenchTransport t;
    for (auto _ : state)
        t.panel->updateDisplay();
    benchmark::DoNotOptimize (t.panel->getDisplayWrites());
}
BENCHMARK (BM_TransportUpdateDisplayIdle);

// One refresh with the time, bars, section and tempo all changed since the last one.
void BM_TransportUpdateDisplayAllChanged (benchmark::State& state)
{
    BenchTransport t;
    auto& clock = t.project->getClock();
    bool flip = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Turned before use, so the first pass takes beat 8.5 at tempo 121 and the second 40.25 at
        // 122. Neighbouring passes never share a value.
        flip = ! flip;
        clock.startAtBeat (flip ? 8.5 : 40.25);
        clock.setMasterTempo (flip ? 121.0 : 122.0);
        state.ResumeTiming();
        t.panel->updateDisplay();
    }
    benchmark::DoNotOptimize (t.panel->getDisplayWrites());
    // The loop leaves the clock started, so it is stopped before the project is torn down.
    clock.stop();
}
BENCHMARK (BM_TransportUpdateDisplayAllChanged);
} // namespace
