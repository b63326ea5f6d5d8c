#include "audio/ZelzelPlugin.h"

#include "audio/WavetableBank.h"
#include "audio/ZelzelVoice.h"
#include "support/BuiltInPluginBench.h"
#include "support/SynthBench.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A headless engine, an empty edit and a wavetable instrument at its heaviest: four unison
    copies on both oscillators, the filter with an LFO on its cutoff, chorus and reverb. */
struct BenchZelzel
{
    BenchZelzel()
    {
        synth = host.make<zarpo::ZelzelPlugin>();
        zarpo::bench::setUpHeaviestZelzel (*synth, true);
        synth->initialise ({ sampleRate, blockSize, false });
    }

    zarpo::bench::BuiltInPluginBench host;
    zarpo::ZelzelPlugin::Ptr synth;
};

// One 512-sample block at 48 kHz with state.range (0) held notes; 0 voices is the baseline
// (the block clear, chorus and reverb alone).
void BM_ZelzelBlock (benchmark::State& state)
{
    BenchZelzel bench;
    zarpo::bench::HeldChord held (*bench.synth, blockSize, (int) state.range (0));

    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        bench.synth->applyToBuffer (held.rc);
        benchmark::DoNotOptimize (held.buffer.getReadPointer (0));
    }
    zarpo::bench::reportBlockCounters (state, allocations, sampleRate, blockSize);
}
BENCHMARK (BM_ZelzelBlock)->Arg (0)->Arg (1)->Arg (8)->Arg (16)->UseRealTime();

// Sixteen voices from C4 up by minor thirds to D#8 (all but the lowest few above the pitch where
// 64 harmonics fit, so most read band-limited levels and several crossfade between two), with
// the band-limited levels (range 1) against the frames as they are at every pitch (range 0).
void BM_ZelzelHighVoices (benchmark::State& state)
{
    BenchZelzel bench;
    for (int i = 0; i < bench.synth->getSynthesiser().getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<zarpo::ZelzelVoice*> (bench.synth->getSynthesiser().getVoice (i)))
            voice->setBandLimited (state.range (0) != 0);
    zarpo::bench::HeldChord held (*bench.synth, blockSize, 16, 60, 3);

    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        bench.synth->applyToBuffer (held.rc);
        benchmark::DoNotOptimize (held.buffer.getReadPointer (0));
    }
    zarpo::bench::reportBlockCounters (state, allocations, sampleRate, blockSize);
}
BENCHMARK (BM_ZelzelHighVoices)->ArgName ("bandLimited")->Arg (0)->Arg (1)->UseRealTime();

// What the process's first wavetable instrument costs the message thread: the 40 additive
// frames and their band-limited levels (later instruments share them).
void BM_ZelzelBankGeneration (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto bank = std::make_unique<zarpo::WavetableBank>();
        benchmark::DoNotOptimize (bank->stacks[7].frames[4][0]);
    }
}
BENCHMARK (BM_ZelzelBankGeneration)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
