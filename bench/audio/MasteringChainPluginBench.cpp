#include "audio/MasteringChainPlugin.h"
#include "audio/Metronome.h"
#include "audio/ZarpoPluginTypes.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A headless engine, an empty edit and a mastering chain with every stage on and busy. */
struct BenchChain
{
    BenchChain()
    {
        zarpo::registerZarpoPluginTypes (engine.getPluginManager());
        const auto file = engine.getTemporaryFileManager().getTempFile ("Bench.zarpoedit");
        edit = zarpo::engine::Edit::createEmpty (engine, { [file] { return file; }, [] (const juce::String& p) { return juce::File (p); } });
        auto p = edit->getPluginCache().createNewPlugin (zarpo::MasteringChainPlugin::xmlTypeName, {});
        chain = dynamic_cast<zarpo::MasteringChainPlugin*> (p.get());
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

    ~BenchChain()
    {
        chain = nullptr;
        edit.reset();
        engine.purgeOrphans (true);
    }

    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::engine::Edit> edit;
    zarpo::MasteringChainPlugin::Ptr chain;
    zarpo::Metronome metronome;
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
    state.counters["allocs_per_block"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
    // The share of the block's real-time budget (512 samples at 44.1 kHz, 11.6 ms) one block takes.
    state.counters["budget_share"] = benchmark::Counter (double (state.iterations()) * blockSize / sampleRate,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One 512-sample block through EQ, imager, compressor, maximizer, analysis tap and metronome.
void BM_MasteringChainEveryStage (benchmark::State& state) { runBlocks (state, false); }
BENCHMARK (BM_MasteringChainEveryStage)->UseRealTime();

// The baseline: the same block copy with the chain globally bypassed.
void BM_MasteringChainBypassed (benchmark::State& state) { runBlocks (state, true); }
BENCHMARK (BM_MasteringChainBypassed)->UseRealTime();
} // namespace
