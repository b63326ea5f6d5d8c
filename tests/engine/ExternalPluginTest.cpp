/*
 * Exercises the wrapper that hosts external plug-ins, using small LADSPA and LV2 plug-ins where
 * they are installed and stub formats where loading itself is under test. Several tests put a
 * steady source ahead of the plug-in, render a few blocks and read the last sample, so the
 * expected value is plain arithmetic. Others compare the wrapper's parameters with those of the
 * hosted instance, before and after a save. The test thread is the message thread, so whatever the
 * wrapper posts arrives only when a test runs the message loop, and audio or export work is put on
 * threads of its own where that matters.
 */
#include <thread>

#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"
#include "support/AllocationCounter.h"
#include "support/InstalledPlugins.h"
#include "support/MessageLoop.h"
#include "support/TestPluginFormat.h"

namespace zarpo::engine::testing
{
namespace
{
// LADSPA plug-ins are found by file path. LV2 plug-ins go by URI, which serves purely as a name
// here; nothing is fetched from it.
const juce::String ladspaAmp = "/usr/lib/ladspa/amp.so";
const juce::String lv2Fifths = "http://lv2plug.in/plugins/eg-fifths";
const juce::String lv2Amp = "http://lv2plug.in/plugins/eg-amp";
const juce::String lv2Params = "http://lv2plug.in/plugins/eg-params";

/** A description the way a scan finds it, or none when the plug-in is not installed. */
std::optional<juce::PluginDescription> findPlugin (Engine& engine, const juce::String& formatName,
                                                   const juce::String& fileOrIdentifier, const juce::String& name = {})
{
    return zarpo::testing::findInstalledPlugin (engine.getPluginManager().pluginFormatManager, formatName, fileOrIdentifier, name);
}

// The returned pointer shares ownership, so the plug-in outlives the local variable. It is null if
// the cache made something other than an ExternalPlugin.
ExternalPlugin::Ptr makeHosted (HeadlessEngine& h, const juce::PluginDescription& description)
{
    auto plugin = h.edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, description);
    return dynamic_cast<ExternalPlugin*> (plugin.get());
}

// Finds the wrapper's side of a parameter, while hostedParameterNamed finds the instance's side of
// the same one. Comparing the two shows whether a value has crossed over. Null means no parameter
// has that name.
AutomatableParameter* parameterNamed (Plugin& plugin, const juce::String& name)
{
    for (auto* p : plugin.getAutomatableParameters())
        if (p->paramName == name)
            return p;
    return nullptr;
}

// Call this only once the instance is loaded, because it is used without a check. The 100 is the
// longest name asked for.
juce::AudioProcessorParameter* hostedParameterNamed (ExternalPlugin& plugin, const juce::String& name)
{
    for (auto* p : plugin.getAudioPluginInstance()->getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

// Saves and loads the way a file would. The flush comes first because values held by live plug-ins
// have to be in the tree before it is written. Going through text drops whatever cannot be written
// down, which a copy of the tree would keep. Null if the text does not parse.
std::unique_ptr<Edit> reloadIntoNewEdit (HeadlessEngine& h)
{
    h.edit->flushState();
    auto xml = juce::parseXML (h.edit->state.toXmlString());
    if (xml == nullptr)
        return {};
    return Edit::createFromState (*h.engine, juce::ValueTree::fromXml (*xml), {});
}

/** A track of a 0.5 source into the hosted plug-in. */
AudioTrack& sourceInto (HeadlessEngine& h, ExternalPlugin::Ptr plugin)
{
    auto& t = h.track ({ TestSource::xmlTypeName }, "Amp");
    h.first<TestSource> (t)->setValues (0.5f, 0.5f);
    // The source is at index 0, so index 1 puts the plug-in right behind it. With a gain of one
    // half the track then gives 0.25.
    t.pluginList.insertPlugin (plugin, 1);
    return t;
}


/** Two tones and a decaying click, mono, deterministic. */
juce::AudioBuffer<float> testSignal (int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> signal (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The click adds 0.3 to the first 48 of every 4800 samples. The parts sum to 0.9 at most,
        // so the signal stays within full scale.
        const auto t = i / sampleRate;
        signal.setSample (0, i, (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)
                                         + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t)
                                         + ((i % 4800) < 48 ? 0.3 : 0.0)));
    }
    return signal;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // A JUCE file stream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // With 32 bits the WAV writer stores floats, which keeps integer rounding out of the
    // comparison. The writer owns the stream once it is made, and the file is complete when the
    // writer is destroyed on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                          (unsigned int) audio.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader owns the stream, and the true has it deleted if opening fails. An unreadable file
    // gives an empty buffer, which the caller notices by its length.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    juce::AudioBuffer<float> audio;
    if (reader != nullptr)
    {
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    }
    return audio;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so from inside a
// helper function the test would simply carry on.
#define SKIP_WITHOUT(description, package) \
    if (! (description).has_value()) \
        GTEST_SKIP() << "needs the Debian package " package;
} // namespace

TEST (ExternalPlugin, LadspaAmplifierAtHalfGainHalvesTheSignalAndKeepsItInANewEdit)
{
    HeadlessEngine h;
    const auto description = findPlugin (*h.engine, "LADSPA", ladspaAmp, "Stereo Amplifier");
    SKIP_WITHOUT (description, "ladspa-sdk")

    auto amp = makeHosted (h, *description);
    ASSERT_NE (amp, nullptr);
    ASSERT_NE (amp->getAudioPluginInstance(), nullptr) << amp->getLoadError();
    EXPECT_TRUE (amp->getLoadError().isEmpty());
    EXPECT_EQ (amp->getIdentifierString(), description->createIdentifierString());

    auto* gain = parameterNamed (*amp, "Gain");
    ASSERT_NE (gain, nullptr);
    // No notification is asked for, yet on the message thread the value has to be in the hosted
    // instance by the time this call returns.
    gain->setParameter (0.5f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (hostedParameterNamed (*amp, "Gain")->getValue(), 0.5f);

    sourceInto (h, amp);
    auto out = h.run (4);
    // 0.5 from the source times a gain of 0.5.
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.25f, 1e-6f);
    EXPECT_NEAR (out.getSample (1, out.getNumSamples() - 1), 0.25f, 1e-6f);

    // Flush, write, read into a new edit: the loaded instance has the gain and plays it.
    auto loaded = reloadIntoNewEdit (h);
    ASSERT_NE (loaded, nullptr);
    // Later runs render the new edit. The old track went with the old edit, so the track and the
    // plug-in are looked up again by name and type.
    h.edit = std::move (loaded);
    h.edit->getTransport().ensureContextAllocated();
    auto* track = h.edit->findAudioTrackNamed ("Amp").get();
    ASSERT_NE (track, nullptr);
    auto reloaded = track->pluginList.findFirstOfType<ExternalPlugin>();
    ASSERT_NE (reloaded, nullptr);
    ASSERT_NE (reloaded->getAudioPluginInstance(), nullptr);
    EXPECT_EQ (reloaded->getIdentifierString(), description->createIdentifierString());
    EXPECT_FLOAT_EQ (parameterNamed (*reloaded, "Gain")->getCurrentValue(), 0.5f);
    EXPECT_FLOAT_EQ (hostedParameterNamed (*reloaded, "Gain")->getValue(), 0.5f);
    h.first<TestSource> (*track)->setValues (0.5f, 0.5f);   // the test source keeps no state
    out = h.run (4);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.25f, 1e-6f);
}

