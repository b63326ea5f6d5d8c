#include "composition/Generator.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>

namespace
{
constexpr double stepBeats = 120.0 / 60000.0 * 8.0;    // one 8 ms clock step at 120 BPM
constexpr int generatorCount = 16;

using Generators = std::array<std::unique_ptr<zarpo::Generator>, generatorCount>;

/** 16 Generators cycling through the four rhythm sources (or all on one), with harmony,
    contour, tension and humanizing on, already played for a while. */
Generators makeGenerators (int onlySource, std::int64_t& events)
{
    Generators generators;
    for (int i = 0; i < generatorCount; ++i)
    {
        auto g = std::make_unique<zarpo::Generator>();
        auto& s = g->states[0];
        s.rhythmRule.source = onlySource >= 0 ? onlySource : i % 4;
        s.rhythmRule.patternName = "Sixteenths";
        s.harmonyRule.useChordProgression = true;
        s.harmonyRule.chordToneBias = 0.3f;
        s.contourRule.shape = i % 7;
        s.phraseRule.tensionArc = 3;
        g->setParamValue ("humanize", 0.3f);
        g->setParamValue ("density", 1.0f);
        g->setRandomSeed (std::uint64_t (i + 1));
        g->onNoteEvent = [&events] (const zarpo::NoteEvent&) { ++events; };
        for (int step = 0; step < 1000; ++step)
            g->process (stepBeats);
        generators[(size_t) i] = std::move (g);
    }
    return generators;
}

void runSteps (benchmark::State& state, int onlySource)
{
    std::int64_t events = 0;
    auto generators = makeGenerators (onlySource, events);
    events = 0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        for (auto& g : generators)
            g->process (stepBeats);
    const double steps = double (state.iterations());
    state.counters["allocs_per_step"] = benchmark::Counter (double (allocations.get().total()) / steps);
    state.counters["events_per_step"] = benchmark::Counter (double (events) / steps);
}

// Generator::process per 8 ms step for 16 Generators over the four rhythm sources.
void BM_Generator16MixedSources (benchmark::State& state) { runSteps (state, -1); }
BENCHMARK (BM_Generator16MixedSources);

// The same with every Generator on the library pattern (no rhythm rebuilt per step).
void BM_Generator16LibraryRhythm (benchmark::State& state) { runSteps (state, 0); }
BENCHMARK (BM_Generator16LibraryRhythm);

// The same with every Generator rebuilding its nested Euclidean rhythm on each step.
void BM_Generator16NestedEuclidean (benchmark::State& state) { runSteps (state, 3); }
BENCHMARK (BM_Generator16NestedEuclidean);

// Baseline: the bare per-step work a note source cannot avoid: 16 nodes testing 16 onsets each
// against the step and drawing one number per onset.
void BM_BaselineOnsetScan16x16 (benchmark::State& state)
{
    std::mt19937_64 rng (1);
    double from = 0.0;
    for (auto _ : state)
    {
        std::uint64_t sum = 0;
        for (int node = 0; node < generatorCount; ++node)
            for (int onset = 0; onset < 16; ++onset)
            {
                const double place = onset * 0.25;
                if (from <= place && place < from + stepBeats)
                    sum += rng();
                sum += std::uint64_t (place);
            }
        benchmark::DoNotOptimize (sum);
        from = from + stepBeats >= 4.0 ? 0.0 : from + stepBeats;
    }
}
BENCHMARK (BM_BaselineOnsetScan16x16);
} // namespace
