/*
 * Checks a loaded CLAP instance from both sides: what the framework sees through the instance, and
 * what the plug-in received, read through a probe into the fixture. Parameter values are handed to
 * the audio side and delivered as events in the next block, while requests and changes coming from
 * the plug-in wait for the timer. Tests step this by hand with process() and tick(), so the order
 * of calls decides what each side knows. An instance processes only between prepareToPlay and
 * releaseResources.
 */
#include "juce_clap_hosting/CLAPPluginInstance.h"
#include "juce_clap_hosting/ClapTestFixtures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zarpo::testing::clap
{
namespace
{
/** A play head that reports whatever position the test gives it. */
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    // Empty until a test assigns it, which stands for a host that has a play head but no position
    // to give.
    juce::Optional<PositionInfo> position;
};

/** A prepared instance of one fixture plug-in with a 64-sample stereo block. */
struct Prepared : LoadedPlugin
{
    // With prepare set to false the instance stays inactive. The null check matters because this
    // runs before a test can assert that loading worked.
    Prepared (const char* file, const juce::String& name, bool prepare = true) : LoadedPlugin (file, name)
    {
        if (instance != nullptr && prepare)
            instance->prepareToPlay (48000.0, 64);
    }

    // Takes the MIDI by value, so whatever processBlock does to it stays out of the caller's
    // buffer.
    void process (juce::MidiBuffer midi = {})
    {
        instance->processBlock (block, midi);
    }

    // Calls the timer's work directly, so a test decides exactly when it happens between two
    // blocks.
    void tick() { instance->timerCallback(); }

    // Looks up by CLAP id rather than by index, because a rescan may move parameters. Null if no
    // parameter has the id.
    juce::CLAPPluginInstance::CLAPParameter* parameter (clap_id id) const
    {
        for (auto* p : instance->getParameters())
            if (auto* c = dynamic_cast<juce::CLAPPluginInstance::CLAPParameter*> (p); c != nullptr && c->info.id == id)
                return c;
        return nullptr;
    }

    // The ids in published order. The framework's parameter id is the CLAP id written as decimal
    // text, hence the conversion back to a number.
    std::vector<clap_id> parameterIds() const
    {
        std::vector<clap_id> ids;
        for (auto* p : instance->getParameters())
            ids.push_back ((clap_id) dynamic_cast<juce::HostedAudioProcessorParameter*> (p)->getParameterID().getLargeIntValue());
        return ids;
    }

    juce::AudioBuffer<float> block { 2, 64 };
};

/** Records what a parameter tells its listeners, in order. */
struct ParameterCalls : juce::AudioProcessorParameter::Listener
{
    // Rounded to two decimals so that the text can be compared exactly, for example "value 0.25".
    void parameterValueChanged (int, float value) override { calls.push_back ("value " + juce::String (value, 2)); }
    void parameterGestureChanged (int, bool starting) override { calls.push_back (starting ? "begin" : "end"); }
    std::vector<juce::String> calls;
};
} // namespace

