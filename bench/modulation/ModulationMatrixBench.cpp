/*
 * Times one modulation clock step at several route counts, then the same step with a route's depth
 * changed before each one, and finally the sources alone as a floor. The benchmarks share a
 * fixture that registers targets first, then creates sources, then routes between them, and
 * processes once so that first-time work stays out of the timed loops. Allocation counting starts
 * after the fixture is built and is divided by the iteration count once the loop has ended.
 */
#include "modulation/ModulationMatrix.h"

#include "modulation/LFOSource.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/RandomSource.h"
#include "modulation/StepSequencerSource.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double stepSeconds = 0.008;

/** Sixteen sources of the time-driven kinds and `numRoutes` routes spread over 64 node targets,
    the last source also driving its neighbours' "mod:" rates. */
struct RoutedMatrix
{
    explicit RoutedMatrix (int numRoutes)
    {
        for (int i = 0; i < 64; ++i)
        {
            auto target = std::make_shared<zarpo::ModTarget> ("node:" + juce::String (i), "p", 0.0f, 1.0f, 0.5f);
            targets.push_back (target);
            matrix.registerTarget (target);
        }
        for (int i = 0; i < 16; ++i)
        {
            switch (i % 4)
            {
                case 0:  sources.push_back (matrix.addLFO ("l")); break;
                case 1:  sources.push_back (matrix.addStepSequencer ("s", 16)); break;
                case 2:  sources.push_back (matrix.addRandom ("r")); break;
                default: sources.push_back (matrix.addMacroKnob ("m")); break;
            }
        }
        for (int r = 0; r < numRoutes; ++r)
        {
            // Because 64 is a multiple of 16, a target gets its routes from one source only: with
            // 256 routes, node:5 is fed by routes 5, 69, 133 and 197, all from source 5. With 16
            // routes, just node:0 to node:15 are driven. The curve type follows r % 4 as the
            // source kind does, so each kind keeps one curve.
            const auto route = matrix.addRoute (sources[(size_t) (r % 16)]->id, "node:" + juce::String (r % 64), 0.2f);
            matrix.setRouteCurveType (route, (zarpo::CurveType) (r % 4));
            if (r % 5 == 0)
                matrix.setRouteRateMultiplier (route, 2.0f);
        }
        // Requested for numRoutes 0 as well, so the smallest case still includes this macro knob
        // to LFO link.
        matrix.addRoute (sources[15]->id, "mod:" + sources[0]->id.toString() + ":frequency", 0.1f);
        matrix.process (stepSeconds);
    }

    /** What the project does for the matrix on one clock step. */
    void tick (double beat) noexcept
    {
        matrix.syncSourceParamBaseValues();
        matrix.setSourceTempo (120.0);
        matrix.processAutomationSources (beat, 120.0);
        matrix.process (stepSeconds);
    }

    zarpo::ModulationMatrix matrix;
    std::vector<std::shared_ptr<zarpo::ModTarget>> targets;
    // Held in creation order, which the route setup relies on: sources[0] is an LFO and
    // sources[15] a macro knob.
    std::vector<zarpo::ModSource*> sources;
};

void BM_MatrixTick (benchmark::State& state)
{
    RoutedMatrix m ((int) state.range (0));
    double beat = 0.0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        m.tick (beat);
        // One step of 0.008 s at 120 BPM, or 2 beats per second, is 0.016 beats, so beat and step
        // time advance together.
        beat += 0.016;
    }
    benchmark::DoNotOptimize (m.targets.front()->getValue());
    state.counters["allocs_per_tick"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}
BENCHMARK (BM_MatrixTick)->Arg (0)->Arg (16)->Arg (64)->Arg (256);

// A tick right after a route change, as during a scene crossfade: the cache is rebuilt every time.
void BM_MatrixTickAfterDepthChange (benchmark::State& state)
{
    RoutedMatrix m ((int) state.range (0));
    const auto routes = m.matrix.getRoutesCopy();
    float depth = 0.0f;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        // Climbs by 0.01 until it passes 0.9, then restarts at 0, so two calls in a row never pass
        // the same depth.
        depth = depth > 0.9f ? 0.0f : depth + 0.01f;
        m.matrix.setRouteDepth (routes.front().id, depth);
        m.tick (0.0);
    }
    state.counters["allocs_per_tick"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}
BENCHMARK (BM_MatrixTickAfterDepthChange)->Arg (16)->Arg (64)->Arg (256);

// Baseline: the same sources processed and read directly, without routes, targets or the lock.
void BM_BaselineSourcesOnly (benchmark::State& state)
{
    RoutedMatrix m (0);
    float sum = 0.0f;
    // One iteration covers all sixteen sources, which makes its time comparable with one whole
    // tick.
    for (auto _ : state)
        for (auto* s : m.sources)
        {
            s->process (stepSeconds);
            sum += s->getValue();
        }
    benchmark::DoNotOptimize (sum);
}
BENCHMARK (BM_BaselineSourcesOnly);
} // namespace
