#include "composition/LiveCodeLibrary.h"
#include "composition/mininotation/MiniNotation.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace mn = zarpo::mininotation;

namespace
{
// Texts for the per-window measurements; the first is the baseline.
const char* const windowTexts[] = {
    "c4",
    "c4 [e4 g4] <a4 b4>*2 c5@2",
    "[c4,e4,g4] [f4,a4,c5] [g4,b4,d5] [c4,e4,g4]",
    "rev [c4 e4 g4 b4]*4",
    "every 2 (fast 2) \"c4 e4 g4 c5\" degrade [c4 e4]*8",
    "struct \"1 0 1 1 0 1 0 1\" \"c4 e4 g4 c5 g4 e4 c4 g3\"",
    "[c2(3,8), e4(5,12), g4(7,16)] {c4 e4 g4}%5",
    "c*64*64",
    "fast 64 fast 64 [c e g b]",
    // Heavy texts: each must keep its worst window well inside the clock's 1 ms period.
    "[[[~*64]*64]*64 60]",
    "[c4(5,4096)]*64*64",
    "struct \"1*64*64\" \"c4*64*64\"",
    "rev [c4*64*64 e4]",
    "degrade [c e g]*64*64",
    "c*64*64*64*64",
    "[~(3,4096)]*64*64 {~ ~}%4096 62",
};

// One millisecond of a clock at 120 beats per minute, cycles of 4 beats.
constexpr double windowBeats = 0.002;
constexpr double cycleBeats = 4.0;
constexpr int windowsPerPass = 8000;   // four cycles
constexpr int passes = 5;

void BM_ParseEverySnippet (benchmark::State& state)
{
    const auto& snippets = zarpo::LiveCodeLibrary::getSnippets();
    for (auto _ : state)
        for (const auto& snippet : snippets)
            benchmark::DoNotOptimize (mn::parse (snippet.code).root);
    state.SetItemsProcessed ((std::int64_t) state.iterations() * (std::int64_t) snippets.size());
}
BENCHMARK (BM_ParseEverySnippet)->Unit (benchmark::kMicrosecond);

/** What one clock step pays: evaluate over consecutive 1 ms windows, with the percentiles of
    single windows and the allocations per window. */
void measureOneMillisecondWindows (benchmark::State& state, const juce::String& text)
{
    const auto parsed = mn::parse (text);
    if (parsed.root == nullptr)
    {
        state.SkipWithError ((text.substring (0, 60) + ": " + parsed.error).toRawUTF8());
        return;
    }
    const auto& root = parsed.root;
    std::vector<mn::ResolvedEvent> out;
    out.reserve ((size_t) mn::evaluationCapacity);
    std::vector<double> nanos;
    nanos.reserve ((size_t) (windowsPerPass * passes));
    std::int64_t allocations = 0, events = 0;

    for (auto _ : state)
    {
        zarpo::testing::ScopedAllocationCount counter;
        for (int w = 0; w < windowsPerPass; ++w)
        {
            const double from = w * windowBeats;
            const int cycle = (int) std::floor (from / cycleBeats);
            const auto t0 = std::chrono::steady_clock::now();
            mn::evaluate (*root, cycleBeats, from, from + windowBeats, cycle, out);
            const auto t1 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (out.data());
            events += (std::int64_t) out.size();
            nanos.push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (t1 - t0).count());
        }
        allocations += counter.get().total();
    }

    std::sort (nanos.begin(), nanos.end());
    const auto at = [&] (double q) { return nanos[std::min (nanos.size() - 1, (size_t) (q * (double) nanos.size()))]; };
    state.counters["p50_ns"] = at (0.5);
    state.counters["p99_ns"] = at (0.99);
    state.counters["worst_ns"] = nanos.back();
    state.counters["worst_share_of_1ms"] = nanos.back() / 1.0e6;   // the clock's period is the budget
    state.counters["allocs_per_window"] = (double) allocations / (double) nanos.size();
    state.counters["events_per_cycle"] = (double) events / ((double) state.iterations() * windowsPerPass * windowBeats / cycleBeats);
    const auto label = text.length() > 60 ? text.substring (0, 60) + "... (" + juce::String (text.length()) + " chars)" : text;
    state.SetLabel (label.toRawUTF8());
}