TEST (CLAPPluginInstance, BusesFollowThePluginsFirstAudioPorts)
{
    struct Case { const char* file; const char* name; int inputs, outputs; uint32_t inputBuffers; };
    const Case cases[] = {
        { "Gain", "Fixture Gain", 2, 2, 1 },
        { "Shapes", "Fixture No Ports", 2, 2, 1 },        // no audio-ports extension: stereo
        { "Shapes", "Fixture No Input", 0, 2, 0 },        // no input port: disabled, never given input
        { "Sine", "Fixture Sine", 0, 2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Prepared p (c.file, c.name);
        ASSERT_NE (p.instance, nullptr);
        EXPECT_EQ (p.instance->getTotalNumInputChannels(), c.inputs);
        EXPECT_EQ (p.instance->getTotalNumOutputChannels(), c.outputs);
        EXPECT_EQ (p.instance->getBus (true, 0)->isEnabled(), c.inputs > 0);

        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add (juce::AudioChannelSet::stereo());
        stereo.outputBuses.add (juce::AudioChannelSet::stereo());
        // A stereo input and output layout is accepted only where the plug-in has a stereo input;
        // a plug-in without input must refuse it.
        EXPECT_EQ (p.instance->checkBusesLayoutSupported (stereo), c.inputs >= 2);

        p.process();
        // A disabled input must reach the plug-in as zero buffers, not as one buffer without
        // channels.
        EXPECT_EQ (p.probe->get()->lastInputCount, c.inputBuffers);
        EXPECT_EQ (p.probe->get()->lastOutputCount, 1u);
        EXPECT_EQ (p.probe->get()->lastOutputChannels, 2u);
        EXPECT_EQ (p.probe->get()->lastFrames, 64u);
    }
}

TEST (CLAPPluginInstance, MidiInputIsAcceptedByNotePortsOrByFeature)
{
    struct Case { const char* file; const char* name; bool accepts; };
    const Case cases[] = {
        { "Sine", "Fixture Sine", true },                  // an input note port
        { "Shapes", "Fixture Note Effect", true },         // "note-effect", no note ports
        { "Shapes", "Fixture No Ports", false },           // a plain "audio-effect"
        { "Shapes", "Fixture Plain", false },              // no features at all
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoadedPlugin p (c.file, c.name);
        ASSERT_NE (p.instance, nullptr);
        EXPECT_EQ (p.instance->acceptsMidi(), c.accepts);
        EXPECT_FALSE (p.instance->producesMidi());
    }
}

// The framework counts MIDI channels from 1 and CLAP from 0, so channel 16 arrives as 15.
// Velocities are divided by 127, so 64 becomes about 0.504. Time is the sample offset within the
// block and passes unchanged.
TEST (CLAPPluginInstance, MidiBecomesClapNoteAndMidiEvents)
{
    Prepared p ("Gain", "Fixture Gain");
    ASSERT_NE (p.instance, nullptr);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 3);
    midi.addEvent (juce::MidiMessage::noteOn (2, 61, (juce::uint8) 0), 5);      // velocity 0: an off
    midi.addEvent (juce::MidiMessage::noteOff (16, 62, (juce::uint8) 64), 7);
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 100), 9);
    const juce::uint8 sysex[] = { 0x7d, 0x01, 0x02, 0x03 };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, 4), 11);
    p.process (midi);

    auto& probe = *p.probe;
    ASSERT_EQ (probe->eventCount, 5u);
    struct Note { uint16_t type; uint32_t time; int16_t channel, key; double velocity; };
    const Note notes[] = {
        { CLAP_EVENT_NOTE_ON, 3, 0, 60, 1.0 },
        { CLAP_EVENT_NOTE_OFF, 5, 1, 61, 0.0 },
        { CLAP_EVENT_NOTE_OFF, 7, 15, 62, 64.0 / 127.0 },
    };
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = probe.event<clap_event_note_t> (i);
        // The 16-byte header and the ids, padded so that the double velocity is aligned, make 40
        // bytes. The plug-in relies on this size to read the event.
        EXPECT_EQ (e.header.size, 40u);
        EXPECT_EQ (e.header.type, notes[i].type);
        EXPECT_EQ (e.header.time, notes[i].time);
        EXPECT_EQ (e.channel, notes[i].channel);
        EXPECT_EQ (e.key, notes[i].key);
        // In CLAP, -1 means no particular note id; the note is matched by port, channel and key.
        EXPECT_EQ (e.note_id, -1);
        EXPECT_EQ (e.port_index, 0);
        EXPECT_NEAR (e.velocity, notes[i].velocity, 1e-9);
    }

    const auto& cc = probe.event<clap_event_midi_t> (3);
    EXPECT_EQ (cc.header.type, CLAP_EVENT_MIDI);
    EXPECT_EQ (cc.header.size, 24u);
    EXPECT_EQ (cc.header.time, 9u);
    // Controller status 0xb0 plus channel 3 counted from zero gives 0xb2.
    EXPECT_EQ (cc.data[0], 0xb2);
    EXPECT_EQ (cc.data[1], 7);
    EXPECT_EQ (cc.data[2], 100);

    const auto& cut = probe.event<clap_event_midi_t> (4);   // a system exclusive message: its first three bytes
    EXPECT_EQ (cut.header.type, CLAP_EVENT_MIDI);
    EXPECT_EQ (cut.data[0], 0xf0);
    EXPECT_EQ (cut.data[1], 0x7d);
    EXPECT_EQ (cut.data[2], 0x01);
}

