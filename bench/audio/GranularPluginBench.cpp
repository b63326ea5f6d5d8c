#include "audio/GranularPlugin.h"
#include "support/BuiltInPluginBench.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A grain player on eight seconds of a stereo tone. */
struct BenchGrains
{
    BenchGrains()
    {
        player = host.make<zarpo::GranularPlugin>();
        source.setSize (2, 8 * (int) sampleRate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (c, i, 0.5f * (float) std::sin (0.01 * i + c));
        player->setAudioData (&source, 44100.0, &lock);   // a source rate that needs conversion
        player->initialise ({ sampleRate, blockSize, false });
    }

    // The audio the player points at outlives the player and its edit.
    juce::AudioBuffer<float> source;
    juce::SpinLock lock;
    zarpo::bench::BuiltInPluginBench host;
    juce::ReferenceCountedObjectPtr<zarpo::GranularPlugin> player;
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
    zarpo::bench::reportBlockCounters (state, allocations, sampleRate, blockSize);
    int active = 0;
    for (const auto& g : player.getGrains())
        active += g.active ? 1 : 0;
    state.counters["active_grains"] = active;
}

// One 512-sample stereo block at 48 kHz with 64 grains of 500 ms sounding at density 100.
void BM_GranularSixtyFourGrains (benchmark::State& state) { runBlocks (state, true); }
BENCHMARK (BM_GranularSixtyFourGrains)->UseRealTime();

// The baseline: the same block with no grain (the buffer is only cleared).
void BM_GranularSilent (benchmark::State& state) { runBlocks (state, false); }
BENCHMARK (BM_GranularSilent)->UseRealTime();
} // namespace
