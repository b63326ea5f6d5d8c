/*
 * Drives the wrapper fixture through the bare CLAP C interface, with the test standing in for the
 * host. Events, transport and audio go in through process or flush; results are read from the
 * output events, from counters in the raw host and from a probe inside the fixture module. The
 * module and its probe are shared by the whole run, while each test makes its own host and plugin.
 * Counters that earlier steps may have moved are therefore reset or compared with a value taken
 * beforehand.
 */
#include "fixtures/clapwrapper/WrapperFixtureProbe.h"
#include "plugin/clap/ClapParameterIds.h"
#include "plugin/clap/RawClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace zarpo::testing::clap
{
namespace
{
constexpr const char* fixtureId = "com.quillmarsh.zarpo.wrapper-fixture";

/** The fixture module, opened once for the run, and what its processor saw. */
struct Fixture
{
    // Opened on first use and kept until the program ends, so instances made by different tests
    // run in the same module and share its probe.
    static ClapModule& module()
    {
        static ClapModule m (ZARPO_CLAP_WRAPPER_FIXTURE);
        return m;
    }

    // Gives a reference to the module's live data, not a snapshot. Later process or flush calls
    // change what it shows, so a value needed for comparison has to be copied first.
    static WrapperFixtureProbe& probe() { return *module().symbol<WrapperFixtureProbeFunction> ("zarpo_wrapper_fixture_probe")(); }

    static void call (WrapperFixtureCall what, float value = 0.0f)
    {
        module().symbol<WrapperFixtureCallFunction> ("zarpo_wrapper_fixture_call") ((int) what, value);
    }
};

class ClapWrapper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use plugin
        // without checking it again.
        ASSERT_NE (Fixture::module().factory, nullptr);
        plugin = std::make_unique<RawPlugin> (Fixture::module(), host, fixtureId);
        ASSERT_TRUE (plugin->initialised);
    }

    /** The events of type t among the output, in order. */
    static std::vector<size_t> ofType (const OutputEvents& out, uint16_t t)
    {
        // Collects indices, not pointers, because header() and as<>() on the output both take an
        // index.
        std::vector<size_t> found;
        for (size_t i = 0; i < out.events.size(); ++i)
            if (out.header (i).type == t)
                found.push_back (i);
        return found;
    }

    // Declared before plugin so that it is destroyed after it: the plugin holds on to this host
    // and may still call it while being torn down.
    RawHost host;
    std::unique_ptr<RawPlugin> plugin;
    InputEvents in;
    OutputEvents out;
};

// Computed with the function that the parameter test expects the plugin's own ids to match, so
// tests can name a parameter by its text id.
const clap_id macroId = zarpo::clapwrap::stableParameterId ("macro1");
} // namespace

