#include "audio/RealtimeMPESynthesiser.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
/** A voice that only holds its note, so the measure is the note handling itself; a ringing voice
    keeps sounding after its key is released, so the next note has to steal it. */
struct SilentVoice : juce::MPESynthesiserVoice
{
    explicit SilentVoice (bool keepsRinging) : ringing (keepsRinging) {}

    void noteStarted() override {}
    void noteStopped (bool allowTailOff) override
    {
        if (! (ringing && allowTailOff))
            clearCurrentNote();
    }
    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

    bool ringing;
};

template <class Synthesiser>
void prepare (Synthesiser& synth, bool ringing)
{
    synth.MPESynthesiserBase::setCurrentPlaybackSampleRate (48000.0);
    for (int v = 0; v < 16; ++v)
        synth.addVoice (new SilentVoice (ringing));
    synth.enableLegacyMode (24, juce::Range<int> (1, 17));
    synth.setVoiceStealingEnabled (true);
}

// A chord of state.range (0) keys struck and released on 16 voices in the instruments' mode; the
// time is per key (its start and its stop). The framework's own synthesiser (the note handling
// before) and ours run side by side in the same program.
template <class Synthesiser>
void BM_ChordStartAndStop (benchmark::State& state)
{
    Synthesiser synth;
    prepare (synth, false);
    const auto keys = (int) state.range (0);
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        for (int k = 0; k < keys; ++k)
            synth.handleMidiEvent (juce::MidiMessage::noteOn (1, 40 + k, (juce::uint8) 90));
        for (int k = 0; k < keys; ++k)
            synth.handleMidiEvent (juce::MidiMessage::noteOff (1, 40 + k));
    }
    state.SetItemsProcessed (state.iterations() * keys);
    state.counters["allocs_per_key"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations() * keys));
}
BENCHMARK_TEMPLATE (BM_ChordStartAndStop, juce::MPESynthesiser)->Arg (1)->Arg (4)->Arg (16);
BENCHMARK_TEMPLATE (BM_ChordStartAndStop, zarpo::RealtimeMPESynthesiser)->Arg (1)->Arg (4)->Arg (16);

// One key struck and released while all 16 voices still sound, so every start steals a voice.
template <class Synthesiser>
void BM_StolenNoteStartAndStop (benchmark::State& state)
{
    Synthesiser synth;
    prepare (synth, true);
    for (int k = 0; k < 16; ++k)
        synth.handleMidiEvent (juce::MidiMessage::noteOn (1, 40 + k, (juce::uint8) 90));
    int key = 0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        key = (key + 1) % 12;
        synth.handleMidiEvent (juce::MidiMessage::noteOn (2, 60 + key, (juce::uint8) 90));
        synth.handleMidiEvent (juce::MidiMessage::noteOff (2, 60 + key));
    }
    state.counters["allocs_per_key"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}
BENCHMARK_TEMPLATE (BM_StolenNoteStartAndStop, juce::MPESynthesiser);
BENCHMARK_TEMPLATE (BM_StolenNoteStartAndStop, zarpo::RealtimeMPESynthesiser);
} // namespace
