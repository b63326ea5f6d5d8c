/*
 * Measures how long the built-in instruments and effects take per audio block, and how many
 * allocations their loops make. Plug-ins are created in one shared edit, set up, and run by
 * runBlocks() or timeBlocks(), which add up the time of the processing call alone and hand the sum
 * to reportBudget(). The benchmark library's own time also covers refilling the buffers, so
 * budget_percent is the figure to compare. The benchmarks with "Lanes" in their names run the same
 * work in two or three forms, picked by their first argument.
 */
#include <benchmark/benchmark.h>

#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/CompressorPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/FourOscSynth.h"
#include "engine/plugins/SamplerPlugin.h"
#include "engine/plugins/WideVectors.h"
#include "support/AllocationCounter.h"
#include "support/ReferenceCompressor.h"
#include "support/ReferenceReverb.h"

// Cost of one 512-sample block at 48 kHz for the engine's instruments and effects, reported as a
// share of the block's real-time budget (10.67 ms). The pass-through copy is the baseline.
namespace
{
using namespace zarpo::engine;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// blockSize is an int, but sampleRate is a double, so this is no integer division.
constexpr double budgetSeconds = blockSize / sampleRate;

// The benchmarks call the plug-ins directly, so the engine is told to leave audio hardware alone.
class NoDevices : public EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

// The edit is built on the engine and declared after it, so it is destroyed first.
struct BenchEdit
{
    BenchEdit()
    {
        // The first call creates JUCE's message manager and makes the calling thread its message
        // thread, so it comes before the engine.
        juce::MessageManager::getInstance();
        engine = std::make_unique<Engine> ("ZarpoBench", nullptr, std::make_unique<NoDevices>());
        // The benchmarks create plug-ins by type name, which needs the types registered.
        registerBuiltInInstrumentsAndEffects (engine->getPluginManager());
        const auto file = engine->getTemporaryFileManager().getTempFile ("Bench.zarpoedit");
        // The first lambda holds its own copy of file, as it can be called after this constructor
        // has returned.
        edit = Edit::createEmpty (*engine, { [file] { return file; }, [] (const juce::String& p) { return juce::File (p); } });
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<Edit> edit;
};

BenchEdit& benchEdit()
{
    // Built on the first call and shared by later ones. Callers fetch it ahead of their timed
    // loops, so the set-up cost stays out of the figures.
    static BenchEdit instance;
    return instance;
}

// Samples lie between -0.5 and 0.5: a random 0.75 becomes 0.5 * (1.5 - 1) = 0.25. Callers seed
// with 1, so each run gets the same noise.
void fillNoise (juce::AudioBuffer<float>& b, juce::Random& r)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, 0.5f * (r.nextFloat() * 2.0f - 1.0f));
}

// Call this after the loop, when the iteration count is final. "allocs" is the total for the whole
// loop, not per block.
void reportBudget (benchmark::State& state, double totalSeconds, const zarpo::testing::ScopedAllocationCount& allocations)
{
    const auto allocationsInLoop = (double) allocations.get().total();   // before the counters allocate
    // At least 1, so a run without iterations does not divide by zero.
    const double meanSeconds = totalSeconds / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    // A mean of 0.1 ms gives 100 * 0.0001 / 0.010667, about 0.94 percent.
    state.counters["budget_percent"] = 100.0 * meanSeconds / budgetSeconds;
    state.counters["allocs"] = allocationsInLoop;
}

/** Runs blocks through the plug-in, timing applyToBuffer alone. With resendMidi, every block
    carries the first block's MIDI again (one-shot sounds stay playing). */