// CLAP gives beats and seconds as fixed-point integers with a factor of 2^31. A beat position of
// 1.5 becomes 1.5 * 2147483648 = 3221225472. The exact comparisons hold because the chosen
// positions are binary fractions.
TEST (CLAPPluginInstance, TransportComesFromThePlayHeadInClapUnits)
{
    Prepared p ("Gain", "Fixture Gain");
    ASSERT_NE (p.instance, nullptr);
    FixedPlayHead head;
    p.instance->setPlayHead (&head);

    p.process();
    EXPECT_FALSE (p.probe->get()->hadTransport);   // a play head without a position

    juce::AudioPlayHead::PositionInfo bare;
    head.position = bare;
    p.process();
    ASSERT_TRUE (p.probe->get()->hadTransport);
    auto t = p.probe->get()->transport;
    EXPECT_EQ (t.header.size, 104u);
    EXPECT_EQ (t.header.type, CLAP_EVENT_TRANSPORT);
    // No flag is set, so the plug-in is told that 120 and 4/4 below are only fillers and not
    // values from the host.
    EXPECT_EQ (t.flags, 0u);
    EXPECT_EQ (t.tempo, 120.0);
    EXPECT_EQ (t.tsig_num, 4);
    EXPECT_EQ (t.tsig_denom, 4);
    EXPECT_EQ (t.song_pos_beats, 0);

    juce::AudioPlayHead::PositionInfo full;
    full.setBpm (90.0);
    full.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 8 });
    full.setPpqPosition (1.5);
    full.setTimeInSeconds (2.25);
    full.setPpqPositionOfLastBarStart (1.0);
    full.setIsPlaying (true);
    full.setIsLooping (true);
    full.setLoopPoints (juce::AudioPlayHead::LoopPoints { 0.5, 4.0 });
    head.position = full;
    p.process();
    t = p.probe->get()->transport;
    EXPECT_EQ (t.song_pos_beats, 3221225472LL);
    // Seconds use the same factor: 2.25 * 2147483648 = 4831838208.
    EXPECT_EQ (t.song_pos_seconds, 4831838208LL);
    EXPECT_EQ (t.bar_start, 2147483648LL);
    EXPECT_EQ (t.loop_start_beats, 1073741824LL);
    EXPECT_EQ (t.loop_end_beats, 8589934592LL);
    EXPECT_EQ (t.tempo, 90.0);
    EXPECT_EQ (t.tsig_num, 3);
    EXPECT_EQ (t.tsig_denom, 8);
    EXPECT_EQ (t.flags, (uint32_t) (CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_HAS_BEATS_TIMELINE
                                    | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE));
    // The play head was declared after the instance and dies first, so the instance must let go of
    // its pointer here.
    p.instance->setPlayHead (nullptr);
}

