/*
 * Times one 8 ms step of a project's clock with 1, 16 and 128 patterns, and the same step applied
 * to the patterns alone. Both benchmarks take their patterns from makePattern, so the gap between
 * their times shows roughly what the project and its clock add. No timer drives the project: the
 * benchmark loop itself calls advanceManually.
 */
#include "core/ZarpoProject.h"

#include "composition/Pattern.h"
#include "engine/Engine.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double stepMs = 8.0;

struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

zarpo::engine::Engine& benchEngine()
{
    // Function-local statics are destroyed in reverse order, so the framework, built first,
    // outlives the engine.
    static juce::ScopedJuceInitialiser_GUI framework;
    static zarpo::engine::Engine engine ("ZarpoBench", nullptr, std::make_unique<Headless>());
    return engine;
}

/** A 4-beat pattern of 16 notes, as a typical clip. */
std::unique_ptr<zarpo::Pattern> makePattern()
{
    auto p = std::make_unique<zarpo::Pattern>();
    for (int i = 0; i < 16; ++i)
    {
        zarpo::Note n;
        n.start = i * 0.25;
        n.duration = 0.2;
        n.pitch = 48 + i;
        p->states[0].notes.push_back (n);
    }
    p->reserveStorage();
    return p;
}

// One 8 ms clock step of a project: its tick and every wired Pattern's process.
void BM_ProjectClockStep (benchmark::State& state)
{
    // Empty timer callbacks leave advanceManually as the one source of steps here.
    zarpo::PolyrhythmClock::Environment env;
    env.startTimerThread = [] (int) {};
    env.stopTimerThread = [] {};
    zarpo::ZarpoProject project (benchEngine(), std::move (env));
    for (int i = 0; i < state.range (0); ++i)
        project.wireUpPattern (static_cast<zarpo::Pattern*> (project.addNode (makePattern())));

    // These 200 steps, 1.6 s of clock time, run before the counter exists, so allocations made in
    // them stay out of allocs_per_step.
    for (int i = 0; i < 200; ++i)
        project.getClock().advanceManually (stepMs);

    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        project.getClock().advanceManually (stepMs);
    state.counters["allocs_per_step"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}
BENCHMARK (BM_ProjectClockStep)->Arg (1)->Arg (16)->Arg (128);

// Baseline: the same patterns stepped directly, without the project's tick or the clock.
void BM_BaselinePatternsOnly (benchmark::State& state)
{
    std::vector<std::unique_ptr<zarpo::Pattern>> patterns;
    int events = 0;
    for (int i = 0; i < state.range (0); ++i)
    {
        patterns.push_back (makePattern());
        patterns.back()->onNoteEvent = [&events] (const zarpo::NoteEvent&) { ++events; };
    }
    // At 120 beats a minute, 120 / 60000 gives 0.002 beats per millisecond, so a step of 8 ms is
    // 0.016 beats.
    const double beats = 120.0 / 60000.0 * stepMs;
    for (auto _ : state)
        for (auto& p : patterns)
            p->process (beats);
    benchmark::DoNotOptimize (events);
}
BENCHMARK (BM_BaselinePatternsOnly)->Arg (1)->Arg (16)->Arg (128);
} // namespace