TEST (ExternalPlugin, MonoPluginOutputFeedsBothSides)
{
    HeadlessEngine h;
    const auto description = findPlugin (*h.engine, "LADSPA", ladspaAmp, "Mono Amplifier");
    SKIP_WITHOUT (description, "ladspa-sdk")

    auto amp = makeHosted (h, *description);
    ASSERT_NE (amp->getAudioPluginInstance(), nullptr) << amp->getLoadError();
    parameterNamed (*amp, "Gain")->setParameter (0.5f, juce::dontSendNotification);
    auto& t = sourceInto (h, amp);
    // Only the left side carries a signal, so 0.25 * 0.5 = 0.125 on the right can come from
    // nowhere but the plug-in's single output.
    h.first<TestSource> (t)->setValues (0.25f, 0.0f);
    const auto out = h.run (4);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.125f, 1e-6f);
    EXPECT_NEAR (out.getSample (1, out.getNumSamples() - 1), 0.125f, 1e-6f);
}

TEST (ExternalPlugin, ParameterSetOffTheMessageThreadReachesTheInstanceThroughTheMessageLoop)
{
    HeadlessEngine h;
    const auto description = findPlugin (*h.engine, "LADSPA", ladspaAmp, "Stereo Amplifier");
    SKIP_WITHOUT (description, "ladspa-sdk")

    auto amp = makeHosted (h, *description);
    ASSERT_NE (amp->getAudioPluginInstance(), nullptr);
    auto* gain = parameterNamed (*amp, "Gain");
    auto* hosted = hostedParameterNamed (*amp, "Gain");

    // The thread is joined before the message loop gets a turn, so the instance must still have
    // its old value. The new one arrives once pumpUntil runs the loop.
    std::thread clock ([gain] { gain->setParameter (0.25f, juce::dontSendNotification); });
    clock.join();
    EXPECT_FLOAT_EQ (hosted->getValue(), 1.0f);   // posted, not applied on the clock thread
    zarpo::testing::pumpUntil ([&] { return hosted->getValue() == 0.25f; }, 30000);
    EXPECT_FLOAT_EQ (hosted->getValue(), 0.25f);

    // The instance changing its own value (its editor, a preset) reaches the wrapper.
    hosted->setValueNotifyingHost (0.75f);
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), 0.75f);
    // The wrapper, having taken the value over, must not send an older one back to the instance.
    EXPECT_FLOAT_EQ (hosted->getValue(), 0.75f);
}