TEST (ClapEntry, FactoryOffersOnePluginAndRefusesWrongIdsAndIncompatibleHosts)
{
    auto& module = Fixture::module();
    ASSERT_NE (module.factory, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (module.entry->clap_version));
    EXPECT_EQ (module.entry->get_factory ("clap.unknown-factory"), nullptr);
    ASSERT_EQ (module.factory->get_plugin_count (module.factory), 1u);
    // Index 1 is one past the only plugin and must give null instead of a descriptor.
    EXPECT_EQ (module.factory->get_plugin_descriptor (module.factory, 1), nullptr);
    const auto* descriptor = module.factory->get_plugin_descriptor (module.factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->id, fixtureId);

    struct Case { const char* name; const char* id; uint32_t major; bool created; };
    const Case cases[] = {
        { "own id, version 1", fixtureId, 1, true },
        { "unknown id", "com.quillmarsh.zarpo.other", 1, false },
        { "draft version 0", fixtureId, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RawHost host;
        // Only the version differs between the first and third rows, so the refusal of major
        // version 0 cannot come from the id.
        host.host.clap_version.major = c.major;
        const auto* p = module.factory->create_plugin (module.factory, &host.host, c.id);
        // An accepted plugin is destroyed without having been initialised, so destroy has to cope
        // with an instance that was only created.
        EXPECT_EQ (p != nullptr, c.created);
        if (p != nullptr)
            p->destroy (p);
    }
}

TEST_F (ClapWrapper, TheProcessorIsMadeUnderNoWrapperKindOfTheFramework)
{
    // The framework has no CLAP wrapper kind: a processor that asks is told "undefined".
    EXPECT_EQ (Fixture::probe().wrapperType, 0);
}

TEST_F (ClapWrapper, OffersOneStereoPortEachWayAndOneNotePortEachWayPreferringMidi)
{
    ASSERT_NE (plugin->audioPorts, nullptr);
    ASSERT_NE (plugin->notePorts, nullptr);
    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (plugin->audioPorts->count (plugin->plugin, isInput), 1u);
        clap_audio_port_info_t audio {};
        ASSERT_TRUE (plugin->audioPorts->get (plugin->plugin, 0, isInput, &audio));
        EXPECT_STREQ (audio.name, isInput ? "Input" : "Output");
        EXPECT_EQ (audio.channel_count, 2u);
        EXPECT_STREQ (audio.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (audio.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        // One port is offered each way, so index 1 is already out of range and must be refused.
        EXPECT_FALSE (plugin->audioPorts->get (plugin->plugin, 1, isInput, &audio));

        ASSERT_EQ (plugin->notePorts->count (plugin->plugin, isInput), 1u);
        clap_note_port_info_t note {};
        ASSERT_TRUE (plugin->notePorts->get (plugin->plugin, 0, isInput, &note));
        // Compared as a whole, so offering a further dialect such as MPE would fail as well as
        // leaving one out.
        EXPECT_EQ (note.supported_dialects, (uint32_t) (CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
        EXPECT_EQ (note.preferred_dialect, (uint32_t) CLAP_NOTE_DIALECT_MIDI);
    }
}

TEST_F (ClapWrapper, ParametersHaveStableIdsPlainRangesDefaultsAndTexts)
{
    ASSERT_NE (plugin->params, nullptr);
    ASSERT_EQ (plugin->params->count (plugin->plugin), 3u);
    struct Case { const char* textId; const char* name; double min, max, def; bool stepped; };
    const Case cases[] = {
        { "masterVolume", "Master Volume", -60.0, 6.0, 0.0, false },
        { "hostSync", "Host Sync", 0.0, 1.0, 1.0, true },
        { "macro1", "Macro 1", 0.0, 1.0, 0.0, false },
    };
    for (uint32_t i = 0; i < 3; ++i)
    {
        // The table follows the plugin's own parameter order, because the index used for get_info
        // also selects the row.
        const auto& c = cases[i];
        SCOPED_TRACE (c.textId);
        clap_param_info_t info {};
        ASSERT_TRUE (plugin->params->get_info (plugin->plugin, i, &info));
        EXPECT_EQ (info.id, zarpo::clapwrap::stableParameterId (c.textId));
        EXPECT_STREQ (info.name, c.name);
        EXPECT_DOUBLE_EQ (info.min_value, c.min);
        EXPECT_DOUBLE_EQ (info.max_value, c.max);
        EXPECT_NEAR (info.default_value, c.def, 1e-6);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, c.stepped);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        // Lies outside all three ranges, so a call that reports success without writing a value is
        // noticed.
        double value = -100.0;
        ASSERT_TRUE (plugin->params->get_value (plugin->plugin, info.id, &value));
        EXPECT_NEAR (value, c.def, 1e-6);
    }
    clap_param_info_t info {};
    // Index 3 is one past the last parameter; the id 12345 below belongs to none of the three.
    EXPECT_FALSE (plugin->params->get_info (plugin->plugin, 3, &info));
    double value = 0.0;
    EXPECT_FALSE (plugin->params->get_value (plugin->plugin, 12345, &value));

    // Text both ways, in the parameter's plain units
    const auto volumeId = zarpo::clapwrap::stableParameterId ("masterVolume");
    char text[64] {};
    ASSERT_TRUE (plugin->params->value_to_text (plugin->plugin, volumeId, -12.5, text, sizeof (text)));
    EXPECT_NEAR (juce::String (text).getDoubleValue(), -12.5, 1e-6);
    ASSERT_TRUE (plugin->params->text_to_value (plugin->plugin, volumeId, "-30", &value));
    EXPECT_NEAR (value, -30.0, 1e-6);
    char tiny[3] {};
    // Three bytes hold two characters and the terminator. Shortened text still counts as success,
    // and a length below 3 shows that the terminator was written inside the buffer.
    ASSERT_TRUE (plugin->params->value_to_text (plugin->plugin, volumeId, -12.5, tiny, sizeof (tiny)));
    EXPECT_LT (std::strlen (tiny), sizeof (tiny));
}

TEST_F (ClapWrapper, TextToValueReadsOnlyValuesOfTheParametersKind)
{
    ASSERT_NE (plugin->params, nullptr);
    struct Case
    {
        const char* textId;
        std::vector<double> written;                        // values whose own text reads back as them
        std::vector<std::pair<const char*, double>> good;   // typed texts and their plain values
        std::vector<const char*> bad;
    };
    // These must fail for all three parameters. None of them has a percent label, so a lone "%"
    // belongs here too.
    const std::vector<const char*> badForEvery { "not a number", "", "   ", "1e9999", "-1e9999", "nan", "inf",
                                                 "12abc", "0x10", "1,5", "--1", "%" };
    // Finite numbers outside the range are clamped: "-100" gives -60 for the volume, "1e300" gives
    // 6, and "5" turns the switch on. "1e9999" in the list above is refused instead, since it does
    // not fit a double. Blanks around a number are accepted, as in " -6.5 ".
    const Case cases[] = {
        { "masterVolume", { -60.0, -12.5, 0.0, 6.0 },
          { { "-30", -30.0 }, { " -6.5 ", -6.5 }, { "+3", 3.0 }, { "-1e1", -10.0 }, { "-100", -60.0 }, { "1e300", 6.0 } },
          { "6 %", "-6 dBFS" } },
        { "hostSync", { 0.0, 1.0 },
          { { "On", 1.0 }, { "off", 0.0 }, { "OFF", 0.0 }, { "1", 1.0 }, { "0", 0.0 }, { "5", 1.0 }, { "-1", 0.0 } },
          { "maybe", "On dB", "onn" } },
        { "macro1", { 0.0, 0.25, 0.5, 1.0 }, { { "0.125", 0.125 }, { ".5", 0.5 }, { "2", 1.0 }, { "-0.5", 0.0 } }, { "0.5 dB" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.textId);
        const auto id = zarpo::clapwrap::stableParameterId (c.textId);
        for (const auto v : c.written)
        {
            char text[64] {};
            ASSERT_TRUE (plugin->params->value_to_text (plugin->plugin, id, v, text, sizeof (text)));
            SCOPED_TRACE (text);
            double value = -1000.0;
            EXPECT_TRUE (plugin->params->text_to_value (plugin->plugin, id, text, &value));
            EXPECT_NEAR (value, v, 1e-6);
        }
        for (const auto& [text, expected] : c.good)
        {
            SCOPED_TRACE (text);
            double value = -1000.0;
            EXPECT_TRUE (plugin->params->text_to_value (plugin->plugin, id, text, &value));
            EXPECT_NEAR (value, expected, 1e-6);
        }
        auto bad = badForEvery;
        bad.insert (bad.end(), c.bad.begin(), c.bad.end());
        for (const auto* text : bad)
        {
            SCOPED_TRACE (text);
            // No parameter can hold -1000, so finding it unchanged afterwards proves that a
            // refused text leaves the caller's variable alone.
            double value = -1000.0;
            EXPECT_FALSE (plugin->params->text_to_value (plugin->plugin, id, text, &value));
            EXPECT_EQ (value, -1000.0);
        }
    }
    double value = 0.0;
    EXPECT_FALSE (plugin->params->text_to_value (plugin->plugin, 12345, "0", &value));
    // A thousand ones make a number of about 1.1e999, too large for a double, so this valid run of
    // digits is refused and not clamped.
    EXPECT_FALSE (plugin->params->text_to_value (plugin->plugin, macroId, std::string (1000, '1').c_str(), &value));
}

TEST_F (ClapWrapper, HostValueReachesTheProcessorWithoutAnEcho)
{
    ASSERT_TRUE (plugin->activate (48000.0, 64));
    // Activation may already have asked for a flush; from here on only requests caused by the
    // host's own values would count.
    host.flushRequests = 0;
    in.add (valueEvent (macroId, 0.25));
    in.add (valueEvent (zarpo::clapwrap::stableParameterId ("masterVolume"), -100.0));   // clamped to the range
    ASSERT_EQ (plugin->process (64, in, out), CLAP_PROCESS_CONTINUE);
    EXPECT_FLOAT_EQ (Fixture::probe().macro, 0.25f);
    EXPECT_FLOAT_EQ (Fixture::probe().gainDb, -60.0f);
    // A host value sent back as an output event would look like a change made by the plugin, and
    // the host could record it as new automation.
    EXPECT_TRUE (ofType (out, CLAP_EVENT_PARAM_VALUE).empty());
    EXPECT_EQ (host.flushRequests, 0);
    double value = 0.0;
    ASSERT_TRUE (plugin->params->get_value (plugin->plugin, macroId, &value));
    EXPECT_NEAR (value, 0.25, 1e-6);

    // Inactive, the host's values come through flush.
    plugin->plugin->stop_processing (plugin->plugin);
    // CLAP requires processing to be stopped before deactivation. Only then may the values go
    // through flush on the main thread.
    plugin->plugin->deactivate (plugin->plugin);
    // The two calls above went straight to the plugin, so the helper's own flag is brought into
    // line by hand.
    plugin->active = false;
    InputEvents flushIn;
    flushIn.add (valueEvent (macroId, 0.75));
    OutputEvents flushOut;
    plugin->params->flush (plugin->plugin, flushIn.get(), &flushOut.list);
    // No process call follows the flush, so flush itself has to hand the value to the processor.
    EXPECT_FLOAT_EQ (Fixture::probe().macro, 0.75f);
    EXPECT_TRUE (flushOut.events.empty());
}

TEST_F (ClapWrapper, ProcessorChangesLeaveInOrderBetweenTheirGestureEvents)
{
    // Made on the processor's own message thread, as its timer or editor would
    Fixture::call (wrapperFixtureBeginMacroGesture);
    Fixture::call (wrapperFixtureSetMacro, 0.5f);
    Fixture::call (wrapperFixtureSetMacro, 0.625f);
    Fixture::call (wrapperFixtureEndMacroGesture);
    // Four changes were made, but the number of requests is left open, since one flush can collect
    // several changes.
    EXPECT_GE (host.flushRequests, 1);

    // Not processing: the host takes them through flush.
    InputEvents none;
    plugin->params->flush (plugin->plugin, none.get(), &out.list);
    // Both values must come out, 0.5 and then 0.625. Merging them into the latest one would give
    // three events and lose a step of the gesture.
    ASSERT_EQ (out.events.size(), 4u);
    EXPECT_EQ (out.header (0).type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (out.header (1).type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (out.header (2).type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (out.header (3).type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ (out.as<clap_event_param_gesture_t> (0).param_id, macroId);
    EXPECT_NEAR (out.as<clap_event_param_value_t> (1).value, 0.5, 1e-6);
    EXPECT_NEAR (out.as<clap_event_param_value_t> (2).value, 0.625, 1e-6);
    EXPECT_EQ (out.as<clap_event_param_gesture_t> (3).param_id, macroId);

    // Processing: they leave with the next process call, and only once.
    ASSERT_TRUE (plugin->activate (48000.0, 64));
    // Set without a gesture around it this time, so a lone value event is expected.
    Fixture::call (wrapperFixtureSetMacro, 0.125f);
    OutputEvents first, second;
    plugin->process (64, in, first);
    // An identical second block shows that the first one emptied the queue; a change left in it
    // would be reported twice.
    plugin->process (64, in, second);
    const auto values = ofType (first, CLAP_EVENT_PARAM_VALUE);
    ASSERT_EQ (values.size(), 1u);
    EXPECT_NEAR (first.as<clap_event_param_value_t> (values[0]).value, 0.125, 1e-6);
    EXPECT_TRUE (ofType (second, CLAP_EVENT_PARAM_VALUE).empty());
}

TEST_F (ClapWrapper, HostNotesBecomeMidiAtTheirFramesAndTheProcessorsMidiLeavesInTimeOrder)
{
    ASSERT_TRUE (plugin->activate (48000.0, 128));
    // Each expected entry holds the status byte, the two data bytes and the frame at which the
    // processor received the message.
    struct Case { const char* name; std::function<void (InputEvents&)> add; std::vector<std::array<int, 4>> expected; };
    // Velocity is scaled to 127 and rounded, so 0.5 gives 63.5 and then 64. A note-on at velocity
    // 0 becomes 1, because MIDI reads a note-on with velocity 0 as a note-off. Frame 900 is moved
    // to 127, the last one of a 128-frame block. Key -1 stands for every key, which becomes
    // controller 123, all notes off, on that channel. The byte 0x40 lacks the high bit of a status
    // byte, so nothing may arrive.
    const Case cases[] = {
        { "note-on at half velocity, channel 0", [] (InputEvents& e) { e.add (noteEvent (CLAP_EVENT_NOTE_ON, 5, 0, 60, 0.5)); },
          { { 0x90, 60, 64, 5 } } },
        { "note-on at velocity 0 still sounds", [] (InputEvents& e) { e.add (noteEvent (CLAP_EVENT_NOTE_ON, 0, 2, 61, 0.0)); },
          { { 0x92, 61, 1, 0 } } },
        { "full velocity on channel 15", [] (InputEvents& e) { e.add (noteEvent (CLAP_EVENT_NOTE_ON, 127, 15, 62, 1.0)); },
          { { 0x9f, 62, 127, 127 } } },
        { "note-off", [] (InputEvents& e) { e.add (noteEvent (CLAP_EVENT_NOTE_OFF, 9, 1, 60, 0.0)); }, { { 0x81, 60, 0, 9 } } },
        { "choke ends the note", [] (InputEvents& e) { e.add (noteEvent (CLAP_EVENT_NOTE_CHOKE, 3, 0, 64, 0.0)); },
          { { 0x80, 64, 0, 3 } } },
        { "a frame past the block lands on its last frame", [] (InputEvents& e) { e.add (noteEvent (CLAP_EVENT_NOTE_ON, 900, 0, 65, 1.0)); },
          { { 0x90, 65, 127, 127 } } },
        { "raw MIDI controller", [] (InputEvents& e) { e.add (midiEvent (7, 0xb3, 74, 100)); }, { { 0xb3, 74, 100, 7 } } },
        { "note-off for every key of channel 4", [] (InputEvents& e) { e.add (noteEvent (CLAP_EVENT_NOTE_OFF, 2, 4, -1, 0.0)); },
          { { 0xb4, 123, 0, 2 } } },
        { "data bytes without a status are dropped", [] (InputEvents& e) { e.add (midiEvent (1, 0x40, 1, 2)); }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InputEvents events;
        c.add (events);
        OutputEvents output;
        ASSERT_EQ (plugin->process (128, events, output), CLAP_PROCESS_CONTINUE);
        const auto& probe = Fixture::probe();
        // The count covers the latest block alone: the cases share one plugin, yet each expects
        // just its own message, and the last expects none. It is fatal so that the loop does not
        // read entries that were not filled.
        ASSERT_EQ (probe.numMessages, (int) c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ (probe.bytes[i][0], c.expected[i][0]);
            EXPECT_EQ (probe.bytes[i][1], c.expected[i][1]);
            EXPECT_EQ (probe.bytes[i][2], c.expected[i][2]);
            EXPECT_EQ (probe.frames[i], c.expected[i][3]);
        }
    }

    // The fixture echoes each note an octave up at its frame.
    InputEvents notes;
    // Keys 48 and 50 come back as 60 and 62, twelve semitones higher. The note-off is echoed too,
    // so three events are expected, within the same process call and at the frames of the
    // originals.
    notes.add (noteEvent (CLAP_EVENT_NOTE_ON, 10, 0, 48, 1.0));
    notes.add (noteEvent (CLAP_EVENT_NOTE_ON, 20, 0, 50, 1.0));
    notes.add (noteEvent (CLAP_EVENT_NOTE_OFF, 90, 0, 48, 0.0));
    OutputEvents echoed;
    plugin->process (128, notes, echoed);
    // The echoes leave as raw MIDI events, the dialect that the note ports name as preferred.
    const auto midi = ofType (echoed, CLAP_EVENT_MIDI);
    ASSERT_EQ (midi.size(), 3u);
    const std::array<std::array<int, 3>, 3> expected { { { 0x90, 60, 10 }, { 0x90, 62, 20 }, { 0x80, 60, 90 } } };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& e = echoed.as<clap_event_midi_t> (midi[i]);
        EXPECT_EQ (e.data[0], expected[i][0]);
        EXPECT_EQ (e.data[1], expected[i][1]);
        EXPECT_EQ ((int) e.header.time, expected[i][2]);
    }
}

TEST_F (ClapWrapper, TransportFillsThePlayHead)
{
    ASSERT_TRUE (plugin->activate (48000.0, 64));
    clap_event_transport_t t {};
    // The fields are size, time, event space, type and flags. The time is 0, so the transport
    // applies from the first frame of the block.
    t.header = { (uint32_t) sizeof (t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
              | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    t.tempo = 100.0;
    // CLAP carries beat and second positions as fixed-point integers, so each is multiplied by its
    // factor here and divided by it again before it reaches the probe.
    t.song_pos_beats = (int64_t) (6.5 * (double) CLAP_BEATTIME_FACTOR);
    // Agrees with the beat position: at 100 beats per minute a beat lasts 0.6 seconds, and 6.5
    // beats take 3.9 seconds.
    t.song_pos_seconds = (int64_t) (3.9 * (double) CLAP_SECTIME_FACTOR);
    // With three quarter notes to a bar, bars start at 0, 3 and 6. Position 6.5 is therefore in
    // the bar starting at 6, which is number 2 when counting from 0.
    t.bar_start = 6 * CLAP_BEATTIME_FACTOR;
    t.bar_number = 2;
    t.tsig_num = 3;
    t.tsig_denom = 4;
    t.loop_start_beats = 3 * CLAP_BEATTIME_FACTOR;
    t.loop_end_beats = 9 * CLAP_BEATTIME_FACTOR;
    plugin->process (64, in, out, &t);

    const auto& p = Fixture::probe();
    ASSERT_EQ (p.hasPosition, 1);
    EXPECT_DOUBLE_EQ (p.bpm, 100.0);
    EXPECT_NEAR (p.ppq, 6.5, 1e-9);
    EXPECT_NEAR (p.seconds, 3.9, 1e-9);
    // 3.9 seconds at 48000 Hz is 187200 samples. The cast to fixed point drops a tiny fraction, so
    // the product falls just short of that, and cutting off the decimals instead of rounding would
    // give 187199.
    EXPECT_EQ (p.timeInSamples, 187200);
    EXPECT_NEAR (p.barStartPpq, 6.0, 1e-9);
    EXPECT_EQ (p.barCount, 2);
    EXPECT_EQ (p.isPlaying, 1);
    EXPECT_EQ (p.isLooping, 1);
    EXPECT_NEAR (p.loopStart, 3.0, 1e-9);
    EXPECT_NEAR (p.loopEnd, 9.0, 1e-9);
    EXPECT_EQ (p.numerator, 3);
    EXPECT_EQ (p.denominator, 4);

    // Stopped, then no transport at all
    t.flags &= ~(uint32_t) CLAP_TRANSPORT_IS_PLAYING;
    plugin->process (64, in, out, &t);
    EXPECT_EQ (Fixture::probe().isPlaying, 0);
    // Without a transport the play head must report no position at all, not keep the one from the
    // previous block.
    plugin->process (64, in, out, nullptr);
    EXPECT_EQ (Fixture::probe().hasPosition, 0);
}

TEST_F (ClapWrapper, LatencyIsOneBlockAnnouncedWhileActivatingAndTheAudioIsDelayedByIt)
{
    ASSERT_NE (plugin->latency, nullptr);
    ASSERT_TRUE (plugin->activate (48000.0, 256));
    EXPECT_EQ (plugin->latency->get (plugin->plugin), 256u);
    // CLAP lets the latency change only while the plugin is being activated, so the notice has to
    // have reached the host by the time activate returns.
    EXPECT_EQ (host.latencyChanges, 1);
    EXPECT_EQ (Fixture::probe().preparedBlock, 256);
    EXPECT_DOUBLE_EQ (Fixture::probe().preparedRate, 48000.0);

    // One continuous sine of 512 samples is cut into two blocks of 256, so a delay of one block
    // can be read off sample by sample.
    juce::AudioBuffer<float> sine (2, 512), first, second;
    for (int n = 0; n < 512; ++n)
        for (int c = 0; c < 2; ++c)
            sine.setSample (c, n, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) n / 48000.0f));
    juce::AudioBuffer<float> firstIn (2, 256), secondIn (2, 256);
    for (int c = 0; c < 2; ++c)
    {
        firstIn.copyFrom (c, 0, sine, c, 0, 256);
        secondIn.copyFrom (c, 0, sine, c, 256, 256);
    }
    plugin->process (256, in, out, nullptr, &firstIn, &first);
    plugin->process (256, in, out, nullptr, &secondIn, &second);
    // Nothing has been buffered before the first block, so its output is exact silence.
    EXPECT_EQ (first.getMagnitude (0, 256), 0.0f);
    // The second output is compared with the first half of the sine, which went in one block
    // earlier. Steps of 17 take 16 samples from each channel, including both ends, since 15 * 17 =
    // 255.
    for (int n = 0; n < 256; n += 17)
        for (int c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ (second.getSample (c, n), sine.getSample (c, n));

    // A host with no input port feeds silence.
    juce::AudioBuffer<float> output (2, 256);
    juce::AudioBuffer<float> bufferIn (2, 256);
    bufferIn.clear();
    float* outs[] { output.getWritePointer (0), output.getWritePointer (1) };
    clap_audio_buffer_t audioOut { outs, nullptr, 2, 0, 0 };
    // Zero initialisation leaves the input pointer null and the input count 0, which is how a host
    // without an input port appears to the plugin.
    clap_process_t p {};
    p.frames_count = 256;
    p.audio_outputs = &audioOut;
    p.audio_outputs_count = 1;
    p.in_events = in.get();
    p.out_events = &out.list;
    plugin->plugin->process (plugin->plugin, &p);   // plays out the second block
    // Because of the one-block delay, the silence fed in by the previous call only comes out now.
    plugin->plugin->process (plugin->plugin, &p);
    EXPECT_EQ (output.getMagnitude (0, 256), 0.0f);

    // More frames than activated for is refused.
    EXPECT_EQ (plugin->process (257, in, out), CLAP_PROCESS_ERROR);
}

TEST_F (ClapWrapper, StateSurvivesPartialWritesAndReadsAndDamagedStreamsChangeNothing)
{
    InputEvents values;
    // Both values differ from their defaults, 0 for the macro and 1 for the sync switch, so a load
    // that did nothing would be noticed.
    values.add (valueEvent (macroId, 0.375));
    values.add (valueEvent (zarpo::clapwrap::stableParameterId ("hostSync"), 0.0));
    plugin->params->flush (plugin->plugin, values.get(), &out.list);

    MemoryStreams saved;
    auto ostream = saved.out();
    // A CLAP stream may move fewer bytes than requested in one call, so save and load have to
    // repeat their calls until everything is through.
    ASSERT_TRUE (plugin->state->save (plugin->plugin, &ostream));
    // Twelve bytes are what the "header only" case below keeps, so a real state must be longer.
    ASSERT_GT (saved.bytes.getSize(), 12u);

    RawHost otherHost;
    RawPlugin other (Fixture::module(), otherHost, fixtureId);
    ASSERT_TRUE (other.initialised);
    auto istream = saved.in();
    ASSERT_TRUE (other.state->load (other.plugin, &istream));
    double value = 0.0;
    ASSERT_TRUE (other.params->get_value (other.plugin, macroId, &value));
    EXPECT_NEAR (value, 0.375, 1e-6);
    ASSERT_TRUE (other.params->get_value (other.plugin, zarpo::clapwrap::stableParameterId ("hostSync"), &value));
    EXPECT_EQ (value, 0.0);

    MemoryStreams again;
    auto againOut = again.out();
    ASSERT_TRUE (other.state->save (other.plugin, &againOut));
    // Saving what was just loaded has to reproduce the same bytes, not merely the same parameter
    // values.
    EXPECT_EQ (again.bytes, saved.bytes);

    struct Case { const char* name; std::function<void (MemoryStreams&)> damage; };
    // Each entry spoils its own copy of the good state. Together they require load to check the
    // tag, to notice missing as well as surplus bytes, and to treat a failed read as a failed
    // load.
    const Case cases[] = {
        { "cut short", [] (MemoryStreams& s) { s.bytes.setSize (s.bytes.getSize() - 3); } },
        { "header only", [] (MemoryStreams& s) { s.bytes.setSize (12); } },
        { "empty", [] (MemoryStreams& s) { s.bytes.reset(); } },
        { "bytes after the end", [] (MemoryStreams& s) { s.bytes.append ("x", 1); } },
        { "wrong tag", [] (MemoryStreams& s) { static_cast<char*> (s.bytes.getData())[0] = 'Q'; } },
        { "read error", [] (MemoryStreams& s) { s.failReads = true; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MemoryStreams damaged;
        damaged.bytes = saved.bytes;
        c.damage (damaged);
        // Copied before the attempt: an unchanged count afterwards shows that the damaged data was
        // turned away before it reached the processor.
        const auto loadsBefore = Fixture::probe().stateLoads;
        InputEvents reset;
        // Differs from the saved 0.375, so a load that applied some values before failing would
        // show up in the check below.
        reset.add (valueEvent (macroId, 0.875));
        plugin->params->flush (plugin->plugin, reset.get(), &out.list);
        auto stream = damaged.in();
        EXPECT_FALSE (plugin->state->load (plugin->plugin, &stream));
        EXPECT_EQ (Fixture::probe().stateLoads, loadsBefore);
        ASSERT_TRUE (plugin->params->get_value (plugin->plugin, macroId, &value));
        EXPECT_NEAR (value, 0.875, 1e-6);
    }
}

TEST_F (ClapWrapper, MainThreadHostCallsFromTheProcessorsThreadWaitForOnMainThread)
{
    // Creating the plugin may already have used these counters, so they start again from zero
    // here.
    host.callbackRequests = 0;
    host.dirtyMarks = 0;
    Fixture::call (wrapperFixtureMarkStateChanged);   // runs on the framework's message thread
    // Marking the state dirty is a main-thread call in CLAP. From another thread the wrapper may
    // only request a callback and must keep the mark until the host answers.
    EXPECT_EQ (host.dirtyMarks, 0);
    EXPECT_GE (host.callbackRequests, 1);
    plugin->plugin->on_main_thread (plugin->plugin);
    EXPECT_EQ (host.dirtyMarks, 1);
    // The pending mark was used up by the call before, so a further callback must not deliver it
    // again.
    plugin->plugin->on_main_thread (plugin->plugin);
    EXPECT_EQ (host.dirtyMarks, 1);
}

TEST (ClapWrapperEventLoop, AHostWithTimersAndDescriptorsRunsTheMessageLoopOnItsOwnThread)
{
    RawHost host;
    // Set before the plugin is made, because its timer and descriptors are expected to be
    // registered as soon as initialisation is over.
    host.offersEventLoop = true;
    {
        // The inner scope destroys the plugin while the host lives on, so the host's lists can be
        // checked for leftovers afterwards.
        RawPlugin plugin (Fixture::module(), host, fixtureId);
        ASSERT_TRUE (plugin.initialised);
        ASSERT_EQ (host.timers.size(), 1u);
        EXPECT_GT (host.timers[0].second, 0u);
        EXPECT_FALSE (host.fds.empty());
        const auto* timer = plugin.extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
        ASSERT_NE (timer, nullptr);
        // Plays the host's part for one tick, passing back the id under which the timer was
        // registered.
        timer->on_timer (plugin.plugin, host.timers[0].first);

        // This thread is the processor's message thread now: what it asks of the host there is
        // asked at once, with no callback request.
        host.callbackRequests = 0;
        Fixture::call (wrapperFixtureMarkStateChanged);
        EXPECT_EQ (host.dirtyMarks, 1);
        EXPECT_EQ (host.callbackRequests, 0);
    }
    // A registration left behind would make the host call into a plugin that no longer exists.
    EXPECT_TRUE (host.timers.empty());
    EXPECT_TRUE (host.fds.empty());

    // The next instance of a host without them runs on the framework's own thread again.
    RawHost plain;
    // The module stays loaded between the two instances, so the choice of message thread has to be
    // made anew and not remembered from the first host.
    RawPlugin plugin (Fixture::module(), plain, fixtureId);
    ASSERT_TRUE (plugin.initialised);
    Fixture::call (wrapperFixtureMarkStateChanged);
    EXPECT_EQ (plain.dirtyMarks, 0);
    EXPECT_GE (plain.callbackRequests, 1);
}

TEST (ClapWrapperLifetime, EveryProcessorIsDestroyedWithItsPlugin)
{
    // Taken as a starting point because the count belongs to the shared module; the test relies on
    // the difference alone.
    const auto before = Fixture::probe().processorsAlive;
    {
        RawHost host;
        RawPlugin a (Fixture::module(), host, fixtureId), b (Fixture::module(), host, fixtureId);
        ASSERT_TRUE (a.initialised && b.initialised);
        EXPECT_EQ (Fixture::probe().processorsAlive, before + 2);
        // Activating one of the two lets the scope end with both an activated plugin and one that
        // never was, and both processors must be gone afterwards.
        ASSERT_TRUE (a.activate (44100.0, 32));
    }
    EXPECT_EQ (Fixture::probe().processorsAlive, before);
}
} // namespace zarpo::testing::clap