// Follows one value from the host to the plug-in in each state: inactive, inactive with a flush
// request, first block after activation, and active with a hand-over still pending. The values are
// binary fractions, so float to double keeps them exact and EXPECT_EQ is enough.
TEST (CLAPPluginInstance, ValueSetWhileInactiveWaitsForProcessingUnlessThepluginAsksForAFlush)
{
    Prepared p ("Gain", "Fixture Gain", false);
    ASSERT_NE (p.instance, nullptr);
    auto* gain = p.parameter (3);
    ASSERT_NE (gain, nullptr);

    gain->setValue (0.5f);
    EXPECT_EQ (gain->getValue(), 0.5f);   // what was set, though the plug-in has not had it yet
    // Neither a timer tick nor a block delivers the value yet: the plug-in is inactive and has not
    // asked for a flush, so its own gain stays at 1.0.
    p.tick();
    p.process();   // inactive: the plug-in is not called
    EXPECT_EQ (p.probe->get()->processCalls, 0);
    EXPECT_EQ (p.probe->get()->gain, 1.0);

    p.probe->command (clapFixtureRequestFlush);
    p.tick();
    EXPECT_EQ (p.probe->get()->flushCalls, 1);
    EXPECT_EQ (p.probe->get()->gain, 0.5);
    ASSERT_EQ (p.probe->get()->eventCount, 1u);
    const auto& flushed = p.probe->event<clap_event_param_value_t> (0);
    // 16 bytes of header, the id padded to 8, an 8-byte cookie, the note address padded to 16 and
    // an 8-byte value make 56.
    EXPECT_EQ (flushed.header.size, 56u);
    EXPECT_EQ (flushed.header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (flushed.param_id, 3u);
    // -1 for note, channel and key addresses the whole plug-in rather than a single voice.
    EXPECT_EQ (flushed.note_id, -1);
    EXPECT_EQ (flushed.channel, -1);
    EXPECT_EQ (flushed.key, -1);

    // A value set while inactive arrives with the first block.
    gain->setValue (0.625f);
    p.instance->prepareToPlay (48000.0, 64);
    p.process();
    EXPECT_EQ (p.probe->get()->processCalls, 1);
    // One event only: the 0.5 that the flush delivered is not sent again.
    EXPECT_EQ (p.probe->get()->eventCount, 1u);
    EXPECT_EQ (p.probe->get()->gain, 0.625);

    // Values set while the plug-in has not taken the last hand-over collapse into one event per
    // id and are handed over again by the timer, so the newest value is never left behind.
    gain->setValue (0.375f);
    p.process();                    // takes 0.375
    gain->setValue (0.125f);        // handed over at once
    gain->setValue (0.25f);         // waits: the hand-over of 0.125 is not taken yet
    p.parameter (5)->setValue (0.5f);
    p.process();
    // The block sees only the first hand-over. The tick after it passes on 0.25 for gain and 0.5
    // for trim together, which is why the next block carries two events.
    EXPECT_EQ (p.probe->get()->gain, 0.125);
    p.tick();
    p.process();
    EXPECT_EQ (p.probe->get()->eventCount, 2u);
    EXPECT_EQ (p.probe->get()->gain, 0.25);
    EXPECT_EQ (p.probe->get()->trim, 0.5);
    EXPECT_EQ (p.probe->get()->flushCalls, 1);

    // An active plug-in's flush request is served by the next block, not by the timer.
    p.probe->command (clapFixtureRequestFlush);
    p.tick();
    EXPECT_EQ (p.probe->get()->flushCalls, 1);
}

TEST (CLAPPluginInstance, GestureAndValueOfOneBlockReachTheFrameworkAsOneValueThenOneEnd)
{
    Prepared p ("Gain", "Fixture Gain");
    ASSERT_NE (p.instance, nullptr);
    ParameterCalls calls;
    p.parameter (3)->addListener (&calls);

    p.probe->command (clapFixtureEmitGesture);   // begin, value 0.25, end, all for id 3
    p.process();
    EXPECT_TRUE (calls.calls.empty());           // nothing before the timer
    p.tick();
    // The begin is not passed on by itself; what arrives is the final value and then the end, so a
    // listener sees the change before the gesture closes.
    EXPECT_EQ (calls.calls, (std::vector<juce::String> { "value 0.25", "end" }));
    p.tick();
    // The first tick emptied the queue, so a second one must not repeat anything.
    EXPECT_EQ (calls.calls.size(), 2u);
    p.parameter (3)->removeListener (&calls);
}

TEST (CLAPPluginInstance, RequestsAreServedByTheTimer)
{
    Prepared p ("Gain", "Fixture Gain");
    ASSERT_NE (p.instance, nullptr);
    p.instance->prepareToPlay (44100.0, 256);
    // Preparing again with another rate first deactivates the plug-in and then activates it, which
    // gives two activations and one deactivation.
    EXPECT_EQ (p.probe->get()->activations, 2);
    EXPECT_EQ (p.probe->get()->deactivations, 1);

    p.probe->command (clapFixtureRequestRestart);
    p.probe->command (clapFixtureRequestCallback);
    EXPECT_EQ (p.probe->get()->activations, 2);   // requests only set flags
    EXPECT_EQ (p.probe->get()->mainThreadCalls, 0);
    // One tick serves both requests. The restart reuses the rate and block size of the last
    // prepareToPlay, as the checks for 44100 and 256 show.
    p.tick();
    EXPECT_EQ (p.probe->get()->deactivations, 2);
    EXPECT_EQ (p.probe->get()->activations, 3);
    EXPECT_EQ (p.probe->get()->activatedRate, 44100.0);
    EXPECT_EQ (p.probe->get()->activatedMaxFrames, 256u);
    EXPECT_EQ (p.probe->get()->mainThreadCalls, 1);
    p.process();
    EXPECT_EQ (p.probe->get()->processCalls, 1);   // active again

    p.probe->command (clapFixtureChangeLatency);
    // Unlike the requests above, a latency change shows at once, without a tick.
    EXPECT_EQ (p.instance->getLatencySamples(), 64);

    p.instance->releaseResources();
    p.process();
    // The count stays at 1, because after releaseResources a block no longer reaches the plug-in.
    EXPECT_EQ (p.probe->get()->processCalls, 1);
}

TEST (CLAPPluginInstance, FullRescanPublishesNewIdsFirstAndADuplicateIdPublishesNothing)
{
    {
        Prepared p ("Gain", "Fixture Gain");
        ASSERT_NE (p.instance, nullptr);
        EXPECT_EQ (p.parameterIds(), (std::vector<clap_id> { 3, 5 }));
        // This must be a copy of the pointers. A reference would compare the list with itself and
        // always match.
        const auto first = p.instance->getParameters();
        p.probe->command (clapFixtureReset);
        p.instance->refreshParameterList();   // the same ids again: the same objects stay
        EXPECT_EQ (p.instance->getParameters(), first);

        p.probe->command (clapFixtureAddParameterSeven);
        EXPECT_EQ (p.parameterIds(), (std::vector<clap_id> { 3, 5 }));   // at the next tick
        p.tick();
        // The new id 7 goes in front of the known ones, which keep their order among themselves.
        EXPECT_EQ (p.parameterIds(), (std::vector<clap_id> { 7, 3, 5 }));
        EXPECT_EQ (p.parameter (7)->getName (100), "Extra");
    }
    {
        Prepared p ("Gain", "Fixture Gain");
        ASSERT_NE (p.instance, nullptr);
        const auto before = p.instance->getParameters();
        p.probe->command (clapFixtureDuplicateId);
        p.tick();
        // A repeated id makes the whole new list unusable, so the old one stays with the very same
        // objects.
        EXPECT_EQ (p.instance->getParameters(), before);
        EXPECT_EQ (p.parameterIds(), (std::vector<clap_id> { 3, 5 }));

        // The values of parameters still reach the plug-in afterwards.
        p.parameter (3)->setValue (0.5f);
        p.process();
        EXPECT_EQ (p.probe->get()->gain, 0.5);
    }
}

TEST (CLAPPluginInstance, ParametersPassPlainValuesAndTheirFlags)
{
    Prepared p ("Gain", "Fixture Gain");
    ASSERT_NE (p.instance, nullptr);
    auto* gain = p.parameter (3);
    auto* trim = p.parameter (5);
    ASSERT_TRUE (gain != nullptr && trim != nullptr);
    EXPECT_EQ (gain->getParameterID(), "3");
    EXPECT_EQ (gain->getName (2), "Gain");   // whatever length is asked
    // Steps and discreteness are separate answers: gain reports 100 steps and still counts as
    // continuous.
    EXPECT_EQ (gain->getNumSteps(), 100);
    EXPECT_FALSE (gain->isDiscrete());
    EXPECT_TRUE (trim->isDiscrete());
    EXPECT_TRUE (gain->isAutomatable());
    EXPECT_EQ (gain->getDefaultValue(), 1.0f);
    EXPECT_EQ (gain->getValue(), 1.0f);
    EXPECT_EQ (gain->getText (0.5f, 100), "0.50 dB-ish");
    // Four characters of room hold "0.5" and the terminator; with no room at all the text is
    // empty. Text that cannot be parsed, as in the last check, gives 0.
    EXPECT_EQ (gain->getText (0.5f, 4), "0.5");   // the capacity holds the terminator
    EXPECT_EQ (gain->getText (0.5f, 0), "");
    EXPECT_EQ (gain->getValueForText ("0.75"), 0.75f);
    EXPECT_EQ (gain->getValueForText ("junk"), 0.0f);
}

TEST (CLAPPluginInstance, StateSavesAndLoadsThroughThePluginByteForByte)
{
    Prepared p ("Gain", "Fixture Gain");
    ASSERT_NE (p.instance, nullptr);
    p.probe->get()->gain = 0.3;

    // Filled with junk first, to show that saving replaces the block's content instead of adding
    // to it.
    juce::MemoryBlock saved ("junk", 4);
    p.instance->getStateInformation (saved);
    // The expected state is 20 bytes: a 4-byte marker, then gain and trim as doubles in memory
    // order.
    juce::MemoryBlock expected ("ZGST", 4);
    const double values[] = { 0.3, 1.0 };
    expected.append (values, sizeof (values));
    EXPECT_EQ (saved, expected);

    p.probe->get()->gain = 1.0;
    p.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (p.probe->get()->gain, 0.3);
    juce::MemoryBlock again;
    p.instance->getStateInformation (again);
    EXPECT_EQ (again, saved);

    // A damaged (short) state is refused by the plug-in and changes nothing.
    p.instance->setStateInformation (saved.getData(), 7);
    EXPECT_EQ (p.probe->get()->gain, 0.3);

    // Without the state extension nothing is written.
    Prepared plain ("Shapes", "Fixture Plain");
    juce::MemoryBlock untouched ("keep", 4);
    plain.instance->getStateInformation (untouched);
    // Contrast with the junk above: with no state to write, the caller's block must keep its
    // content.
    EXPECT_EQ (untouched, juce::MemoryBlock ("keep", 4));
}

TEST (CLAPPluginInstance, DoublePrecisionBlockIsSilentAndThePluginIsNotCalled)
{
    Prepared p ("Gain", "Fixture Gain");
    ASSERT_NE (p.instance, nullptr);
    juce::AudioBuffer<double> block (2, 64);
    // Filled with 0.5, so a zero magnitude afterwards proves that the block was cleared and not
    // merely left alone.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5, 64);
    juce::MidiBuffer midi;
    p.instance->processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0);
    EXPECT_EQ (p.probe->get()->processCalls, 0);
}