TEST (ExternalPlugin, SuspendedInstanceIsBypassed)
{
    HeadlessEngine h;
    const auto description = findPlugin (*h.engine, "LADSPA", ladspaAmp, "Stereo Amplifier");
    SKIP_WITHOUT (description, "ladspa-sdk")

    auto amp = makeHosted (h, *description);
    ASSERT_NE (amp->getAudioPluginInstance(), nullptr);
    parameterNamed (*amp, "Gain")->setParameter (0.5f, juce::dontSendNotification);
    sourceInto (h, amp);
    h.run (2);

    // A suspended JUCE processor must not be asked to process. The track has to go on with the dry
    // 0.5 meanwhile, not with silence, and return to 0.25 once the suspension ends.
    amp->getAudioPluginInstance()->suspendProcessing (true);
    auto out = h.run (2);
    EXPECT_FLOAT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.5f);
    amp->getAudioPluginInstance()->suspendProcessing (false);
    out = h.run (2);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.25f, 1e-6f);
}

TEST (ExternalPlugin, RestoreAppliesTheSavedStateAndDamagedStateKeepsTheCurrentOne)
{
    HeadlessEngine h;
    const auto description = findPlugin (*h.engine, "LADSPA", ladspaAmp, "Stereo Amplifier");
    SKIP_WITHOUT (description, "ladspa-sdk")

    auto amp = makeHosted (h, *description);
    ASSERT_NE (amp->getAudioPluginInstance(), nullptr);
    auto* gain = parameterNamed (*amp, "Gain");
    gain->setParameter (0.3f, juce::dontSendNotification);
    // The flush brings the tree up to date with the 0.3, and the copy freezes it there, so the
    // later move to 0.9 cannot reach the saved scene.
    h.edit->flushPluginStateIfNeeded (*amp);
    const auto scene = amp->state.createCopy();

    gain->setParameter (0.9f, juce::dontSendNotification);
    amp->restorePluginStateFromValueTree (scene);
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), 0.3f);
    EXPECT_FLOAT_EQ (hostedParameterNamed (*amp, "Gain")->getValue(), 0.3f);
    // A restore that suspended the instance and left it that way would keep the right value but
    // bypass the plug-in from then on.
    EXPECT_FALSE (amp->getAudioPluginInstance()->isSuspended());

    // The log counts everything since the engine started, so only the difference is checked.
    const int warningsBefore = h.countLog (EngineLogLevel::warn);
    auto damaged = scene.createCopy();
    damaged.setProperty ("state", "%%% not base64 %%%", nullptr);
    amp->restorePluginStateFromValueTree (damaged);
    EXPECT_FLOAT_EQ (gain->getCurrentValue(), 0.3f);
    EXPECT_EQ (h.countLog (EngineLogLevel::warn), warningsBefore + 1);

    // New plug-ins made from damaged saved trees still load; a value list that does not fit is ignored.
    struct Case
    {
        const char* name;
        const char* stateText;
        const char* values;
        float expectedGain;
    };
    // The value list is a second source next to the state. It is used only if it fits the plug-in:
    // "0.3" is taken although the state is damaged, while two numbers, a word or a 7 outside the
    // range of 0 to 1 leave the gain at the plug-in's own 1.0.
    const Case cases[] = {
        { "damaged state, values kept", "%%%", "0.3", 0.3f },
        { "damaged state and values", "%%%", "0.3 0.4", 1.0f },
        { "values that are not numbers", "%%%", "abc", 1.0f },
        { "value out of range", "%%%", "7", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row starts from a new copy of the good scene, so nothing but the two replaced
        // properties can explain its result.
        auto tree = scene.createCopy();
        tree.setProperty ("state", c.stateText, nullptr);
        tree.setProperty ("parameterValues", c.values, nullptr);
        auto fromDamaged = h.edit->getPluginCache().createNewPlugin (tree, false);
        auto* external = dynamic_cast<ExternalPlugin*> (fromDamaged.get());
        ASSERT_NE (external, nullptr);
        ASSERT_NE (external->getAudioPluginInstance(), nullptr);
        EXPECT_FLOAT_EQ (parameterNamed (*external, "Gain")->getCurrentValue(), c.expectedGain);
    }
}

