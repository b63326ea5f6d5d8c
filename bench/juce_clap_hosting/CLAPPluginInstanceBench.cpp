/*
 * Times one 512-frame block of the same gain plug-in at 48 kHz along two paths: through a hosted
 * JUCE instance, and through the plug-in's own CLAP function table. Both paths do their loading,
 * activation and buffer setup before the timed loop, and both report frames as items, so their
 * rates can be compared directly. If the fixture yields no plug-in or factory, the run is skipped
 * with an error rather than timed.
 */
#include <benchmark/benchmark.h>

#include "juce_clap_hosting/CLAPPluginFormat.h"
#include "juce_clap_hosting/CLAPPluginInstance.h"
#include "juce_clap_hosting/DLLHandleCache.h"

namespace
{
constexpr int blockSize = 512;
constexpr int midiEvents = 64;
constexpr int parameterChanges = 16;

const juce::String gainFixture = ZARPO_CLAP_FIXTURE_DIR "/Gain.clap";

juce::MidiBuffer blockOfMidi()
{
    juce::MidiBuffer midi;
    // Even steps start a note and the following odd step ends the same key, 512 / 64 = 8 frames
    // apart: key 40 is on at 0 and off at 8, and the last event, key 71 off, falls at 504, inside
    // the block.
    for (int i = 0; i < midiEvents; ++i)
        midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 40 + i / 2, 0.8f) : juce::MidiMessage::noteOff (1, 40 + i / 2),
                       i * (blockSize / midiEvents));
    return midi;
}

struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (128.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        // Agrees with the time below: 8.25 quarter notes at 128 BPM last 8.25 * 60 / 128 = 3.87 s.
        // The position is constant, so the transport does not advance between blocks.
        info.setPpqPosition (8.25);
        info.setTimeInSeconds (3.9);
        info.setIsPlaying (true);
        return info;
    }
};

// The host's whole block: transport, 16 parameter changes (set on the same thread, as the message
// thread would between blocks; the gain fixture has two parameters, so they alternate), 64 MIDI
// events, the plug-in's process and the read-back of its output events.
void clapInstanceProcessBlock (benchmark::State& state)
{
    juce::CLAPPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, gainFixture);
    juce::String error;
    auto instance = found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found[0], 48000.0, blockSize, error);
    if (instance == nullptr)
    {
        state.SkipWithError ("the gain fixture did not load");
        return;
    }
    PlayingHead head;
    instance->setPlayHead (&head);
    instance->prepareToPlay (48000.0, blockSize);
    auto parameters = instance->getParameters();

    juce::AudioBuffer<float> audio (2, blockSize);
    audio.clear();
    auto midi = blockOfMidi();
    int round = 0;
    for (auto _ : state)
    {
        // Adding round moves the values by 0.01 per block, so the parameters do not settle: with
        // two of them, the first ends at 0.14 in round 0 and at 0.15 in round 1.
        for (int i = 0; i < parameterChanges; ++i)
            parameters[i % parameters.size()]->setValue ((float) ((round + i) % 100) / 100.0f);
        instance->processBlock (audio, midi);
        benchmark::ClobberMemory();
        ++round;
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    instance->releaseResources();
}

// The same plug-in called directly with the same events already in CLAP form: what the host adds
// is the difference.
void clapFixtureProcessDirectly (benchmark::State& state)
{
    auto& handle = juce_clap_helpers::DLLHandleCache::getInstance()->findOrCreateHandle (gainFixture);
    const auto* factory = handle.getFactory();
    if (factory == nullptr)
    {
        state.SkipWithError ("the gain fixture did not load");
        return;
    }
    // A minimal host: it offers no extensions and its request callbacks do nothing. The plug-in
    // keeps a pointer to it, so it has to outlive the destroy call at the end.
    clap_host_t host { CLAP_VERSION, nullptr, "bench", "bench", "", "1",
                       [] (const clap_host_t*, const char*) -> const void* { return nullptr; },
                       [] (const clap_host_t*) {}, [] (const clap_host_t*) {}, [] (const clap_host_t*) {} };
    const auto* plugin = factory->create_plugin (factory, &host, "zarpo.fixture.gain");
    // CLAP fixes this order: init, activate, start_processing, then process. The frame range given
    // here, 1 to blockSize, must cover frames_count below.
    plugin->init (plugin);
    plugin->activate (plugin, 48000.0, 1, blockSize);
    plugin->start_processing (plugin);

    clap::helpers::EventList in, out;
    for (int i = 0; i < parameterChanges; ++i)
    {
        clap_event_param_value_t e {};
        e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        e.param_id = i % 2 == 0 ? 3 : 5;
        e.note_id = -1;
        // In CLAP, -1 is a wildcard, so the change is not tied to a particular note.
        e.channel = e.key = -1;
        e.value = 0.5;
        in.tryPush (&e.header);
    }
    // CLAP wants input events sorted by time. The parameter changes at time 0 go in first, then
    // the notes at 0, 8, up to 504, so push order is already time order.
    for (int i = 0; i < midiEvents; ++i)
    {
        clap_event_note_t e {};
        e.header = { sizeof (e), (uint32_t) (i * (blockSize / midiEvents)), CLAP_CORE_EVENT_SPACE_ID,
                     (uint16_t) (i % 2 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0 };
        e.note_id = -1;
        e.key = (int16_t) (40 + i / 2);
        e.velocity = 0.8;
        in.tryPush (&e.header);
    }
    clap_event_transport_t transport {};
    transport.header = { sizeof (transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    transport.tempo = 128.0;

    juce::AudioBuffer<float> audio (2, blockSize);
    audio.clear();
    clap_audio_buffer_t buffer {};
    buffer.data32 = const_cast<float**> (audio.getArrayOfWritePointers());
    buffer.channel_count = 2;
    // The copy shares the channel pointers, so the plug-in processes in place.
    clap_audio_buffer_t outBuffer = buffer;
    clap_process_t process {};
    process.steady_time = -1;
    process.frames_count = blockSize;
    process.transport = &transport;
    process.audio_inputs = &buffer;
    process.audio_outputs = &outBuffer;
    process.audio_inputs_count = process.audio_outputs_count = 1;
    process.in_events = in.clapInputEvents();
    process.out_events = out.clapOutputEvents();
    for (auto _ : state)
    {
        // The list would otherwise keep output events from earlier iterations and grow during the
        // run.
        out.clear();
        plugin->process (plugin, &process);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    // Teardown reverses the setup order, while the host struct is still alive.
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    plugin->destroy (plugin);
}
} // namespace

BENCHMARK (clapInstanceProcessBlock);
BENCHMARK (clapFixtureProcessDirectly);
