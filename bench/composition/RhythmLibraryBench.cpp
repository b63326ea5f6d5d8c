/*
 * Compares two ways of generating a rhythm: returning a new pattern on each call, and writing into
 * one pattern that is kept between calls. The L-system and the nested Euclidean generator are each
 * measured both ways with the same arguments, so their times and allocations per call can be set
 * side by side. A lookup by name, which generates nothing in the loop, is the baseline.
 */
#include "composition/RhythmLibrary.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
using zarpo::RhythmLibrary;
using zarpo::RhythmPattern;

void reportAllocations (benchmark::State& state, const zarpo::testing::ScopedAllocationCount& allocations)
{
    // The average over the whole run: 500 allocations in 250 iterations give 2. It is read after
    // the loop, when the iteration count is final.
    state.counters["allocs_per_call"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}

const juce::String& presetFor (int index)
{
    // Static, so the returned reference stays valid and the strings are built only once. The index
    // must be 0 to 4.
    static const juce::String presets[] = { "Binary", "Fibonacci", "Cantor", "Koch", "Thue-Morse" };
    return presets[index];
}

// The Generator's L-system source: rebuilt on every clock step with length 16. Argument 0 is the
// preset, argument 1 the iterations.
void BM_LSystemByValue (benchmark::State& state)
{
    const auto& preset = presetFor (int (state.range (0)));
    const auto iterations = int (state.range (1));
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize (RhythmLibrary::generateLSystem (preset, iterations, 16));
    reportAllocations (state, allocations);
}
// Fibonacci with 3 iterations, Koch with 4, and Binary with 1000, a far larger iteration count for
// the same 16 steps.
BENCHMARK (BM_LSystemByValue)->Args ({ 1, 3 })->Args ({ 3, 4 })->Args ({ 0, 1000 });

void BM_LSystemIntoKeptPattern (benchmark::State& state)
{
    const auto& preset = presetFor (int (state.range (0)));
    const auto iterations = int (state.range (1));
    RhythmPattern pattern;
    // One call before counting starts, so storage the pattern gains on its first fill is not
    // charged to the loop.
    RhythmLibrary::generateLSystemInto (pattern, preset, iterations, 16);
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        RhythmLibrary::generateLSystemInto (pattern, preset, iterations, 16);
        benchmark::DoNotOptimize (pattern.onsets.data());
    }
    reportAllocations (state, allocations);
}
BENCHMARK (BM_LSystemIntoKeptPattern)->Args ({ 1, 3 })->Args ({ 3, 4 })->Args ({ 0, 1000 });

// The Generator's nested Euclidean source, at the bounds a saved state can reach (64 steps).
void BM_NestedEuclideanByValue (benchmark::State& state)
{
    // Onsets are derived as half the steps plus one: 8 and 4 steps give 5 of 8 outer and 3 of 4
    // inner, 64 gives 33 of 64.
    const auto outerSteps = int (state.range (0)), innerSteps = int (state.range (1));
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize (RhythmLibrary::generateNestedEuclidean (outerSteps / 2 + 1, outerSteps, innerSteps / 2 + 1, innerSteps));
    reportAllocations (state, allocations);
}
BENCHMARK (BM_NestedEuclideanByValue)->Args ({ 8, 4 })->Args ({ 64, 64 });

void BM_NestedEuclideanIntoKeptPattern (benchmark::State& state)
{
    const auto outerSteps = int (state.range (0)), innerSteps = int (state.range (1));
    RhythmPattern pattern;
    RhythmLibrary::generateNestedEuclideanInto (pattern, outerSteps / 2 + 1, outerSteps, innerSteps / 2 + 1, innerSteps);
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        RhythmLibrary::generateNestedEuclideanInto (pattern, outerSteps / 2 + 1, outerSteps, innerSteps / 2 + 1, innerSteps);
        benchmark::DoNotOptimize (pattern.onsets.data());
    }
    reportAllocations (state, allocations);
}
BENCHMARK (BM_NestedEuclideanIntoKeptPattern)->Args ({ 8, 4 })->Args ({ 64, 64 });

// The baseline for both: a named pattern, looked up by reference.
void BM_NamedPatternLookup (benchmark::State& state)
{
    const juce::String name ("Funk");
    // Done before the count starts, as is building the name, so the loop is charged for the lookup
    // alone.
    RhythmLibrary::initializePatterns();
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize (&RhythmLibrary::getByName (name));
    reportAllocations (state, allocations);
}
BENCHMARK (BM_NamedPatternLookup);
} // namespace
