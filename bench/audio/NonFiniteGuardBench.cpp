#include "audio/MasteringChainPlugin.h"
#include "engine/NonFiniteGuard.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/BuiltInPluginBench.h"

#include <benchmark/benchmark.h>

// What the finiteness check costs next to the processing it guards: the check of one stereo
// block alone, and, in the same run, whole guarded blocks of the default mastering chain and of
// the reverb (each looks at its block twice: as it comes in and as it goes out).
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> b (2, blockSize);
    juce::Random r (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (ch, i, r.nextFloat() * 1.6f - 0.8f);
    return b;
}

void BM_NonFiniteCheckStereoBlock (benchmark::State& state)
{
    const auto block = noiseBlock();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (block.getReadPointer (0));
        const bool finite = zarpo::engine::NonFiniteGuard::isFinite (block, 0, blockSize);
        benchmark::DoNotOptimize (finite);
    }
}
BENCHMARK (BM_NonFiniteCheckStereoBlock);

void runGuardedBlocks (benchmark::State& state, zarpo::engine::Plugin& plugin)
{
    plugin.initialiseIfNeeded ({ sampleRate, blockSize, false });
    const auto input = noiseBlock();
    juce::AudioBuffer<float> buffer (2, blockSize);
    zarpo::engine::PluginRenderContext rc;
    rc.destBuffer = &buffer;
    rc.bufferNumSamples = blockSize;

    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        plugin.applyToBuffer (rc);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    zarpo::bench::reportBlockCounters (state, allocations.get().total(), sampleRate, blockSize);
}

void BM_NonFiniteGuardedMasteringChainBlock (benchmark::State& state)
{
    zarpo::bench::BuiltInPluginBench host;
    auto chain = host.make<zarpo::MasteringChainPlugin>();
    runGuardedBlocks (state, *chain);
}
BENCHMARK (BM_NonFiniteGuardedMasteringChainBlock)->UseRealTime();

void BM_NonFiniteGuardedReverbBlock (benchmark::State& state)
{
    zarpo::bench::BuiltInPluginBench host;
    zarpo::engine::registerBuiltInInstrumentsAndEffects (host.engine.getPluginManager());
    auto reverb = host.edit->getPluginCache().createNewPlugin ("reverb", {});
    runGuardedBlocks (state, *reverb);
}
BENCHMARK (BM_NonFiniteGuardedReverbBlock)->UseRealTime();
} // namespace