void BM_EvaluateOneMillisecondWindows (benchmark::State& state)
{
    measureOneMillisecondWindows (state, windowTexts[state.range (0)]);
}
BENCHMARK (BM_EvaluateOneMillisecondWindows)
    ->DenseRange (0, (int) (sizeof (windowTexts) / sizeof (windowTexts[0])) - 1)
    ->Iterations (passes)
    ->Unit (benchmark::kMillisecond);

/** "every" chained `depth` deep over four notes, each link applying the transform. */
juce::String chainedEvery (int depth, const char* transform)
{
    juce::String text;
    for (int i = 0; i < depth; ++i)
        text << "every 2 (" << transform << ") ";
    return text + "[c4 e4 g4 c5]";
}

const char* const chainTransforms[] = { "off 0.25", "fast 2", "rev", "degrade" };

/** The deepest chain of each transform that still parses (the costliest such texts the budget
    lets through), and the 127-deep chain when it parses. */
void BM_EvaluateChainedEvery (benchmark::State& state)
{
    const auto* transform = chainTransforms[state.range (0)];
    if (state.range (1) != 0)
    {
        measureOneMillisecondWindows (state, chainedEvery ((int) state.range (1), transform));
        return;
    }
    int depth = 1;
    while (depth < mn::maxNestingDepth && mn::parse (chainedEvery (depth + 1, transform)).root != nullptr)
        ++depth;
    state.counters["depth"] = depth;
    measureOneMillisecondWindows (state, chainedEvery (depth, transform));
}
BENCHMARK (BM_EvaluateChainedEvery)
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 0 } })
    ->Args ({ 0, 127 })
    ->Iterations (passes)
    ->Unit (benchmark::kMillisecond);

/** Parsing a long text of n characters, in time per character (flat when parsing is linear):
    a run of note letters without a blank, and the same notes quoted with blanks. */
void BM_ParseLongText (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    const bool quoted = state.range (1) != 0;
    juce::String text;
    if (quoted)
    {
        text << "\"";
        for (int i = 0; i < n / 2; ++i)
            text << "c ";
        text << "\"";
    }
    else
    {
        text = juce::String::repeatedString ("c", n);
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (mn::parse (text).root);
    state.counters["ns_per_char"] = benchmark::Counter ((double) n * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel (quoted ? "quoted" : "letters");
}
BENCHMARK (BM_ParseLongText)
    ->Args ({ 1000, 0 })->Args ({ 4000, 0 })->Args ({ 16000, 0 })
    ->Args ({ 1000, 1 })->Args ({ 4000, 1 })->Args ({ 16000, 1 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ParseLongText)->Args ({ 1600000, 1 })->Iterations (1)->Unit (benchmark::kMillisecond);

/** The modulation source's reading: one continuous value per 1 ms step. */
void BM_EvaluateContinuousSteps (benchmark::State& state)
{
    const char* const texts[] = { "sine", "slow 4 perlin", "0 0.25 0.5 1", "[sine, fast 2 tri]", "rev [0.1 0.5 0.9]*4" };
    const auto* text = texts[state.range (0)];
    const auto root = mn::parse (text).root;
    std::vector<mn::ResolvedEvent> scratch;
    scratch.reserve ((size_t) mn::evaluationCapacity);
    std::int64_t allocations = 0, steps = 0;

    for (auto _ : state)
    {
        zarpo::testing::ScopedAllocationCount counter;
        for (int w = 0; w < windowsPerPass; ++w)
        {
            const double position = w * windowBeats;
            benchmark::DoNotOptimize (mn::evaluateContinuous (*root, cycleBeats, position, (int) std::floor (position / cycleBeats), scratch));
        }
        steps += windowsPerPass;
        allocations += counter.get().total();
    }
    state.counters["allocs_per_step"] = (double) allocations / (double) steps;
    state.SetItemsProcessed (steps);
    state.SetLabel (text);
}
BENCHMARK (BM_EvaluateContinuousSteps)->DenseRange (0, 4)->Unit (benchmark::kMillisecond);
} // namespace