void runBlocks (benchmark::State& state, Plugin& plugin, const juce::MidiBuffer& firstMidi, bool refillInput,
                bool resendMidi = false)
{
    // The plug-in has to know the rate and block size before its first applyToBuffer.
    plugin.initialiseIfNeeded ({ sampleRate, blockSize, false });
    juce::AudioBuffer<float> io (2, blockSize), input (2, blockSize);
    juce::Random random (1);
    fillNoise (input, random);
    juce::MidiBuffer midi = firstMidi, none;

    // The context holds pointers, so io, midi and none must outlive the loop; changing a pointer
    // is enough to change what the next block receives.
    PluginRenderContext rc;
    rc.destBuffer = &io;
    rc.bufferNumSamples = blockSize;
    rc.bufferForMidiMessages = &midi;
    io.clear();
    plugin.applyToBuffer (rc);   // notes start before timing begins
    rc.bufferForMidiMessages = resendMidi ? &midi : &none;

    double total = 0.0;
    // Starts counting after the set-up and the first block, whose allocations are therefore left
    // out.
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        // Effects work in place, so without a fresh copy each block would process the previous
        // block's output. Instruments start from silence instead.
        if (refillInput)
            for (int ch = 0; ch < 2; ++ch)
                io.copyFrom (ch, 0, input, ch, 0, blockSize);
        else
            io.clear();
        const auto start = juce::Time::getHighResolutionTicks();
        plugin.applyToBuffer (rc);
        total += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        // Uses a sample of the result, so that the compiler cannot drop the work as unused.
        benchmark::DoNotOptimize (io.getReadPointer (0)[blockSize - 1]);
    }
    reportBudget (state, total, allocations);
}

// Baseline: what copying one block costs, measured the same way.
void BM_PassThroughCopy (benchmark::State& state)
{
    juce::AudioBuffer<float> io (2, blockSize), input (2, blockSize);
    juce::Random random (1);
    fillNoise (input, random);
    double total = 0.0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        // The copy itself is timed here, whereas runBlocks() does the same copy before its clock
        // starts.
        const auto start = juce::Time::getHighResolutionTicks();
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, input, ch, 0, blockSize);
        total += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        benchmark::DoNotOptimize (io.getReadPointer (0)[blockSize - 1]);
    }
    reportBudget (state, total, allocations);
}
BENCHMARK (BM_PassThroughCopy);

// The four-oscillator synth with 1, 8 and 16 held voices: two saws and a square, low-pass filter.
void BM_FourOscVoices (benchmark::State& state)
{
    const int voices = (int) state.range (0);
    auto plugin = benchEdit().edit->getPluginCache().createNewPlugin (FourOscPlugin::xmlTypeName, {});
    auto* synth = dynamic_cast<FourOscPlugin*> (plugin.get());
    // Room for the largest argument, so all 16 notes can sound together.
    synth->voices.setValue (16);
    synth->filterType.setValue (1);
    synth->filterAmount->setParameter (0.5f, juce::dontSendNotification);
    // Oscillator 0 keeps its defaults; 1 and 2 are set here.
    synth->oscParams[1]->waveShape.setValue (3);
    synth->oscParams[1]->level->setParameter (-8.0f, juce::dontSendNotification);
    synth->oscParams[1]->fineTune->setParameter (7.0f, juce::dontSendNotification);
    synth->oscParams[2]->waveShape.setValue (2);
    synth->oscParams[2]->level->setParameter (-12.0f, juce::dontSendNotification);
    // Full sustain keeps held notes from fading, so the load stays the same from block to block.
    synth->ampSustain->setParameter (100.0f, juce::dontSendNotification);
    juce::MidiBuffer midi;
    // Notes are two semitones apart, 40 to 70 for 16 voices. No note-off follows, so they are
    // still held in the timed blocks.
    for (int v = 0; v < voices; ++v)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + v * 2, 0.8f), 0);
    runBlocks (state, *plugin, midi, false);
}
BENCHMARK (BM_FourOscVoices)->Arg (1)->Arg (8)->Arg (16);

