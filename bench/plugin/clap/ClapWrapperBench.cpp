/*
 * Measures what the CLAP wrapper adds to a block by timing its process call and, separately, a
 * function exported by the same fixture module that runs the block directly. Both benchmarks
 * activate a plug-in at 48 kHz with 512 frames, and report an error instead of a time if that
 * fails.
 */
#include "plugin/clap/ClapParameterIds.h"
#include "plugin/clap/RawClapHost.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace zarpo::testing::clap;

constexpr uint32_t frames = 512;
constexpr int noteEvents = 64, parameterEvents = 16;

// The module is loaded on the first call and then shared by both benchmarks until the program
// exits.
ClapModule& fixtureModule()
{
    static ClapModule module (ZARPO_CLAP_WRAPPER_FIXTURE);
    return module;
}

/** The wrapper's process call: 64 note events (on and off in turn) and 16 parameter values. */
void BM_ClapWrapperProcess (benchmark::State& state)
{
    RawHost host;
    RawPlugin plugin (fixtureModule(), host, "com.quillmarsh.zarpo.wrapper-fixture");
    if (! plugin.initialised || ! plugin.activate (48000.0, frames))
    {
        state.SkipWithError ("the fixture did not load");
        return;
    }
    const clap_id ids[] { zarpo::clapwrap::stableParameterId ("masterVolume"), zarpo::clapwrap::stableParameterId ("hostSync"),
                          zarpo::clapwrap::stableParameterId ("macro1") };
    InputEvents in;
    // The three ids take turns: value 0 sets masterVolume to -30, value 1 hostSync to 0.125, value
    // 2 macro1 to 0.25, and value 3 is masterVolume again.
    for (int i = 0; i < parameterEvents; ++i)
        in.add (valueEvent (ids[i % 3], i % 3 == 0 ? -30.0 : (double) (i % 8) / 8.0));
    // Notes are 512 / 64 = 8 frames apart and in rising time order, as CLAP expects. An on and its
    // off share a key: events 6 and 7 are key 43, on at frame 48 and off at 56.
    for (int i = 0; i < noteEvents; ++i)
        in.add (noteEvent (i % 2 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, (uint32_t) (i * (int) frames / noteEvents), 0,
                           (int16_t) (40 + i / 2), 0.8));
    OutputEvents out;
    // Clearing a vector keeps its capacity, so up to 4096 output events per pass need no
    // allocation in the loop.
    out.events.reserve (4096);

    juce::AudioBuffer<float> inBuffer (2, (int) frames), outBuffer (2, (int) frames);
    inBuffer.clear();
    clap_audio_buffer_t audioIn { const_cast<float**> (inBuffer.getArrayOfWritePointers()), nullptr, 2, 0, 0 };
    clap_audio_buffer_t audioOut { const_cast<float**> (outBuffer.getArrayOfWritePointers()), nullptr, 2, 0, 0 };
    clap_process_t p {};
    // In CLAP, -1 means that no steady time is available; the transport stays null from the zero
    // initialisation.
    p.steady_time = -1;
    p.frames_count = frames;
    p.audio_inputs = &audioIn;
    p.audio_outputs = &audioOut;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = in.get();
    p.out_events = &out.list;
    for (auto _ : state)
    {
        out.events.clear();
        benchmark::DoNotOptimize (plugin.plugin->process (plugin.plugin, &p));
    }
}
BENCHMARK (BM_ClapWrapperProcess);

/** The baseline: the same processor's processBlock with the same notes and values, called directly. */
void BM_ProcessBlockDirectly (benchmark::State& state)
{
    RawHost host;
    RawPlugin plugin (fixtureModule(), host, "com.quillmarsh.zarpo.wrapper-fixture");
    auto direct = fixtureModule().symbol<void (*) (int, int, int)> ("zarpo_wrapper_fixture_process_directly");
    if (! plugin.initialised || ! plugin.activate (48000.0, frames) || direct == nullptr)
    {
        state.SkipWithError ("the fixture did not load");
        return;
    }
    // Only counts are passed, and they match the wrapper run: 512 frames, 64 notes and 16 values.
    for (auto _ : state)
        direct ((int) frames, noteEvents, parameterEvents);
}
BENCHMARK (BM_ProcessBlockDirectly);
} // namespace