TEST (ExternalPlugin, Lv2ValueSetBeforeAnyBlockSurvivesASave)
{
    HeadlessEngine h;
    const auto description = findPlugin (*h.engine, "LV2", lv2Amp);
    SKIP_WITHOUT (description, "lv2-examples")

    auto amp = makeHosted (h, *description);
    ASSERT_NE (amp->getAudioPluginInstance(), nullptr);
    h.track ({}, "Amp").pluginList.insertPlugin (amp, 0);
    // An LV2 plug-in reads its control values when it is run, and no block is rendered in this
    // test. The save must therefore not depend on the plug-in having seen the value.
    parameterNamed (*amp, "Gain")->setParameter (0.5f, juce::dontSendNotification);

    auto loaded = reloadIntoNewEdit (h);
    ASSERT_NE (loaded, nullptr);
    auto reloaded = loaded->findAudioTrackNamed ("Amp")->pluginList.findFirstOfType<ExternalPlugin>();
    ASSERT_NE (reloaded, nullptr);
    EXPECT_FLOAT_EQ (parameterNamed (*reloaded, "Gain")->getCurrentValue(), 0.5f);
    EXPECT_FLOAT_EQ (hostedParameterNamed (*reloaded, "Gain")->getValue(), 0.5f);
}

namespace
{
/** eg-params hosted on a track of its own; the test is skipped when the plug-in is not installed. */
class HostedLv2Params : public ::testing::Test
{
protected:
    // After a skip or a failed assertion in SetUp, gtest does not run the test body, so tests on
    // this fixture may use the plug-in without checking it.
    void SetUp() override
    {
        const auto description = findPlugin (*h.engine, "LV2", lv2Params);
        SKIP_WITHOUT (description, "lv2-examples")
        params = makeHosted (h, *description);
        ASSERT_NE (params->getAudioPluginInstance(), nullptr) << params->getLoadError();
        h.track ({}, "Params").pluginList.insertPlugin (params, 0);
    }

    HeadlessEngine h;
    // Declared after the engine and so released before it, as members are destroyed in reverse
    // order.
    ExternalPlugin::Ptr params;
};
} // namespace