// The sampler with 1 and 32 voices, restarted every block, on one 2 s stereo file at 44.1 kHz (resampled to 48 kHz).
void BM_SamplerVoices (benchmark::State& state)
{
    auto& bench = benchEdit();
    const auto file = bench.engine->getTemporaryFileManager().getTempFile ("bench_tone.wav");
    // The benchmark function is entered several times, for each argument and while the library
    // settles the iteration count; later entries reuse the file.
    if (! file.existsAsFile())
    {
        // 88200 frames at 44.1 kHz are the 2 s passed to addSound below. The right channel has
        // twice the left's frequency, so the two differ.
        juce::AudioBuffer<float> tone (2, 88200);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.2f * (float) std::sin (0.05 * i * (ch + 1)));
        juce::WavAudioFormat wav;
        // The writer takes over the stream. Both go at the end of this block, which completes the
        // file before the sampler is given its path.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    auto plugin = bench.edit->getPluginCache().createNewPlugin (SamplerPlugin::xmlTypeName, {});
    auto* sampler = dynamic_cast<SamplerPlugin*> (plugin.get());
    sampler->addSound (file.getFullPathName(), "Tone", 0.0, 2.0, 0.0f);
    juce::MidiBuffer midi;
    // Controller 120 is MIDI's All Sound Off. Events at the same position keep the order they were
    // added in, so it must be added before the notes or it would silence them too.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 0);   // the last block's voices end
    for (int v = 0; v < (int) state.range (0); ++v)
        midi.addEvent (juce::MidiMessage::noteOn (1, 30 + v, 0.8f), 0);
    // At its own pitch a 2 s sound lasts about 188 blocks, far fewer than a long run, so the notes
    // are sent again with each block.
    runBlocks (state, *plugin, midi, false, true);
}
BENCHMARK (BM_SamplerVoices)->Arg (1)->Arg (32);

// Each effect at its defaults on stereo noise.
void BM_Effect (benchmark::State& state, const char* type)
{
    auto plugin = benchEdit().edit->getPluginCache().createNewPlugin (type, {});
    runBlocks (state, *plugin, {}, true);
}
// The second argument is the name shown in the results, the third the type name the plug-in is
// created by; they differ for the equaliser and the filter.
BENCHMARK_CAPTURE (BM_Effect, reverb, "reverb");
BENCHMARK_CAPTURE (BM_Effect, delay, "delay");
BENCHMARK_CAPTURE (BM_Effect, equaliser, "4bandEq");
BENCHMARK_CAPTURE (BM_Effect, compressor, "compressor");
BENCHMARK_CAPTURE (BM_Effect, chorus, "chorus");
BENCHMARK_CAPTURE (BM_Effect, phaser, "phaser");
BENCHMARK_CAPTURE (BM_Effect, filter, "lowpass");

// The equaliser with all four bands boosted or cut (at its defaults every band is flat).
void BM_EqualiserWorking (benchmark::State& state)
{
    auto plugin = benchEdit().edit->getPluginCache().createNewPlugin ("4bandEq", {});
    // Paired by index with dB below: "Mid gain 1" gets -6 dB.
    const char* gains[] = { "Low-pass gain", "Mid gain 1", "Mid gain 2", "High-pass gain" };
    const float dB[] = { 4.0f, -6.0f, 3.0f, -2.0f };
    for (size_t i = 0; i < 4; ++i)
        if (auto* p = plugin->getAutomatableParameterByID (gains[i]))
            p->setParameter (dB[i], juce::dontSendNotification);
    runBlocks (state, *plugin, {}, true);
}
BENCHMARK (BM_EqualiserWorking);
// The recursions side by side against their plain forms, in the same run: "/lanes:1" is the
// plug-in's own block, "/lanes:0" the one-line-one-sample-at-a-time reference of the tests; for
// the reverb, "/lanes:2" is the plug-in held to four lanes to a vector (no AVX2).
/** Times body() per block; the input refilled first when refill is given. */
template <typename Refill, typename Body>
void timeBlocks (benchmark::State& state, Refill&& refill, Body&& body)
{
    double total = 0.0;
    // The count spans refill() as well as body(), so a refill should not allocate.
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        refill();
        const auto start = juce::Time::getHighResolutionTicks();
        body();
        total += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    }
    reportBudget (state, total, allocations);
}