TEST (CLAPPluginInstance, DescribesItselfAsTheScanDoesWithItsRealChannels)
{
    Prepared p ("Sine", "Fixture Sine");
    ASSERT_NE (p.instance, nullptr);
    const auto scanned = describe (p.format, p.file, "Fixture Sine");
    const auto live = p.instance->getPluginDescription();
    EXPECT_EQ (live.fileOrIdentifier, scanned->fileOrIdentifier);
    // The identifiers agree although the scan says two inputs and the live instance none, so a
    // saved reference still finds the plug-in.
    EXPECT_EQ (live.createIdentifierString(), scanned->createIdentifierString());
    EXPECT_EQ (live.numInputChannels, 0);
    EXPECT_EQ (live.numOutputChannels, 2);
    EXPECT_TRUE (live.isInstrument);
    EXPECT_EQ (p.instance->getName(), "Fixture Sine");
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.instance->createEditor());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
}

// Loads each path of a block at once (transport, 64 MIDI events, a waiting parameter value and a
// gesture coming out of the plug-in) and counts allocations around processBlock alone. Buffers are
// built before the count starts.
TEST (CLAPPluginInstance, ProcessingAllocatesNothing)
{
    Prepared p ("Gain", "Fixture Gain");
    ASSERT_NE (p.instance, nullptr);
    FixedPlayHead head;
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (128.0);
    position.setPpqPosition (4.0);
    position.setIsPlaying (true);
    head.position = position;
    p.instance->setPlayHead (&head);

    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    // Even steps start a note and odd steps end the same one, one event per sample: note 60 on at
    // 0 and off at 1, up to note 91.
    for (int i = 0; i < 64; ++i)
        midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 60 + i / 2, 0.8f) : juce::MidiMessage::noteOff (1, 60 + i / 2), i);
    p.process();   // first block outside the count
    p.probe->command (clapFixtureEmitGesture);
    p.parameter (3)->setValue (0.5f);
    p.parameter (5)->setValue (0.5f);
    p.tick();

    juce::AudioBuffer<float> block (2, 64);
    {
        ScopedAllocationCount count;
        p.instance->processBlock (block, midi);
        EXPECT_EQ (count.get().total(), 0);
    }
    // At least one value, not two: the trim value may still be waiting, because the hand-over of
    // the gain value was not taken when it was set.
    EXPECT_GE (p.probe->get()->eventCount, 1u + 64u);   // a parameter value and every MIDI event
    p.instance->setPlayHead (nullptr);
}