TEST_F (HostedLv2Params, MovingItsOwnParameterIsHeardOnTheMessageThreadOnly)
{
    // eg-params springs its "spring" parameter back towards zero itself, inside its process call.
    auto* spring = parameterNamed (*params, "spring");
    ASSERT_NE (spring, nullptr);

    struct Recorder : AutomatableParameter::Listener
    {
        void currentValueChanged (AutomatableParameter&) override
        {
            // Each call is counted, and those from any thread but the message thread a second
            // time, so the test can ask both how often and from where the listener was told.
            ++calls;
            offMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
        }
        int calls = 0, offMessageThread = 0;
    } heard;
    spring->addListener (&heard);
    spring->setParameter (1.0f, juce::sendNotification);
    h.settle();   // the first counted block hands the plug-in the value (it logs that it took it)

    // The framework's host queues every event the plug-in sends for its editor and empties that
    // queue from a 60 Hz message-thread timer, as a running program does. Between batches the
    // message loop runs until a timer of the same rate has ticked twice, so that queue has been
    // emptied and only the engine's own work is counted.
    struct Ticks : juce::Timer
    {
        void timerCallback() override { ++count; }
        int count = 0;
    } ticks;
    ticks.startTimerHz (60);
    auto letTheMessageThreadRun = [&] (int callsWanted)
    {
        // One tick could come just before the host's own timer fires. Between two ticks there is a
        // full period, in which a timer of the same rate gets its turn.
        const int target = ticks.count + 2;
        // 4000 turns of 5 ms end the wait after about 20 seconds, so a listener that is never
        // called makes the expectations fail and does not hang the test.
        for (int turn = 0; turn < 4000 && (ticks.count < target || heard.calls < callsWanted); ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };
    letTheMessageThreadRun (0);
    // Taken after the loop has run, so calls caused by setParameter and the settling blocks are
    // not mixed into the counts below.
    const int heardBefore = heard.calls;
    const float before = spring->getCurrentValue();

    zarpo::testing::AllocationCounts counted;
    for (int batch = 0; batch < 10; ++batch)
    {
        // The test thread waits in join while the blocks are rendered, so the message loop stands
        // still and any call the listener gets in that time must come from the audio thread.
        std::thread audio ([&]
        {
            // The buffers are made before the counter, so their own memory is not counted.
            juce::AudioBuffer<float> block (2, h.blockSize);
            juce::MidiBuffer midi;
            zarpo::testing::ScopedAllocationCount count;
            for (int b = 0; b < 20; ++b)
                h.host().processBlock (block, midi);
            const auto c = count.get();
            // This needs no lock: the threads run one at a time, and the test thread reads the
            // totals only after the last join.
            counted.allocations += c.allocations, counted.frees += c.frees, counted.writes += c.writes;
        });
        audio.join();
        // However often the 20 blocks move the parameter, the listener hears of it once per batch
        // and only when the loop runs. In batch 3 the count is 3 above the start here and 4 above
        // it after the loop.
        EXPECT_EQ (heard.calls, heardBefore + batch) << "the audio thread told nobody itself";
        letTheMessageThreadRun (heardBefore + batch + 1);
        EXPECT_EQ (heard.calls, heardBefore + batch + 1) << "the timer told the listener once";
    }
    EXPECT_LT (spring->getCurrentValue(), before) << "the plug-in moved its parameter";
    EXPECT_EQ (counted.total(), 0);
    EXPECT_EQ (counted.writes, 0) << "a posted message wakes the message thread with a write";
    EXPECT_EQ (heard.offMessageThread, 0);
    // The recorder is a local object, so it has to leave the plug-in's listener list before it is
    // destroyed.
    spring->removeListener (&heard);
}

namespace
{
/** Whether the message loop runs while the audio thread renders. */
struct MessageThreadCase
{
    const char* name;
    bool messageLoopRuns;
};

// Adds the parameter to the fixture, so the same test body runs once for each state of the message
// loop with the same set-up.
class HostedLv2ParamsTalking : public HostedLv2Params, public ::testing::WithParamInterface<MessageThreadCase>
{
};
} // namespace

TEST_P (HostedLv2ParamsTalking, EveryBlockAllocatesNothingOnTheAudioThreadWhateverTheMessageThreadDoes)
{
    // eg-params answers with an event in every block while its "spring" is away from zero. The
    // framework's host hands those events to the message thread, so a message thread that does not
    // run for a while (a long load, a busy editor) must not make the audio thread allocate.
    h.settle();
    ASSERT_FALSE (params->getAutomatableParameters().isEmpty());
    // This moves "spring" away from zero, which is what makes the plug-in answer in each block.
    for (auto* p : params->getAutomatableParameters())
        p->setParameter (0.7f, juce::sendNotification);

    std::atomic<bool> done { false };
    zarpo::testing::AllocationCounts counted;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, h.blockSize);
        juce::MidiBuffer midi;
        {
            // The inner scope limits the count to the 400 blocks; making the buffers and setting
            // the flag stay outside it.
            zarpo::testing::ScopedAllocationCount count;
            for (int b = 0; b < 400; ++b)
                h.host().processBlock (block, midi);
            counted = count.get();
        }
        done = true;
    });
    // When this is skipped the test thread goes straight into join, and the message loop stands
    // still for all 400 blocks.
    if (GetParam().messageLoopRuns)
        zarpo::testing::pumpUntil ([&] { return done.load(); }, 60000);
    audio.join();
    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    // A plug-in that sent nothing would pass the counts above without testing anything. In the
    // stalled case the wrapper's value has to have changed without any help from the message loop.
    EXPECT_LT (parameterNamed (*params, "spring")->getCurrentValue(), 0.7f) << "the plug-in talked";
}

