#include "composition/ElementManager.h"
#include "composition/VariationEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
/** 256 notes over a 16-beat part, a third of them off the C major scale. */
std::vector<zarpo::Note> partNotes()
{
    std::vector<zarpo::Note> notes;
    for (int i = 0; i < 256; ++i)
    {
        zarpo::Note n;
        n.start = i / 16.0;
        n.duration = 0.25;
        n.pitch = 48 + (i * 7) % 36;
        n.velocity = 0.4f + 0.5f * (float) (i % 5) / 4.0f;
        notes.push_back (n);
    }
    return notes;
}

// Baseline: the copy and sort every variation does at the least.
void BM_CopyAndSort256Notes (benchmark::State& state)
{
    const auto notes = partNotes();
    for (auto _ : state)
    {
        auto copy = notes;
        std::stable_sort (copy.begin(), copy.end(), [] (const zarpo::Note& a, const zarpo::Note& b) { return a.start < b.start; });
        benchmark::DoNotOptimize (copy.data());
    }
}
BENCHMARK (BM_CopyAndSort256Notes);

// One section's variation of a 256-note melody part; the argument is the section role.
void BM_MutateForSection256Notes (benchmark::State& state)
{
    const auto notes = partNotes();
    const auto section = (zarpo::SectionRole) state.range (0);
    zarpo::random::Generator rng (42);
    std::size_t produced = 0;
    for (auto _ : state)
    {
        auto out = zarpo::VariationEngine::mutateForSection (notes, section, zarpo::ElementRole::Melody, 0, "Major", rng);
        produced += out.size();
        benchmark::DoNotOptimize (out.data());
    }
    state.SetLabel (zarpo::ElementManager::getSectionRoleName (section).toStdString());
    state.counters["notes_out"] = benchmark::Counter (double (produced) / double (state.iterations()));
}
BENCHMARK (BM_MutateForSection256Notes)->DenseRange (0, 16);

// The same for a drum part in a chorus, which skips every scale step.
void BM_MutateDrumsForChorus256Notes (benchmark::State& state)
{
    const auto notes = partNotes();
    zarpo::random::Generator rng (42);
    for (auto _ : state)
    {
        auto out = zarpo::VariationEngine::mutateForSection (notes, zarpo::SectionRole::Chorus, zarpo::ElementRole::Drums, 0, "Major", rng);
        benchmark::DoNotOptimize (out.data());
    }
}
BENCHMARK (BM_MutateDrumsForChorus256Notes);
} // namespace
