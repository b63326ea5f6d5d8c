#include "composition/Pattern.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double stepBeats = 120.0 / 60000.0 * 8.0;    // one 8 ms clock step at 120 BPM

std::vector<zarpo::Note> denseNotes()
{
    std::vector<zarpo::Note> notes;
    for (int i = 0; i < 256; ++i)
    {
        zarpo::Note n;
        n.start = i / 64.0;     // 256 notes over a 4-beat state
        n.duration = 0.2;
        n.pitch = 36 + i % 60;
        notes.push_back (n);
    }
    return notes;
}

/** A 4-beat pattern of 256 notes played by 4 lanes (forward, reverse, pendulum, 1.5x), optionally mutating. */
std::unique_ptr<zarpo::Pattern> makePattern (bool mutating, std::int64_t& events)
{
    auto p = std::make_unique<zarpo::Pattern>();
    p->states[0].notes = denseNotes();
    for (auto& lane : p->lanes)
        lane.enabled = true;
    p->lanes[1].direction = 1;
    p->lanes[2].direction = 2;
    p->lanes[3].speedRatio = 1.5f;
    if (mutating)
        p->states[0].mutation = { true, 0.3f, 0.2f, 0.2f, 0.05f, 0.5f, 0.0f, 7 };
    p->reserveStorage();
    p->onNoteEvent = [&events] (const zarpo::NoteEvent&) { ++events; };
    for (int i = 0; i < 1000; ++i)
        p->process (stepBeats);
    return p;
}

void runSteps (benchmark::State& state, bool mutating)
{
    std::int64_t events = 0;
    auto pattern = makePattern (mutating, events);
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        pattern->process (stepBeats);
    state.counters["allocs_per_step"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
    state.counters["events_per_step"] = benchmark::Counter (double (events) / double (state.iterations() + 1000));
}

// Pattern::process per 8 ms step, 4 lanes over 256 notes.
void BM_PatternProcess4Lanes256Notes (benchmark::State& state) { runSteps (state, false); }
BENCHMARK (BM_PatternProcess4Lanes256Notes);

// The same with mutation at every loop end.
void BM_PatternProcess4Lanes256NotesMutating (benchmark::State& state) { runSteps (state, true); }
BENCHMARK (BM_PatternProcess4Lanes256NotesMutating);

// Baseline: the bare scan a step cannot avoid, each of 4 lanes testing the 256 note places once.
void BM_BaselineScan4x256 (benchmark::State& state)
{
    const auto notes = denseNotes();
    double from = 0.0;
    for (auto _ : state)
    {
        int hits = 0;
        for (int lane = 0; lane < 4; ++lane)
            for (const auto& n : notes)
            {
                const auto place = std::fmod (n.start, 4.0);
                hits += (from <= place && place < from + stepBeats) ? 1 : 0;
            }
        benchmark::DoNotOptimize (hits);
        from = std::fmod (from + stepBeats, 4.0);
    }
}
BENCHMARK (BM_BaselineScan4x256);
} // namespace
