#include "audio/MasteringChainPlugin.h"
#include "audio/Metronome.h"
#include "support/BuiltInPluginBench.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** A headless engine, an empty edit and a mastering chain with every stage on and busy. */
struct BenchChain
{
    BenchChain()
    {
        chain = host.make<zarpo::MasteringChainPlugin>();
        chain->applyEQPreset (9);
        chain->applyImagerPreset (8);
        chain->applyDynamicsPreset (7);
        chain->applyMaximizerPreset (9);
        chain->analysisEnabled = true;
        metronome.enabled = true;
        metronome.running = true;
        metronome.stageClicks (sampleRate);
        chain->metronome = &metronome;
        chain->initialise ({ sampleRate, blockSize, false });

        juce::Random r (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, r.nextFloat() * 1.8f - 0.9f);
    }

    // The metronome the chain points at outlives the chain and its edit.
    zarpo::Metronome metronome;
    zarpo::bench::BuiltInPluginBench host;
    zarpo::MasteringChainPlugin::Ptr chain;
    juce::AudioBuffer<float> input { 2, blockSize }, buffer { 2, blockSize };
};

void runBlocks (benchmark::State& state, bool bypassed)
{
    BenchChain bench;
    bench.chain->globalBypassed = bypassed;
    zarpo::engine::PluginRenderContext rc;
    rc.destBuffer = &bench.buffer;
    rc.bufferNumSamples = blockSize;

    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        bench.buffer.makeCopyOf (bench.input, true);
        bench.chain->applyToBuffer (rc);
        bench.metronome.beatPosition = bench.metronome.beatPosition.load() + blockSize * 2.0 / sampleRate;
        benchmark::DoNotOptimize (bench.buffer.getReadPointer (0));
    }
    zarpo::bench::reportBlockCounters (state, allocations, sampleRate, blockSize);
}

// One 512-sample block through EQ, imager, compressor, maximizer, analysis tap and metronome.
void BM_MasteringChainEveryStage (benchmark::State& state) { runBlocks (state, false); }
BENCHMARK (BM_MasteringChainEveryStage)->UseRealTime();

// The baseline: the same block copy with the chain globally bypassed.
void BM_MasteringChainBypassed (benchmark::State& state) { runBlocks (state, true); }
BENCHMARK (BM_MasteringChainBypassed)->UseRealTime();
} // namespace
