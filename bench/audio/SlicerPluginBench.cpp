#include "audio/SlicerPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/TransientDetector.h"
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

/** A slice player on eight one-second slices of a stereo tone. */
struct BenchSlicer
{
    BenchSlicer()
    {
        zarpo::registerZarpoPluginTypes (engine.getPluginManager());
        const auto file = engine.getTemporaryFileManager().getTempFile ("Bench.zarpoedit");
        edit = zarpo::engine::Edit::createEmpty (engine, { [file] { return file; }, [] (const juce::String& p) { return juce::File (p); } });
        auto p = edit->getPluginCache().createNewPlugin (zarpo::SlicerPlugin::xmlTypeName, {});
        player = dynamic_cast<zarpo::SlicerPlugin*> (p.get());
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

    ~BenchSlicer()
    {
        player = nullptr;
        edit.reset();
        engine.purgeOrphans (true);
    }

    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::engine::Edit> edit;
    juce::ReferenceCountedObjectPtr<zarpo::SlicerPlugin> player;
    juce::AudioBuffer<float> source;
    std::vector<long long> markers;
    std::atomic<std::uint64_t> mask { 0 };
    juce::SpinLock lock;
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
    state.counters["allocs_per_block"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
    state.counters["budget_share"] = benchmark::Counter (double (state.iterations()) * blockSize / sampleRate,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