INSTANTIATE_TEST_SUITE_P (MessageThread, HostedLv2ParamsTalking,
                          ::testing::Values (MessageThreadCase { "Stalled", false }, MessageThreadCase { "Running", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (HostedLv2Params, ComesOutOfItsLoadWithItsOwnValues)
{
    // Loading an LV2 plug-in renders a throwaway instance of it with its parameters moved; the
    // instance the user gets keeps its own values.
    h.run (4);
    ASSERT_FALSE (params->getAutomatableParameters().isEmpty());
    // Both sides are compared with the default: the instance may have been left moved, or the
    // wrapper may have copied a value from the throwaway one.
    for (auto* hosted : params->getAudioPluginInstance()->getParameters())
    {
        SCOPED_TRACE (hosted->getName (100).toStdString());
        EXPECT_FLOAT_EQ (hosted->getValue(), hosted->getDefaultValue());
        EXPECT_FLOAT_EQ (parameterNamed (*params, hosted->getName (100))->getCurrentValue(), hosted->getDefaultValue());
    }
}

TEST (ExternalPlugin, Lv2MidiEffectAheadOfARecorderTurnsANoteIntoItAndItsFifth)
{
    HeadlessEngine h;
    const auto description = findPlugin (*h.engine, "LV2", lv2Fifths);
    SKIP_WITHOUT (description, "lv2-examples")

    auto fifths = makeHosted (h, *description);
    ASSERT_NE (fifths->getAudioPluginInstance(), nullptr) << fifths->getLoadError();
    EXPECT_TRUE (fifths->isMidiEffect());
    EXPECT_FALSE (fifths->isSynth());

    auto& t = h.track ({ TestMidi::xmlTypeName }, "Synth");
    // Index 0 puts the plug-in ahead of the recorder, which then sees what the plug-in sends and
    // not what came in.
    t.pluginList.insertPlugin (fifths, 0);
    auto* recorder = h.first<TestMidi> (t);
    h.run (2);
    // Whatever was sent during the first two blocks is dropped, so only the injected note is
    // judged.
    recorder->clearEvents();

    t.injectLiveMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    h.run (1);
    std::vector<int> notes;
    for (int i = 0; i < recorder->getNumEvents(); ++i)
    {
        const auto& e = recorder->getEvent (i);
        // The mask ignores the channel. A note-on with velocity 0 means note-off in MIDI, so it is
        // not counted as a note.
        if ((e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] > 0)
            notes.push_back (e.bytes[1]);
    }
    // Both notes may fall on the same sample, so their order is not part of the test. A fifth is 7
    // semitones: 60 + 7 = 67.
    std::sort (notes.begin(), notes.end());
    EXPECT_EQ (notes, (std::vector<int> { 60, 67 }));
}

TEST (ExternalPlugin, HostedLv2EffectMatchesTheSamePluginRunByLv2apply)
{
    HeadlessEngine h;
    const auto description = findPlugin (*h.engine, "LV2", lv2Amp);
    SKIP_WITHOUT (description, "lv2-examples")
    if (! juce::File ("/usr/bin/lv2apply").existsAsFile())
        GTEST_SKIP() << "needs the Debian package lilv-utils";

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto input = testSignal (24000, rate);
    const auto folder = h.engine->getTemporaryFileManager().getTempDirectory();
    const auto inFile = folder.getChildFile ("in.wav"), outFile = folder.getChildFile ("out.wav");
    ASSERT_TRUE (writeFloatWav (inFile, input, rate));

    juce::ChildProcess lv2apply;
    // The reference is rendered in another process by another host, so an error in this engine's
    // hosting cannot cancel itself out. The gain is given here in dB, by the plug-in's own name
    // for the control.
    ASSERT_TRUE (lv2apply.start (juce::StringArray { "/usr/bin/lv2apply", "-i", inFile.getFullPathName(), "-o",
                                                    outFile.getFullPathName(), "-c", "gain", "-6", lv2Amp }));
    // The output is read to its end before waiting for the exit, because a child blocked on a full
    // pipe would never finish.
    const auto processOutput = lv2apply.readAllProcessOutput();
    ASSERT_TRUE (lv2apply.waitForProcessToFinish (60000));
    ASSERT_EQ (lv2apply.getExitCode(), 0u) << processOutput;
    const auto expected = readWav (outFile);
    ASSERT_EQ (expected.getNumSamples(), input.getNumSamples());

    auto amp = makeHosted (h, *description);
    ASSERT_NE (amp->getAudioPluginInstance(), nullptr) << amp->getLoadError();
    auto* gain = parameterNamed (*amp, "Gain");
    ASSERT_NE (gain, nullptr);
    // Wrapper values run from 0 to 1 over the plug-in's range, so -6 dB is 84 / 114 = 0.737.
    gain->setParameter ((-6.0f + 90.0f) / 114.0f, juce::dontSendNotification);   // -90..24 dB
    // The plug-in sits on no track here, so the test has to do the engine's part: initialise it,
    // feed it the blocks in order and deinitialise it.
    amp->initialiseIfNeeded ({ rate, block, true });

    juce::AudioBuffer<float> processed (2, input.getNumSamples());
    processed.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    processed.copyFrom (1, 0, input, 0, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        // 24000 samples are 46 blocks of 512 and a last one of 448.
        const int n = std::min (block, input.getNumSamples() - start);
        amp->applyToBuffer ({ &processed, start, n, &midi, start / rate, true, true });
    }
    amp->deinitialiseIfNeeded();

    float worst = 0.0f;
    // Both sides were given the same mono input, so each is compared with the reference's first
    // channel.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (processed.getSample (ch, i) - expected.getSample (0, i)));
    EXPECT_LT (worst, 1e-5f);
    // The input peaks at about 0.86 and -6 dB is a factor of about 0.5, so the reference should
    // peak near 0.43, between the two bounds.
    EXPECT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.3f);   // the gain did apply, and not to zero
    EXPECT_LT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.6f);
}

TEST (ExternalPlugin, MissingBinaryGivesNoInstanceALoadErrorAndUnchangedAudio)
{
    HeadlessEngine h;
    juce::PluginDescription description;
    description.name = "Gone Amp";
    description.pluginFormatName = "LADSPA";
    description.fileOrIdentifier = "/nonexistent/gone_amp.so";
    description.numInputChannels = description.numOutputChannels = 2;

    auto gone = makeHosted (h, description);
    // The wrapper is made even without a binary, since it has to carry the description and the
    // saved state until the next save.
    ASSERT_NE (gone, nullptr);
    EXPECT_EQ (gone->getAudioPluginInstance(), nullptr);
    EXPECT_TRUE (gone->getLoadError().isNotEmpty());
    EXPECT_GE (h.countLog (EngineLogLevel::warn), 1);
    EXPECT_TRUE (gone->getAutomatableParameters().isEmpty());
    EXPECT_EQ (gone->createEditor(), nullptr);

    // Stands for a state saved while the plug-in was still installed. With no instance to take it,
    // the text just has to survive.
    gone->state.setProperty ("state", "c2F2ZWQ=", nullptr);
    sourceInto (h, gone);
    const auto out = h.run (4);
    EXPECT_FLOAT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, out.getNumSamples() - 1), 0.5f);

    // Saving it back loses nothing.
    auto loaded = reloadIntoNewEdit (h);
    ASSERT_NE (loaded, nullptr);
    auto reloaded = loaded->findAudioTrackNamed ("Amp")->pluginList.findFirstOfType<ExternalPlugin>();
    ASSERT_NE (reloaded, nullptr);
    EXPECT_EQ (reloaded->getPluginDescription().fileOrIdentifier, description.fileOrIdentifier);
    EXPECT_EQ (reloaded->getIdentifierString(), gone->getIdentifierString());
    // A flush that wrote an empty state for a missing instance would wipe the settings as soon as
    // the edit was saved without the plug-in.
    EXPECT_EQ (reloaded->state.getProperty ("state").toString(), "c2F2ZWQ=");
}

