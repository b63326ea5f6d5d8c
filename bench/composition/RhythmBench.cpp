#include "composition/Rhythm.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double stepBeats = 120.0 / 60000.0 * 8.0;    // one 8 ms clock step at 120 BPM

/** Eight lanes of sixteenth hits over four beats: 128 hits, each a note-on with its Debug line. */
std::unique_ptr<zarpo::Rhythm> makeDenseRhythm (bool withCallback, std::int64_t& events)
{
    auto r = std::make_unique<zarpo::Rhythm>();
    for (int lane = 0; lane < zarpo::Rhythm::numLanes; ++lane)
        for (int step = 0; step < 16; ++step)
            r->setHit (lane, step * 0.25, 0.9f);
    if (withCallback)
        r->onNoteEvent = [&events] (const zarpo::NoteEvent&) { ++events; };
    for (int i = 0; i < 1000; ++i)
        r->process (stepBeats);
    return r;
}

void runSteps (benchmark::State& state, bool withCallback)
{
    std::int64_t events = 0;
    auto rhythm = makeDenseRhythm (withCallback, events);
    events = 0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        rhythm->process (stepBeats);
    state.counters["allocs_per_step"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
    state.counters["events_per_step"] = benchmark::Counter (double (events) / double (state.iterations()));
}

// Baseline: the same tick with nobody listening, so no hit is swept and no line is logged.
void BM_RhythmProcessUnwired (benchmark::State& state) { runSteps (state, false); }
BENCHMARK (BM_RhythmProcessUnwired);

// Rhythm::process per 8 ms step, 128 hits, a Debug log line written and flushed per note-on.
void BM_RhythmProcessDenseWithDebugLines (benchmark::State& state) { runSteps (state, true); }
BENCHMARK (BM_RhythmProcessDenseWithDebugLines);
} // namespace
