/*
 * Measures what a note event costs on its way through five linked transformers, against five
 * linked callbacks that do no work. Both benchmarks send the same stream of note-on and note-off
 * pairs into the first hop and sum the pitches that reach the last one. The difference between
 * their times is therefore the work of the transformers themselves.
 */
#include "composition/transformers/Humanize.h"
#include "composition/transformers/ProbabilityGate.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "composition/transformers/TransposeTransformer.h"
#include "composition/transformers/VelocityScaler.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
using namespace zarpo;

NoteEvent event (int pitch, bool on)
{
    NoteEvent e;
    e.note.pitch = pitch;
    e.noteOn = on;
    return e;
}

// One note-on and its note-off through gate, transpose, velocity scaler, humanize and scale
// quantizer, wired as the project wires them: each output calls the next node's input.
void BM_FiveTransformerChain (benchmark::State& state)
{
    ProbabilityGate gate;
    gate.setParamValue ("probability", 1.0f);
    TransposeTransformer transpose;
    transpose.setParamValue ("semitones", 5.0f);
    VelocityScaler velocity;
    velocity.setParamValue ("scale", 0.9f);
    Humanize humanize;
    ScaleQuantizer quantizer;
    quantizer.scaleName = "Dorian";

    // The callbacks hold references to the neighbouring nodes, which are locals of this function
    // and so outlive each call made in the loop.
    gate.onNoteEvent = [&] (const NoteEvent& e) { transpose.receiveNoteEvent (e); };
    transpose.onNoteEvent = [&] (const NoteEvent& e) { velocity.receiveNoteEvent (e); };
    velocity.onNoteEvent = [&] (const NoteEvent& e) { humanize.receiveNoteEvent (e); };
    humanize.onNoteEvent = [&] (const NoteEvent& e) { quantizer.receiveNoteEvent (e); };
    std::int64_t received = 0;
    // Summing the pitches gives the events a visible result, which keeps the work from being
    // optimised away.
    quantizer.onNoteEvent = [&] (const NoteEvent& e) { received += e.note.pitch; };

    zarpo::testing::ScopedAllocationCount allocations;
    int pitch = 40;
    for (auto _ : state)
    {
        gate.receiveNoteEvent (event (pitch, true));
        gate.receiveNoteEvent (event (pitch, false));
        // Sweeps the 41 pitches from 40 to 80 and starts over, so the quantizer sees notes both on
        // and off its scale.
        pitch = pitch == 80 ? 40 : pitch + 1;
    }
    const auto allocated = allocations.get().total();     // before the harness's own bookkeeping
    benchmark::DoNotOptimize (received);
    // An iteration sends two events, a note-on and a note-off, hence the factor of 2 here and in
    // the counter below.
    state.SetItemsProcessed (state.iterations() * 2);
    state.counters["allocs_per_event"] = benchmark::Counter (double (allocated) / double (state.iterations() * 2));
}
BENCHMARK (BM_FiveTransformerChain);

// The baseline: the same five hops as plain callbacks that change nothing.
void BM_FivePlainCallbacks (benchmark::State& state)
{
    std::function<void (const NoteEvent&)> hops[5];
    std::int64_t received = 0;
    hops[4] = [&] (const NoteEvent& e) { received += e.note.pitch; };
    // The index is captured by value because the loop variable is gone when the hops run; the
    // array is captured by reference. Hop 3 calls hop 4, hop 2 calls hop 3, and so on down to hop
    // 0.
    for (int i = 3; i >= 0; --i)
        hops[i] = [&, i] (const NoteEvent& e) { hops[i + 1] (e); };

    int pitch = 40;
    for (auto _ : state)
    {
        hops[0] (event (pitch, true));
        hops[0] (event (pitch, false));
        pitch = pitch == 80 ? 40 : pitch + 1;
    }
    benchmark::DoNotOptimize (received);
    state.SetItemsProcessed (state.iterations() * 2);
}
BENCHMARK (BM_FivePlainCallbacks);
} // namespace