TEST (ExternalPlugin, DamagedDescriptionLoadsNothingAndPassesAudio)
{
    HeadlessEngine h;
    struct Case
    {
        const char* name;
        juce::ValueTree description;
    };
    // The description can be absent, present without content, or hold something that is not a
    // plug-in. All three must end in a load error and not in a failed creation.
    const Case cases[] = {
        { "no description", {} },
        { "empty description", juce::ValueTree ("DESCRIPTION") },
        { "description of another kind", juce::ValueTree ("DESCRIPTION", {}, { juce::ValueTree ("NOTAPLUGIN") }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("PLUGIN");
        tree.setProperty ("type", ExternalPlugin::xmlTypeName, nullptr);
        // A default ValueTree is not valid, which marks the row where no child is added at all.
        if (c.description.isValid())
            tree.appendChild (c.description.createCopy(), nullptr);
        auto plugin = h.edit->getPluginCache().createNewPlugin (tree, false);
        auto* external = dynamic_cast<ExternalPlugin*> (plugin.get());
        ASSERT_NE (external, nullptr);
        EXPECT_EQ (external->getAudioPluginInstance(), nullptr);
        EXPECT_TRUE (external->getLoadError().isNotEmpty());
        // Without a description there is no name to show, so a fixed one takes its place.
        EXPECT_EQ (external->getName(), "Missing plug-in");
    }
}

TEST (ExternalPlugin, HostedBlocksAllocateNothingOnTheAudioThread)
{
    HeadlessEngine h;
    const auto description = findPlugin (*h.engine, "LADSPA", ladspaAmp, "Stereo Amplifier");
    SKIP_WITHOUT (description, "ladspa-sdk")

    auto amp = makeHosted (h, *description);
    ASSERT_NE (amp->getAudioPluginInstance(), nullptr);
    sourceInto (h, amp);
    // These blocks take care of any work done only when playback starts, so the count below is
    // that of steady rendering.
    h.run (4);

    juce::AudioBuffer<float> block (2, h.blockSize);
    juce::MidiBuffer midi;
    zarpo::testing::ScopedAllocationCount count;
    for (int b = 0; b < 64; ++b)
        h.host().processBlock (block, midi);
    EXPECT_EQ (count.get().total(), 0);
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
namespace
{
/** A plug-in that halves its input, from a format that must load with the message thread free. */
class HalfGainInstance : public juce::AudioPluginInstance
{
public:
    HalfGainInstance()
        : juce::AudioPluginInstance (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                      .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Half"; }
    const juce::String getName() const override { return "Half"; }
    void prepareToPlay (double, int) override
    {
        ++prepared;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++preparedOffMessageThread;
    }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override { audio.applyGain (0.5f); }

    // The format hands its instances straight to the engine, so the counts are static for a test
    // to reach them. They are shared by all instances and tests, so read them as a difference or
    // set them to zero first. They are atomic because prepareToPlay may be called on another
    // thread.
    static inline std::atomic<int> prepared { 0 }, preparedOffMessageThread { 0 };
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

class DeferredFormat : public zarpo::testing::TestPluginFormat
{
public:
    // One flag selects both the name and the way of loading, so a description chooses the
    // behaviour by naming "Deferred" or "Direct".
    explicit DeferredFormat (bool loadsInTheBackground = true) : background (loadsInTheBackground) {}
    juce::String getName() const override { return background ? "Deferred" : "Direct"; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return background; }

    const bool background;
    // Counts requests, so a test can tell that an instance was made even if no plug-in is left to
    // receive it.
    int created = 0;

private:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        ++created;
        callback (std::make_unique<HalfGainInstance>(), {});
    }
};

juce::PluginDescription deferredHalf()
{
    juce::PluginDescription d;
    d.name = "Half";
    d.pluginFormatName = "Deferred";
    d.fileOrIdentifier = "deferred:half";
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}
} // namespace

TEST (ExternalPlugin, FormatThatLoadsInTheBackgroundPassesAudioUntilItsInstanceArrives)
{
    HeadlessEngine h;
    // The manager owns the format once it is added. The pointer is kept for reading its count and
    // stays good as long as the engine does.
    auto* format = new DeferredFormat();
    h.engine->getPluginManager().pluginFormatManager.addFormat (format);

    auto half = makeHosted (h, deferredHalf());
    ASSERT_NE (half, nullptr);
    // The message loop has not run yet, so the load is still waiting. No instance and no error
    // together mean "not yet", unlike a missing binary, which gives an error.
    EXPECT_TRUE (half->isInitialisingAsync());
    EXPECT_EQ (half->getAudioPluginInstance(), nullptr);
    EXPECT_TRUE (half->getLoadError().isEmpty());

    sourceInto (h, half);
    auto out = h.run (2);
    EXPECT_FLOAT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.5f);   // initialised, still loading

    // The first run initialised the wrapper while it was still empty. Whoever delivers the
    // instance must therefore prepare it, as the test does not initialise the plug-in again.
    zarpo::testing::pumpUntil ([&] { return ! half->isInitialisingAsync(); }, 30000);
    ASSERT_FALSE (half->isInitialisingAsync());
    ASSERT_NE (half->getAudioPluginInstance(), nullptr);
    out = h.run (2);
    EXPECT_FLOAT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.25f);   // prepared on arrival

    // A plug-in deleted before its instance arrives: the late instance is dropped quietly.
    const int createdBefore = format->created;
    {
        auto doomed = makeHosted (h, deferredHalf());
        EXPECT_TRUE (doomed->isInitialisingAsync());
    }
    // Leaving the scope gave up the test's reference and the purge makes the cache give up its
    // own, so the plug-in goes while its load is still pending.
    h.edit->getPluginCache().purgeUnused (true);
    zarpo::testing::pumpUntil ([&] { return format->created != createdBefore; }, 30000);
    // The format was still asked for the instance, so its callback did run with no plug-in left to
    // take the result.
    EXPECT_EQ (format->created, createdBefore + 1);
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
TEST (ExternalPlugin, ExportThreadPreparesTheInstanceOnTheMessageThread)
{
    HeadlessEngine h;
    // False selects direct loading, so the instance is there at once and only the threading of the
    // preparation is tested.
    h.engine->getPluginManager().pluginFormatManager.addFormat (new DeferredFormat (false));
    auto description = deferredHalf();
    description.pluginFormatName = "Direct";
    auto half = makeHosted (h, description);
    ASSERT_NE (half->getAudioPluginInstance(), nullptr);
    EXPECT_FALSE (half->isInitialisingAsync());

    const int preparedBefore = HalfGainInstance::prepared.load();
    HalfGainInstance::preparedOffMessageThread = 0;
    std::atomic<bool> done { false };
    std::thread exporter ([&]
    {
        // Called off the message thread, this has to get prepareToPlay run over there and can
        // finish only once the message loop has turned.
        half->initialiseIfNeeded ({ 48000.0, 512, true });
        half->reset();
        half->deinitialiseIfNeeded();
        done = true;
    });
    // The loop must run before the join: joining at once would leave the exporter waiting for the
    // message thread while the message thread waits for the exporter.
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    exporter.join();
    // Exactly one more than before: neither the reset nor the deinitialise may prepare the
    // instance again.
    EXPECT_EQ (HalfGainInstance::prepared.load(), preparedBefore + 1);
    EXPECT_EQ (HalfGainInstance::preparedOffMessageThread.load(), 0);
}
} // namespace zarpo::engine::testing
