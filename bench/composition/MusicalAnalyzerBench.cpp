/*
 * Times MusicalAnalyzer::analyze on random notes beside the copy and stable sort alone, so the
 * difference shows what the analysis itself costs. Both benchmarks take their notes from
 * randomMelody, start the allocation count only once those exist, and pass it to reportAllocations
 * after the loop, when the iteration total is known.
 */
#include "composition/MusicalAnalyzer.h"
#include "composition/RandomDraws.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
using zarpo::MusicalAnalyzer;
using zarpo::Note;

std::vector<Note> randomMelody (size_t count)
{
    // The fixed seed gives both benchmarks the same notes in the same shuffled order for an equal
    // count.
    zarpo::random::Generator rng (1234);
    std::vector<Note> notes;
    double beat = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        Note n;
        n.start = beat;
        n.duration = 0.25 * double (zarpo::random::uniformInt (rng, 1, 8));
        n.pitch = zarpo::random::uniformInt (rng, 48, 84);
        n.velocity = 0.4f + 0.6f * zarpo::random::unitFloat (rng);
        // The step to the next start is drawn separately from the duration, so notes can overlap
        // or leave gaps.
        beat += 0.25 * double (zarpo::random::uniformInt (rng, 1, 4));
        notes.push_back (n);
    }
    std::shuffle (notes.begin(), notes.end(), rng);   // analyze sorts its own copy
    return notes;
}

void reportAllocations (benchmark::State& state, const zarpo::testing::ScopedAllocationCount& allocations)
{
    state.counters["allocs_per_call"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}

// A pattern's or style learner's notes turned into a profile: 256 notes, the most analyze reads.
void BM_AnalyzeNotes (benchmark::State& state)
{
    const auto notes = randomMelody (size_t (state.range (0)));
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize (MusicalAnalyzer::analyze (notes));
    reportAllocations (state, allocations);
}
BENCHMARK (BM_AnalyzeNotes)->Arg (256)->Arg (1024);

// The baseline: only the copy and the stable sort that analyze starts with.
void BM_CopyAndSortNotes (benchmark::State& state)
{
    const auto notes = randomMelody (size_t (state.range (0)));
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        // Copies at most 256 notes; the minimum keeps the end iterator in range when the input is
        // shorter.
        std::vector<Note> copy (notes.begin(), notes.begin() + std::ptrdiff_t (std::min<size_t> (notes.size(), 256)));
        std::stable_sort (copy.begin(), copy.end());
        benchmark::DoNotOptimize (copy.data());
    }
    reportAllocations (state, allocations);
}
BENCHMARK (BM_CopyAndSortNotes)->Arg (256);
} // namespace
