#include "composition/transformers/Arpeggiator.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace zarpo;

// One clock step that plays a note and ends the previous one, with `heldNotes` held over two
// octaves; 0 held notes is the baseline of a tick with nothing to play.
void BM_ArpeggiatorClockStep (benchmark::State& state)
{
    Arpeggiator arp;
    arp.pattern = Arpeggiator::UpDown;
    arp.octaveRange = 2;
    arp.gateLength = 0.5f;
    std::int64_t received = 0;
    arp.onNoteEvent = [&] (const NoteEvent& e) { received += e.noteOn ? 1 : 0; };

    for (int i = 0; i < state.range (0); ++i)
    {
        NoteEvent on;
        on.note.pitch = 60 + 3 * i;
        arp.receiveNoteEvent (on);
    }

    const double step = (double) arp.findParam ("rate")->getEffectiveValue();
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        arp.process (step);
    const auto allocated = allocations.get().total();     // before the harness's own bookkeeping
    benchmark::DoNotOptimize (received);
    state.counters["allocs_per_step"] = benchmark::Counter (double (allocated) / double (state.iterations()));
    state.counters["notes_per_step"] = benchmark::Counter (double (received) / double (state.iterations()));
}
BENCHMARK (BM_ArpeggiatorClockStep)->Arg (0)->Arg (8);
} // namespace
