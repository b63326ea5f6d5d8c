#include "audio/GranularPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A grain player on eight seconds of a stereo tone. */
struct BenchGrains
{
    BenchGrains()
    {
        zarpo::registerZarpoPluginTypes (engine.getPluginManager());
        const auto file = engine.getTemporaryFileManager().getTempFile ("Bench.zarpoedit");
        edit = zarpo::engine::Edit::createEmpty (engine, { [file] { return file; }, [] (const juce::String& p) { return juce::File (p); } });
        auto p = edit->getPluginCache().createNewPlugin (zarpo::GranularPlugin::xmlTypeName, {});
        player = dynamic_cast<zarpo::GranularPlugin*> (p.get());
        source.setSize (2, 8 * (int) sampleRate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (c, i, 0.5f * (float) std::sin (0.01 * i + c));
        player->setAudioData (&source, 44100.0, &lock);   // a source rate that needs conversion
        player->initialise ({ sampleRate, blockSize, false });
    }

    ~BenchGrains()
    {
        player = nullptr;
        edit.reset();
        engine.purgeOrphans (true);
    }

    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::engine::Edit> edit;
    juce::ReferenceCountedObjectPtr<zarpo::GranularPlugin> player;
    juce::AudioBuffer<float> source;
    juce::SpinLock lock;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};

void runBlocks (benchmark::State& state, bool sounding)
{
    BenchGrains bench;
    auto& player = *bench.player;
    player.grainSize = 500.0f;
    player.density = 100.0f;
    player.scatter = 0.5f;
    player.reverseProb = 0.3f;
    player.pitch = 3.0f;
    player.transportPlaying = sounding;
    zarpo::engine::PluginRenderContext rc;
    rc.destBuffer = &bench.buffer;
    rc.bufferNumSamples = blockSize;
    if (sounding)
    {
        // The pool full from the start; the free-running grains then take over the oldest.
        for (int n = 0; n < zarpo::GranularPlugin::numGrains; ++n)
            player.injectMidi (juce::MidiMessage::noteOn (1, 36 + n % 48, 0.8f));
        player.applyToBuffer (rc);
    }

    zarpo::testing::ScopedAllocationCount allocations;
    int block = 0;
    for (auto _ : state)
    {
        // One note a block besides the free-running grains keeps all 64 sounding (each start
        // takes over the grain furthest through).
        if (sounding)
            player.injectMidi (juce::MidiMessage::noteOn (1, 36 + block++ % 48, 0.8f));
        player.applyToBuffer (rc);
        benchmark::DoNotOptimize (bench.buffer.getReadPointer (0));
    }
    const auto counted = allocations.get().total();
    int active = 0;
    for (const auto& g : player.getGrains())
        active += g.active ? 1 : 0;
    state.counters["active_grains"] = active;
    state.counters["allocs_per_block"] = benchmark::Counter (double (counted) / double (state.iterations()));
    state.counters["budget_share"] = benchmark::Counter (double (state.iterations()) * blockSize / sampleRate,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One 512-sample stereo block at 48 kHz with 64 grains of 500 ms sounding at density 100.
void BM_GranularSixtyFourGrains (benchmark::State& state) { runBlocks (state, true); }
BENCHMARK (BM_GranularSixtyFourGrains)->UseRealTime();

// The baseline: the same block with no grain (the buffer is only cleared).
void BM_GranularSilent (benchmark::State& state) { runBlocks (state, false); }
BENCHMARK (BM_GranularSilent)->UseRealTime();
} // namespace