void BM_ReverbLanes (benchmark::State& state)
{
    juce::AudioBuffer<float> io (2, blockSize), input (2, blockSize);
    juce::Random random (1);
    fillNoise (input, random);
    auto refill = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, input, ch, 0, blockSize);
    };
    if (state.range (0) == 0)
    {
        // Built with default settings, to match the plug-in below, which is left at its defaults.
        zarpo::testing::ReferenceReverb reference (sampleRate, {});
        timeBlocks (state, refill, [&] { reference.process (io.getWritePointer (0), io.getWritePointer (1), blockSize); });
        return;
    }
    auto plugin = benchEdit().edit->getPluginCache().createNewPlugin ("reverb", {});
    plugin->initialiseIfNeeded ({ sampleRate, blockSize, false });
    PluginRenderContext rc;
    rc.destBuffer = &io;
    rc.bufferNumSamples = blockSize;
    // Argument 1 allows wide vectors and 2 forbids them. The setting is not tied to this plug-in,
    // so it is put back after the loop for the benchmarks that follow.
    widevectors::setAllowed (state.range (0) != 2);
    timeBlocks (state, refill, [&] { plugin->applyToBuffer (rc); });
    widevectors::setAllowed (true);
}
BENCHMARK (BM_ReverbLanes)->ArgName ("lanes")->Arg (0)->Arg (1)->Arg (2);

// The synth of BM_FourOscVoices with 8 (or 16) held voices, each voice filtering on its own or all side by side.
void BM_FourOscFilterLanes (benchmark::State& state)
{
    // Levels, fine tuning and filter repeat the values BM_FourOscVoices sets, here given straight
    // to the synth without a plug-in or an edit.
    FourOscPatch patch;
    patch.oscillators[0] = { 3, -6.0f, 0.0f, 0.0f, 0.5f };
    patch.oscillators[1] = { 3, -8.0f, 0.0f, 7.0f, 0.5f };
    patch.oscillators[2] = { 2, -12.0f, 0.0f, 0.0f, 0.5f };
    patch.filterType = 1;
    patch.filterAmount = 0.5f;
    patch.amp.sustainPercent = 100.0f;
    patch.voices = 16;
    FourOscSynth synth;
    synth.prepare (sampleRate);
    synth.setFiltersSideBySide (state.range (0) != 0);
    juce::MidiBuffer midi;
    for (int v = 0; v < (int) state.range (1); ++v)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + v * 2, 0.8f), 0);
    juce::AudioBuffer<float> io (2, blockSize);
    io.clear();
    // This untimed block starts the notes. The timed ones pass no MIDI, and the voices keep
    // sounding.
    synth.process (patch, io, 0, blockSize, &midi);
    timeBlocks (state, [&] { io.clear(); }, [&] { synth.process (patch, io, 0, blockSize, nullptr); });
}
// The product of both lists gives four runs: each filter form with 8 and with 16 voices.
BENCHMARK (BM_FourOscFilterLanes)->ArgNames ({ "lanes", "voices" })->ArgsProduct ({ { 0, 1 }, { 8, 16 } });

// The compressor at threshold 0.25, ratio 4 on stereo noise, so it works on most samples; and at its defaults.
void BM_CompressorLanes (benchmark::State& state)
{
    const bool working = state.range (1) != 0;
    // The noise stays within 0.5 either way, so about half its samples exceed 0.25 in size and
    // none reaches 1.0. The second case thus shows the cost when there is nothing to compress.
    const float threshold = working ? 0.25f : 1.0f, ratio = working ? 4.0f : 2.0f;
    juce::AudioBuffer<float> io (2, blockSize), input (2, blockSize);
    juce::Random random (1);
    fillNoise (input, random);
    auto refill = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, input, ch, 0, blockSize);
    };
    if (state.range (0) == 0)
    {
        // The reference needs its last three settings spelled out; the plug-in below keeps its own
        // defaults for what is not set.
        zarpo::testing::ReferenceCompressor reference (sampleRate, threshold, ratio, 10.0f, 100.0f, 0.0f);
        timeBlocks (state, refill, [&] { reference.process (io, 0, blockSize); });
        return;
    }
    auto plugin = benchEdit().edit->getPluginCache().createNewPlugin ("compressor", {});
    auto* compressor = dynamic_cast<CompressorPlugin*> (plugin.get());
    compressor->setThreshold (threshold);
    compressor->setRatio (ratio);
    plugin->initialiseIfNeeded ({ sampleRate, blockSize, false });
    PluginRenderContext rc;
    rc.destBuffer = &io;
    rc.bufferNumSamples = blockSize;
    timeBlocks (state, refill, [&] { plugin->applyToBuffer (rc); });
}
// Four runs: the reference and the plug-in, each at the default settings and working.
BENCHMARK (BM_CompressorLanes)->ArgNames ({ "lanes", "working" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });
} // namespace
