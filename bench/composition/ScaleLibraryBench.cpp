#include "composition/ScaleLibrary.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
using zarpo::ScaleLibrary;

void reportAllocations (benchmark::State& state, const zarpo::testing::ScopedAllocationCount& allocations)
{
    state.counters["allocs_per_note"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}

// What the clock thread pays per generated or quantized note: a lookup by name, then a quantize.
void BM_ScaleLookupAndQuantize (benchmark::State& state)
{
    const juce::String names[] = { "Major", "Maqam Nahawand", "Aeolian", "Yaman Kalyan", "Not A Scale" };
    ScaleLibrary::initializeScales();
    int pitch = 0, note = 0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        const auto& scale = ScaleLibrary::getByName (names[note % 5]);
        benchmark::DoNotOptimize (pitch = scale.quantizePitch (36 + note % 60, note % 12));
        ++note;
    }
    reportAllocations (state, allocations);
}
BENCHMARK (BM_ScaleLookupAndQuantize);

// The baseline: the same quantizing with the scale already in hand.
void BM_QuantizeWithHeldScale (benchmark::State& state)
{
    const auto& scale = ScaleLibrary::getByName ("Maqam Nahawand");
    int pitch = 0, note = 0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (pitch = scale.quantizePitch (36 + note % 60, note % 12));
        ++note;
    }
    reportAllocations (state, allocations);
}
BENCHMARK (BM_QuantizeWithHeldScale);
} // namespace
