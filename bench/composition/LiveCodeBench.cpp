#include "composition/LiveCode.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
/** One 8 ms clock step of a LiveCode node at 120 beats per minute, note callback included;
    the first text is the baseline. */
void BM_LiveCodeClockStep (benchmark::State& state)
{
    const char* const texts[] = { "c4", "c4 [e4 g4] <a4 b4>*2 c5@2", "[c2(3,8), e4(5,12), g4(7,16)] rev [c4 e4 g4]*4" };
    zarpo::LiveCode node;
    int notes = 0;
    node.onNoteEvent = [&notes] (const zarpo::NoteEvent&) { ++notes; };
    node.setParamValue ("cycleLength", 1.0f);
    node.setText (texts[state.range (0)]);
    node.process (1.001);   // past the first boundary: the code is installed

    zarpo::testing::ScopedAllocationCount allocations;
    std::int64_t steps = 0;
    for (auto _ : state)
    {
        node.process (0.016);
        ++steps;
    }
    state.counters["allocs_per_step"] = (double) allocations.get().total() / (double) steps;
    state.counters["notes_per_step"] = (double) notes / (double) steps;
    state.SetLabel (texts[state.range (0)]);
}
BENCHMARK (BM_LiveCodeClockStep)->DenseRange (0, 2);
} // namespace
