#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/FourOscPlugin.h"
#include "support/BuiltInPluginBench.h"
#include "support/SynthBench.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** The bench host with the engine's own instruments registered beside the program's. */
struct VoiceCostHost : zarpo::bench::BuiltInPluginBench
{
    VoiceCostHost() { zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager()); }
};

/** "4osc" as the engine's own voice benchmark sets it: two saws and a square, low-pass filter. */
zarpo::engine::Plugin::Ptr makeFourOsc (VoiceCostHost& host)
{
    auto plugin = host.make<zarpo::engine::FourOscPlugin>();
    plugin->voices.setValue (16);
    plugin->filterType.setValue (1);
    plugin->filterAmount->setParameter (0.5f, juce::dontSendNotification);
    plugin->oscParams[1]->waveShape.setValue (3);
    plugin->oscParams[1]->level->setParameter (-8.0f, juce::dontSendNotification);
    plugin->oscParams[1]->fineTune->setParameter (7.0f, juce::dontSendNotification);
    plugin->oscParams[2]->waveShape.setValue (2);
    plugin->oscParams[2]->level->setParameter (-12.0f, juce::dontSendNotification);
    plugin->ampSustain->setParameter (100.0f, juce::dontSendNotification);
    return plugin.get();
}

/** The wavetable instrument at its heaviest, chorus and reverb off, so the block is the voices' own work. */
zarpo::engine::Plugin::Ptr makeZelzel (VoiceCostHost& host)
{
    auto plugin = host.make<zarpo::ZelzelPlugin>();
    zarpo::bench::setUpHeaviestZelzel (*plugin, false);
    return plugin.get();
}

/** The vocal instrument singing a gliding lyric, chorus and reverb off. */
zarpo::engine::Plugin::Ptr makeMelisk (VoiceCostHost& host)
{
    auto plugin = host.make<zarpo::MeliskPlugin>();
    zarpo::bench::setUpSingingMelisk (*plugin);
    return plugin.get();
}

// One 512-sample block at 48 kHz of "4osc" (range 0), the wavetable instrument (1) and the vocal
// instrument (2) with state.range (1) held notes, in one run so the three compare directly. A
// voice's cost per block is (time at 8 voices - time at 0) / 8; the "us_per_voice" counter is
// the time of applyToBuffer alone divided by the voices, which includes the empty block's share.
void BM_SynthVoiceCost (benchmark::State& state)
{
    VoiceCostHost host;
    const auto kind = state.range (0);
    auto plugin = kind == 0 ? makeFourOsc (host) : (kind == 1 ? makeZelzel (host) : makeMelisk (host));
    plugin->initialiseIfNeeded ({ sampleRate, blockSize, false });

    const auto voices = (int) state.range (1);
    zarpo::bench::HeldChord held (*plugin, blockSize, voices);
    auto& buffer = held.buffer;

    double seconds = 0.0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        buffer.clear();
        const auto start = juce::Time::getHighResolutionTicks();
        plugin->applyToBuffer (held.rc);
        seconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[blockSize - 1]);
    }
    zarpo::bench::reportBlockCounters (state, allocations, sampleRate, blockSize);
    state.SetLabel (kind == 0 ? "4osc" : (kind == 1 ? "zelzel" : "melisk"));
    if (voices > 0)
        state.counters["us_per_voice"] = 1.0e6 * seconds / ((double) state.iterations() * voices);
}
BENCHMARK (BM_SynthVoiceCost)
    ->ArgNames ({ "synth", "voices" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 0, 1, 8 } })
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();
} // namespace
