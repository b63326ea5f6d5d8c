#include "audio/ScribblePlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "support/BuiltInPluginBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A scrubber on ten seconds of a sliced stereo tone, with a 60-second capture at 48 kHz. */
struct BenchScrubber
{
    BenchScrubber()
    {
        zarpo::registerScribbleType (host.engine.getPluginManager());
        tap = host.make<zarpo::ScribblePlugin>();
        source.setSize (2, 10 * (int) sampleRate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (c, i, 0.5f * (float) std::sin (0.01 * i + c));
        for (int s = 0; s < 16; ++s)
            markers.push_back ((long long) s * (long long) source.getNumSamples() / 16);
        tap->setSlicerData (&source, &markers, sampleRate, &lock);
        tap->initialise ({ sampleRate, blockSize, false });
        tap->prepareCapture (sampleRate);
    }

    // The audio the scrubber points at outlives it and its edit.
    juce::AudioBuffer<float> source;
    std::vector<long long> markers;
    juce::SpinLock lock;
    zarpo::bench::BuiltInPluginBench host;
    juce::ReferenceCountedObjectPtr<zarpo::ScribblePlugin> tap;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};

void runBlocks (benchmark::State& state, bool scrubbing)
{
    BenchScrubber bench;
    zarpo::engine::PluginRenderContext rc;
    rc.destBuffer = &bench.buffer;
    rc.bufferNumSamples = blockSize;
    bench.tap->scrubActive = scrubbing;
    bench.tap->scrubSpeed = 1.5;
    bench.tap->segmentMs = 50.0f;

    // Counted block by block only: the rewinds of the capture below are the editor's work.
    std::int64_t allocations = 0;
    std::optional<zarpo::testing::ScopedAllocationCount> counting;
    counting.emplace();
    std::int64_t block = 0;
    for (auto _ : state)
    {
        // The pointer sweeps across the slices; the capture is rewound before it fills, off the clock.
        bench.tap->scrubPosition = (double) (block % 400) / 400.0;
        if (++block % 5000 == 0)
        {
            state.PauseTiming();
            allocations += counting->get().total();
            counting.reset();
            bench.tap->prepareCapture (sampleRate);
            counting.emplace();
            state.ResumeTiming();
        }
        bench.tap->applyToBuffer (rc);
        benchmark::DoNotOptimize (bench.buffer.getReadPointer (0));
    }
    allocations += counting->get().total();
    counting.reset();
    zarpo::bench::reportBlockCounters (state, allocations, sampleRate, blockSize);
}

// One 512-sample stereo block at 48 kHz while the pointer is down and the capture records.
void BM_ScribbleScrubbing (benchmark::State& state) { runBlocks (state, true); }
BENCHMARK (BM_ScribbleScrubbing)->UseRealTime();

// The baseline: the same block with the pointer up (the buffer is only cleared).
void BM_ScribbleIdle (benchmark::State& state) { runBlocks (state, false); }
BENCHMARK (BM_ScribbleIdle)->UseRealTime();
} // namespace
