#include "audio/SlicerPlugin.h"
#include "composition/TransientDetector.h"
#include "support/BuiltInPluginBench.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A slice player on eight one-second slices of a stereo tone. */
struct BenchSlicer
{
    BenchSlicer()
    {
        player = host.make<zarpo::SlicerPlugin>();
        source.setSize (2, 8 * (int) sampleRate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (c, i, 0.5f * (float) std::sin (0.01 * i + c));
        for (int s = 0; s < 8; ++s)
            markers.push_back ((long long) s * (long long) sampleRate);
        player->setAudioData (&source, &markers, sampleRate, &mask, &lock);
        player->initialise ({ sampleRate, blockSize, false });
        for (int n = 48; n < 56; ++n)
            notes.addEvent (juce::MidiMessage::noteOn (1, n, 0.8f), 0);
    }

    // The audio the player points at outlives the player and its edit.
    juce::AudioBuffer<float> source;
    std::vector<long long> markers;
    std::atomic<std::uint64_t> mask { 0 };
    juce::SpinLock lock;
    zarpo::bench::BuiltInPluginBench host;
    juce::ReferenceCountedObjectPtr<zarpo::SlicerPlugin> player;
    juce::MidiBuffer notes;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};

void runBlocks (benchmark::State& state, bool sounding)
{
    BenchSlicer bench;
    zarpo::engine::PluginRenderContext rc;
    rc.destBuffer = &bench.buffer;
    rc.bufferNumSamples = blockSize;

    zarpo::testing::ScopedAllocationCount allocations;
    std::int64_t block = 0;
    for (auto _ : state)
    {
        // Eight fresh notes every 64 blocks (0.68 s), inside the one-second slices: all eight sound.
        rc.bufferForMidiMessages = sounding && block++ % 64 == 0 ? &bench.notes : nullptr;
        bench.player->applyToBuffer (rc);
        benchmark::DoNotOptimize (bench.buffer.getReadPointer (0));
    }
    zarpo::bench::reportBlockCounters (state, allocations, sampleRate, blockSize);
}

// One 512-sample stereo block at 48 kHz with eight slice voices sounding.
void BM_SlicerEightVoices (benchmark::State& state) { runBlocks (state, true); }
BENCHMARK (BM_SlicerEightVoices)->UseRealTime();

// The baseline: the same block with no voice (the buffer is only cleared).
void BM_SlicerSilent (benchmark::State& state) { runBlocks (state, false); }
BENCHMARK (BM_SlicerSilent)->UseRealTime();

// Detection over a five-minute stereo loop at 44.1 kHz, as the message thread runs it after a drop.
void BM_TransientDetectFiveMinutes (benchmark::State& state)
{
    const double rate = 44100.0;
    juce::AudioBuffer<float> loop (2, (int) (rate * 300.0));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loop.getNumSamples(); ++i)
            loop.setSample (c, i, (i % 11025 < 400 ? 0.8f : 0.05f) * (float) std::sin (0.05 * i));
    for (auto _ : state)
        benchmark::DoNotOptimize (zarpo::TransientDetector::detect (loop, rate, 0.5f));
}
BENCHMARK (BM_TransientDetectFiveMinutes)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