// Sets values and ticks on this thread while another processes 2000 blocks, so hand-overs and
// blocks meet in many different orders. The outcome that counts is that the last value set wins.
TEST (CLAPPluginInstance, ParameterChangesOnTheMessageThreadRaceNoBlock)
{
    Prepared p ("Gain", "Fixture Gain");
    ASSERT_NE (p.instance, nullptr);
    auto* gain = p.parameter (3);
    std::atomic<int> blocksDone { 0 };
    constexpr int blocks = 2000;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            block.clear();
            p.instance->processBlock (block, midi);
            // Written after the block is done, so the loop below keeps changing values until the
            // last block has finished.
            blocksDone = i + 1;
        }
    });
    for (int i = 0; blocksDone < blocks; ++i)
    {
        gain->setValue ((float) (i % 100) / 100.0f);
        // Ticking less often than setting lets values pile up and collapse, and leaves the timer
        // to hand the newest one over.
        if (i % 16 == 0)
            p.tick();
    }
    audio.join();
    // The last hand-over from the loop may still be untaken, in which case 0.5 has to wait. The
    // first block takes the old value, the tick hands over 0.5 and the second block delivers it.
    gain->setValue (0.5f);
    p.process();
    p.tick();
    p.process();
    EXPECT_EQ (p.probe->get()->gain, 0.5);
}
} // namespace zarpo::testing::clap
