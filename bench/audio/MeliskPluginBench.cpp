#include "audio/MeliskPlugin.h"

#include "audio/LyricParser.h"
#include "support/BuiltInPluginBench.h"
#include "support/SynthBench.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A headless engine, an empty edit and a vocal instrument with vibrato, breath and a gliding
    lyric; chorus and reverb off, so the block is the voices' own work. */
struct BenchMelisk
{
    BenchMelisk()
    {
        synth = host.make<zarpo::MeliskPlugin>();
        zarpo::bench::setUpSingingMelisk (*synth);
        synth->initialise ({ sampleRate, blockSize, false });
    }

    zarpo::bench::BuiltInPluginBench host;
    zarpo::MeliskPlugin::Ptr synth;
};

// One 512-sample block at 48 kHz with state.range (0) singing voices, each tuning its three
// formant filters every sample while the lyric glides; 0 voices is the baseline (the block clear alone).
void BM_MeliskBlock (benchmark::State& state)
{
    BenchMelisk bench;
    zarpo::bench::HeldChord held (*bench.synth, blockSize, (int) state.range (0));

    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        bench.synth->applyToBuffer (held.rc);
        benchmark::DoNotOptimize (held.buffer.getReadPointer (0));
    }
    zarpo::bench::reportBlockCounters (state, allocations, sampleRate, blockSize);
}
BENCHMARK (BM_MeliskBlock)->Arg (0)->Arg (1)->Arg (8)->Arg (16)->UseRealTime();

/** About 2,000 characters of every kind of lyric: words, quoted phrases, raw phonemes, glides,
    rests, stress and repeats. */
juce::String longLyric()
{
    const juce::String piece = "la la LA_ \"amazing grace\" [aa>ow] [h aa] , ~ do re mi*3 hello world ";
    juce::String text;
    while (text.length() < 2000)
        text << piece;
    return text.substring (0, 2000);
}

// What parsing a long lyric costs the message thread (a setLyricText or a patch restore).
void BM_LyricParse2000Characters (benchmark::State& state)
{
    const auto text = longLyric();
    size_t syllables = 0;
    for (auto _ : state)
    {
        const auto parsed = zarpo::LyricParser::parse (text);
        syllables = parsed.size();
        benchmark::DoNotOptimize (parsed.data());
    }
    state.counters["syllables"] = benchmark::Counter ((double) syllables);
}
BENCHMARK (BM_LyricParse2000Characters)->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
