#include "audio/TulloxPlugin.h"
#include "audio/TulloxPresets.h"
#include "support/BuiltInPluginBench.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A headless engine, an empty edit and a drum synth playing the "Industrial" kit, whose every
    channel runs its tone filter, noise filter and drive. */
struct BenchDrums
{
    BenchDrums()
    {
        drums = host.make<zarpo::TulloxPlugin>();
        zarpo::applyTulloxKit (*drums, zarpo::tulloxPresets[4]);
        drums->initialise ({ sampleRate, blockSize, false });
        for (auto note : zarpo::TulloxPlugin::midiNotes)
            hits.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    }

    zarpo::bench::BuiltInPluginBench host;
    zarpo::TulloxPlugin::Ptr drums;
    juce::MidiBuffer hits;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};

void runBlocks (benchmark::State& state, bool sounding)
{
    BenchDrums bench;
    zarpo::engine::PluginRenderContext rc;
    rc.destBuffer = &bench.buffer;
    rc.bufferNumSamples = blockSize;

    zarpo::testing::ScopedAllocationCount allocations;
    std::int64_t block = 0;
    for (auto _ : state)
    {
        // New hits every 4 blocks (43 ms), inside the kit's shortest decay (80 ms), so all eight
        // channels stay active.
        rc.bufferForMidiMessages = sounding && block++ % 4 == 0 ? &bench.hits : nullptr;
        bench.drums->applyToBuffer (rc);
        benchmark::DoNotOptimize (bench.buffer.getReadPointer (0));
    }
    zarpo::bench::reportBlockCounters (state, allocations, sampleRate, blockSize);
}

// One 512-sample block at 48 kHz with all eight channels sounding through their tone filters.
void BM_TulloxEightChannelsWithToneFilters (benchmark::State& state) { runBlocks (state, true); }
BENCHMARK (BM_TulloxEightChannelsWithToneFilters)->UseRealTime();

// The baseline: the same block with no channel sounding (the buffer is only cleared).
void BM_TulloxSilent (benchmark::State& state) { runBlocks (state, false); }
BENCHMARK (BM_TulloxSilent)->UseRealTime();
} // namespace
