/*
 * Drives the plug-in processor the way a host does: parameters, bus layouts, rendering, tempo and
 * transport, macros, MIDI in both directions and saved state. Most steps follow one path: build
 * the engine bundle, render a block, then call timerCallback, which carries what the block saw
 * over to the project. Tempo, play state and incoming MIDI therefore reach the project at the tick
 * and not during the block. Calls made from another thread leave work for the message thread, so
 * those tests run deliverPosted before they look at the project.
 */
#include "plugin/PluginProcessor.h"

#include "composition/AudioInputNode.h"
#include "composition/MidiInputNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "composition/transformers/TransposeTransformer.h"
#include "core/HostState.h"
#include "core/MidiCCBindingManager.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/MessageLoop.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace zarpo
{
namespace
{
using testing::TempHome;

// At 48 kHz and 120 BPM a beat lasts 24000 samples, so a block of 512 covers about 0.021 beats.
// The expected sample positions further down depend on both constants.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A host play head that stands or plays at a tempo. */
struct FakePlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;
    bool playing = false;

    // Time and beat stay at 0 even while playing is true, so a test changes tempo and play state
    // without moving the position.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setTimeInSeconds (0.0);
        info.setPpqPosition (0.0);
        return info;
    }
};

/** What the processor tells its host about parameters. */
struct HostListener : juce::AudioProcessorListener
{
    // Pairs of parameter index and normalised value, in the order the processor sent them.
    std::vector<std::pair<int, float>> changes;
    int gesturesBegun = 0, gesturesEnded = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.emplace_back (index, value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gesturesBegun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gesturesEnded; }
};

/** Runs the message loop until everything posted before this call has been delivered. */
void deliverPosted()
{
    // Messages are delivered in the order they were posted, so once this callback has run, the
    // earlier ones have run too.
    bool reached = false;
    juce::MessageManager::callAsync ([&] { reached = true; });
    ASSERT_TRUE (testing::pumpUntil ([&] { return reached; }));
}

// Saves on the calling thread. Tests that need a save from a host thread call getStateInformation
// there themselves, because that path answers from a cache.
juce::MemoryBlock stateOf (ZarpoAudioProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return bytes;
}

juce::ValueTree treeOf (const juce::MemoryBlock& bytes)
{
    return hoststate::decode (bytes.getData(), bytes.getSize());
}

// Writes the bare tree without the frame that getStateInformation puts in front, so a state
// restored through this helper takes the path for unframed states.
void restore (ZarpoAudioProcessor& processor, const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    tree.writeToStream (stream);
    // The stream grows its block in larger steps than it writes. flush trims the block to the
    // written length; without it getSize would count unused bytes at the end.
    stream.flush();
    processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
}

class PluginProcessorTest : public ::testing::Test
{
protected:
    PluginProcessorTest()
    {
        processor = std::make_unique<ZarpoAudioProcessor>();
    }

    ~PluginProcessorTest() override
    {
        processor.reset();
    }

    // Call this on the message thread. The processor owns the project, and later restores load
    // into this same object, so tests keep the reference across them.
    ZarpoProject& createBundle()
    {
        processor->ensureEngineCreatedOnMessageThread();
        return *processor->getProject();
    }

    ZarpoProject& prepared()
    {
        auto& project = createBundle();
        processor->prepareToPlay (sampleRate, blockSize);
        return project;
    }

    // midi goes both ways: it carries the host's events in and holds what the processor sends when
    // the call returns. fill puts a constant on all input samples, so that silence in lastAudio
    // means the processor cleared the buffer.
    void render (juce::MidiBuffer& midi, float fill = 0.0f)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), fill, blockSize);
        processor->processBlock (audio, midi);
        lastAudio = audio;
    }

    void render()
    {
        juce::MidiBuffer midi;
        render (midi);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor->getParameterState().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Needs an existing bundle. The project takes ownership of the node and the returned pointer
    // only borrows it. A filter of 0 lets each channel through, while a number such as 5 lets
    // through that channel alone.
    MidiInputNode* addMidiInput (int channelFilter)
    {
        auto input = std::make_unique<MidiInputNode>();
        input->name = "Keys " + juce::String (channelFilter);
        input->midiChannel = channelFilter;
        return static_cast<MidiInputNode*> (processor->getProject()->addNode (std::move (input)));
    }

    // Declared before processor, so it is set up first and torn down last, and the processor's
    // whole life falls within it.
    TempHome home;
    std::unique_ptr<ZarpoAudioProcessor> processor;
    juce::AudioBuffer<float> lastAudio;
};

// Compares with exactly 0, so even the faintest remainder of a signal counts as sound.
bool isSilent (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        if (audio.getMagnitude (c, 0, audio.getNumSamples()) != 0.0f)
            return false;
    return true;
}
} // namespace

//==============================================================================
// What the host sees

TEST_F (PluginProcessorTest, PresentsTenParametersStereoBusesAndOneProgram)
{
    // The order is checked too: entry i is compared with the parameter at index i. This puts
    // macro1 at index 2, which indexOfMacro relies on.
    struct Case { const char* id; const char* name; float min, max, defaultValue; };
    const Case cases[] = {
        { "masterVolume", "Master Volume", -60.0f, 6.0f, 0.0f },
        { "hostSync", "Host Sync", 0.0f, 1.0f, 1.0f },
        { "macro1", "Macro 1", 0.0f, 1.0f, 0.0f }, { "macro2", "Macro 2", 0.0f, 1.0f, 0.0f },
        { "macro3", "Macro 3", 0.0f, 1.0f, 0.0f }, { "macro4", "Macro 4", 0.0f, 1.0f, 0.0f },
        { "macro5", "Macro 5", 0.0f, 1.0f, 0.0f }, { "macro6", "Macro 6", 0.0f, 1.0f, 0.0f },
        { "macro7", "Macro 7", 0.0f, 1.0f, 0.0f }, { "macro8", "Macro 8", 0.0f, 1.0f, 0.0f },
    };
    const auto& parameters = processor->getParameters();
    // Stops the test when the counts differ, because the loop below uses the parameter index to
    // read from cases.
    ASSERT_EQ (parameters.size(), (int) std::size (cases));
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), c.id);
        EXPECT_EQ (p->getName (64), c.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, c.min);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, c.max);
        // The default is held as a normalised value, so it is converted to the parameter's own
        // unit before it is compared with, say, 0 dB.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), c.defaultValue);
    }
    EXPECT_FLOAT_EQ (parameter ("masterVolume").getNormalisableRange().interval, 0.1f);
    EXPECT_FLOAT_EQ (parameter ("macro1").getNormalisableRange().interval, 0.001f);

    EXPECT_EQ (processor->getName(), "Zarpo");
    EXPECT_TRUE (processor->acceptsMidi() && processor->producesMidi() && processor->hasEditor());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");
    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor->getMainBusNumOutputChannels(), 2);

    // Nothing of the engine exists before the host asks for it.
    EXPECT_EQ (processor->getProject(), nullptr);
    EXPECT_FALSE (processor->isTimerRunning());
}

TEST_F (PluginProcessorTest, RefusesEveryLayoutButStereoInAndOut)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* name; Set in, out; bool supported; };
    const Case cases[] = {
        { "stereo in and out", Set::stereo(), Set::stereo(), true },
        { "mono out", Set::mono(), Set::mono(), false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "no input bus", Set::disabled(), Set::stereo(), false },
        { "surround out", Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.supported);
    }
}

//==============================================================================
// Rendering

TEST_F (PluginProcessorTest, IsSilentAndForwardsNoMidiBeforePrepareAndAfterRelease)
{
    // Each input sample is 0.5 and a note sits at the start, so a processor that passed its
    // buffers through unchanged would fail both checks.
    const auto blockWithNote = [&]
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        render (midi, 0.5f);
        EXPECT_TRUE (isSilent (lastAudio));
        EXPECT_TRUE (midi.isEmpty());
    };

    blockWithNote();          // no bundle
    createBundle();
    auto* keys = addMidiInput (0);
    blockWithNote();          // a bundle, never prepared
    processor->prepareToPlay (sampleRate, blockSize);
    EXPECT_TRUE (processor->isPrepared());
    EXPECT_EQ (processor->getLatencySamples(), blockSize + 143);   // the block and the look-ahead
    processor->releaseResources();
    blockWithNote();          // released
    // A note kept from one of the silent blocks would reach the node at this tick and raise its
    // counter.
    processor->timerCallback();
    EXPECT_EQ (keys->getActivityCounter(), 0);
}

TEST_F (PluginProcessorTest, APrepareOffTheMessageThreadWaitsForTheMessageThread)
{
    // The join returns although no message is delivered meanwhile, so prepareToPlay must not wait
    // for the message thread: a wait would hang here. The latency is known at once, while building
    // the bundle is left for later.
    std::thread host ([&] { processor->prepareToPlay (sampleRate, 256); });
    host.join();

    // The message thread has not run: no bundle, nothing rendered.
    EXPECT_EQ (processor->getProject(), nullptr);
    EXPECT_FALSE (processor->isPrepared());
    EXPECT_EQ (processor->getLatencySamples(), 256 + 143);   // a fresh chain's look-ahead runs
    render();
    EXPECT_TRUE (isSilent (lastAudio));

    // Now the bundle is built and prepared with the values the host thread passed in, a block of
    // 256 rather than blockSize.
    deliverPosted();
    ASSERT_NE (processor->getEngineBundle(), nullptr);
    EXPECT_TRUE (processor->isPrepared());
    EXPECT_EQ (processor->getEngineBundle()->hostedDevice.getSampleRate(), sampleRate);
    EXPECT_EQ (processor->getEngineBundle()->hostedDevice.getBlockSize(), 256);
    EXPECT_TRUE (processor->isTimerRunning());
}

TEST_F (PluginProcessorTest, AFreshEffectPassesItsTracksAudioThroughTheMixer)
{
    // Set before prepared builds the bundle. The project then starts with an audio input node
    // already wired to a mixer, which the loop below looks up.
    processor->setEffectVariant (true);
    auto& project = prepared();

    AudioInputNode* input = nullptr;
    MixerNode* mixer = nullptr;
    for (const auto& node : project.getNodes())
    {
        if (auto* a = dynamic_cast<AudioInputNode*> (node.get()))
            input = a;
        if (auto* m = dynamic_cast<MixerNode*> (node.get()))
            mixer = m;
    }
    ASSERT_NE (input, nullptr);
    ASSERT_NE (mixer, nullptr);
    ASSERT_EQ (input->getOutputs().size(), 1u);
    EXPECT_EQ (input->getOutputs()[0].targetId, mixer->id);
    EXPECT_EQ (input->getOutputs()[0].targetPort, 0);

    // A sine in; after one block of latency the same sine out.
    std::vector<float> sent, received;
    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            // The phase follows sent.size(), which counts on across blocks, so the sine has no
            // jump at a block border.
            const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) sent.size() / sampleRate);
            sent.push_back (v);
            audio.setSample (0, i, v);
            audio.setSample (1, i, v);
        }
        juce::MidiBuffer midi;
        processor->processBlock (audio, midi);
        for (int i = 0; i < blockSize; ++i)
            received.push_back (audio.getSample (0, i));
    }
    // The first four blocks are left out because of latency and start-up. The other four hold 2048
    // samples; a sine of amplitude 0.5 has a mean square of 0.125, so at unity gain the sum is
    // about 256, far above the limit of 1.
    double energy = 0.0;
    for (size_t i = (size_t) (4 * blockSize); i < received.size(); ++i)
        energy += received[i] * received[i];
    EXPECT_GT (energy, 1.0) << "the effect passes no audio";
}

TEST_F (PluginProcessorTest, AStateRestoredWhileAnotherThreadRendersIsClean)
{
    processor->setEffectVariant (true);
    auto& project = prepared();
    project.setTempo (100.0);
    // Each round restores these same bytes, so the tempo ends at 100 whichever restore is applied
    // last.
    const auto state = stateOf (*processor);

    std::atomic<bool> done { false };
    // This thread renders and saves without a pause while the message thread restores, prepares
    // and ticks, so the calls overlap. done is atomic because both threads use it.
    std::thread host ([&]
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            audio.clear();
            midi.clear();
            processor->processBlock (audio, midi);
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
        }
    });
    for (int round = 0; round < 3; ++round)
    {
        processor->setStateInformation (state.getData(), (int) state.getSize());
        processor->prepareToPlay (sampleRate, blockSize);
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        processor->timerCallback();
        deliverPosted();
    }
    // Has to come before the join, since the host thread's loop ends on nothing else.
    done.store (true);
    host.join();
    EXPECT_TRUE (processor->isPrepared());
    EXPECT_DOUBLE_EQ (project.getTempo(), 100.0);
}

//==============================================================================
// Host tempo and transport

TEST_F (PluginProcessorTest, FollowsTheHostsTempoBeyondAHundredthOfABeatPerMinute)
{
    struct Case { double hostBpm, expected; };
    // The host's tempo is taken over when it is more than 0.01 BPM away from the project's:
    // 119.995 is 0.005 away and leaves 120, while 119.98 is 0.02 away and is adopted. A tempo of 0
    // is ignored.
    const Case cases[] = { { 119.995, 120.0 }, { 119.98, 119.98 }, { 0.0, 120.0 } };
    FakePlayHead playHead;
    processor->setPlayHead (&playHead);
    auto& project = prepared();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostBpm);
        // The host's tempo is compared with the project's current one, so each case has to start
        // from 120 again and not from the result of the case before.
        project.setTempo (120.0);
        playHead.bpm = c.hostBpm;
        render();
        processor->timerCallback();
        EXPECT_NEAR (project.getTempo(), c.expected, 1.0e-9);
    }
    // playHead is a local and the processor outlives it, so the pointer is cleared before the test
    // returns.
    processor->setPlayHead (nullptr);
}

TEST_F (PluginProcessorTest, AProjectStartedWhileTheHostStandsStopsAtTheNextTick)
{
    FakePlayHead playHead;
    processor->setPlayHead (&playHead);
    auto& project = prepared();
    render();
    // The block has already noted that the host stands still. The tick compares that with what the
    // project is doing now, so a project started by hand is stopped although the host's own state
    // never changed.
    project.play();
    ASSERT_TRUE (project.isPlaying());
    processor->timerCallback();
    EXPECT_FALSE (project.isPlaying());

    playHead.playing = true;
    render();
    processor->timerCallback();
    EXPECT_TRUE (project.isPlaying());
    project.stop();   // and back at the next tick, level by level
    processor->timerCallback();
    EXPECT_TRUE (project.isPlaying());
    playHead.playing = false;
    render();
    processor->timerCallback();
    EXPECT_FALSE (project.isPlaying());
    processor->setPlayHead (nullptr);
}

TEST_F (PluginProcessorTest, HostSyncComesFromTheStateAndOffKeepsTheProjectsOwnTransport)
{
    struct Case { const char* name; juce::var attribute; bool expected; };
    // An empty var stands for an attribute that is absent from the state, and its absence means
    // host sync is on.
    const Case cases[] = { { "missing", juce::var(), true }, { "false", false, false }, { "true", true, true } };
    auto& project = prepared();
    FakePlayHead playHead;
    playHead.bpm = 90.0;
    processor->setPlayHead (&playHead);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = treeOf (stateOf (*processor));
        // The saved parameters include a hostSync value of their own. Without them the attribute
        // is the one source left for the setting.
        tree.removeChild (tree.getChildWithName ("APVTS"), nullptr);
        if (c.attribute.isVoid())
            tree.removeProperty ("hostSyncEnabled", nullptr);
        else
            tree.setProperty ("hostSyncEnabled", c.attribute, nullptr);
        tree.setProperty ("tempo", 128.0, nullptr);
        restore (*processor, tree);
        EXPECT_EQ (processor->isHostSyncEnabled(), c.expected);

        // The host stands still at 90 BPM. With sync on, the tick takes over 90 and stops the
        // project; with sync off, the project keeps the 128 from the state and plays on.
        project.play();
        render();
        processor->timerCallback();
        EXPECT_DOUBLE_EQ (project.getTempo(), c.expected ? 90.0 : 128.0);
        EXPECT_EQ (project.isPlaying(), ! c.expected);
        project.stop();
    }
    processor->setPlayHead (nullptr);
}

//==============================================================================
// Macros

class MacroBridgeTest : public PluginProcessorTest
{
protected:
    void SetUp() override
    {
        // The bundle comes first, so the listener records nothing of what building it may send.
        createBundle();
        processor->addListener (&host);
    }

    // host belongs to this derived class and is destroyed before the base class resets the
    // processor, so it has to be removed here.
    void TearDown() override { processor->removeListener (&host); }

    // The matrix owns the sources. A returned pointer is good until removeSource is called for its
    // id.
    std::vector<MacroKnobSource*> addMacros (int count)
    {
        std::vector<MacroKnobSource*> added;
        for (int i = 0; i < count; ++i)
            added.push_back (static_cast<MacroKnobSource*> (matrix().addSource (std::make_unique<MacroKnobSource>())));
        return added;
    }

    ModulationMatrix& matrix() { return processor->getProject()->getModulationMatrix(); }
    // masterVolume and hostSync take the indices 0 and 1, so the macros begin at 2.
    static int indexOfMacro (int i) { return 2 + i; }

    HostListener host;
};

TEST_F (MacroBridgeTest, BindsTheFirstEightMacroSourcesAndShiftsWhenOneGoes)
{
    auto macros = addMacros (9);
    // The values run 0.05, 0.15 and so on up to 0.85, all different, so a parameter bound to the
    // wrong source shows a wrong value. The ninth source finds no free parameter at first.
    for (size_t i = 0; i < macros.size(); ++i)
        macros[i]->value = 0.1f * (float) (i + 1) - 0.05f;
    processor->timerCallback();
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (processor->getMacroSourceIds()[i], macros[i]->id) << i;
        EXPECT_NEAR (parameter ("macro" + juce::String (i + 1)).getValue(), macros[i]->value.load(), 0.001f) << i;
    }

    // macros[0] must not be used after this call. The other sources move down by one: macro1 goes
    // from 0.05 to 0.15 and macro8 takes the ninth source's 0.85, so on rebinding the parameter
    // follows the source.
    matrix().removeSource (macros[0]->id);
    processor->timerCallback();
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (processor->getMacroSourceIds()[i], macros[i + 1]->id) << i;
        EXPECT_NEAR (parameter ("macro" + juce::String (i + 1)).getValue(), macros[i + 1]->value.load(), 0.001f) << i;
    }
}

TEST_F (MacroBridgeTest, AHostChangeReachesItsSourceAndIsNotSentBack)
{
    auto macros = addMacros (1);
    processor->timerCallback();
    parameter ("macro1").setValueNotifyingHost (0.7f);
    // The line above informs the listener itself, so the list is emptied to leave just what the
    // ticks send. The second tick below catches an echo that comes one tick late.
    host.changes.clear();
    processor->timerCallback();
    EXPECT_NEAR (macros[0]->value.load(), 0.7f, 1.0e-6f);
    processor->timerCallback();
    EXPECT_TRUE (host.changes.empty());
}

TEST_F (MacroBridgeTest, SendsMovesAboveATenThousandthWithAGestureThatEndsTwelveTicksLater)
{
    auto macros = addMacros (1);
    processor->timerCallback();

    // The limit is 0.0001: a move of 0.00005 is neither sent nor opens a gesture, while 0.0002
    // does both.
    macros[0]->value = 0.00005f;
    processor->timerCallback();
    EXPECT_TRUE (host.changes.empty());
    EXPECT_EQ (host.gesturesBegun, 0);

    macros[0]->value = 0.0002f;
    processor->timerCallback();
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].first, indexOfMacro (0));
    EXPECT_EQ (host.gesturesBegun, 1);

    // These are gestureTicks - 1 ticks with the gesture still open, and the next one closes it.
    // The tick that sent the change is not counted.
    for (int tick = 1; tick < ZarpoAudioProcessor::gestureTicks; ++tick)
        processor->timerCallback();
    EXPECT_EQ (host.gesturesEnded, 0);
    processor->timerCallback();
    EXPECT_EQ (host.gesturesEnded, 1);
    EXPECT_EQ (host.gesturesBegun, 1);
}

TEST_F (MacroBridgeTest, AHostValueWithoutASourceReachesTheSourceBoundLater)
{
    // No source exists yet, so the parameter holds 0.6 through the tick. When macro3 gets its
    // source, this waiting host value wins over the source's own; macro1 was not touched by the
    // host, and its source stays at 0.
    parameter ("macro3").setValueNotifyingHost (0.6f);
    processor->timerCallback();
    auto macros = addMacros (3);
    processor->timerCallback();
    EXPECT_NEAR (macros[2]->value.load(), 0.6f, 1.0e-6f);
    EXPECT_EQ (macros[0]->value.load(), 0.0f);
}

TEST_F (PluginProcessorTest, AMasterVolumeSetBeforeTheBundleIsAppliedAtItsFirstTick)
{
    auto& volume = parameter ("masterVolume");
    // The host interface takes normalised values, so -12 dB is converted first. The change happens
    // before there is a project, so the first tick has to apply the current value and not wait for
    // a new change.
    volume.setValueNotifyingHost (volume.convertTo0to1 (-12.0f));
    auto& project = createBundle();
    processor->timerCallback();
    EXPECT_NEAR (project.getEdit()->getMasterVolumePlugin()->getVolumeDb(), -12.0f, 0.01f);
}

//==============================================================================
// MIDI to the host

TEST_F (PluginProcessorTest, PlacesHostMidiByItsBeatWithinTheBlock)
{
    auto& project = prepared();
    project.setTempo (120.0);
    auto& collector = processor->getEngineBundle()->collector;
    // Read before the block is rendered, this is the beat of its first sample, and the offsets
    // below count from it.
    const auto blockBeat = project.getClock().getCurrentBeat();
    struct Case { double beatOffset; int pitch, expectedSample; };
    // At 120 BPM 0.01 beats last 0.005 s, which is 240 samples. An event from the past lands on
    // sample 0 and one beyond the block on its last sample, 511, so neither is lost.
    const Case cases[] = { { 0.01, 60, 240 }, { -0.5, 61, 0 }, { 100.0, 62, blockSize - 1 } };
    for (const auto& c : cases)
    {
        const juce::uint8 bytes[] = { 0x90, (juce::uint8) c.pitch, 100 };
        ASSERT_TRUE (collector.push (bytes, 3, blockBeat + c.beatOffset));
    }
    juce::MidiBuffer midi;
    render (midi);
    // Keyed by pitch, because the buffer returns events sorted by sample (61, 60, 62) and not in
    // the order they were pushed.
    std::map<int, int> sampleOfPitch;
    for (const auto m : midi)
        sampleOfPitch[m.getMessage().getNoteNumber()] = m.samplePosition;
    for (const auto& c : cases)
        EXPECT_EQ (sampleOfPitch[c.pitch], c.expectedSample) << c.pitch;
}

TEST_F (PluginProcessorTest, AFullQueueDropsTheNewestAndAPrepareDropsWhatWaits)
{
    prepared();
    auto& collector = processor->getEngineBundle()->collector;
    // Pitch repeats after 128 events and velocity after 127, so a pair returns only after 16256
    // events and a lost or swapped one is noticed. Velocity starts at 1 because a note-on with
    // velocity 0 reads as a note-off.
    for (int i = 0; i < HostMidiCollector::numSlots; ++i)
    {
        const juce::uint8 bytes[] = { 0x90, (juce::uint8) (i % 128), (juce::uint8) (1 + i % 127) };
        ASSERT_TRUE (collector.push (bytes, 3, 0.0));
    }
    const juce::uint8 extra[] = { 0x80, 1, 0 };
    EXPECT_FALSE (collector.push (extra, 3, 0.0));

    juce::MidiBuffer midi;
    render (midi);
    int i = 0;
    bool inOrder = true;
    for (const auto m : midi)
    {
        inOrder = inOrder && m.getMessage().getNoteNumber() == i % 128 && m.getMessage().getVelocity() == 1 + i % 127;
        ++i;
    }
    EXPECT_EQ (i, HostMidiCollector::numSlots);
    EXPECT_TRUE (inOrder);

    // The block above emptied the queue, so this push has room. The event is still waiting when
    // prepareToPlay runs, and the next block must not send it.
    ASSERT_TRUE (collector.push (extra, 3, 0.0));
    processor->prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer after;
    render (after);
    EXPECT_TRUE (after.isEmpty());
}

//==============================================================================
// MIDI from the host

TEST_F (PluginProcessorTest, HostNotesReachTheMidiInputsOfTheirChannel)
{
    prepared();
    auto* every = addMidiInput (0);
    auto* five = addMidiInput (5);
    auto* three = addMidiInput (3);
    juce::MidiBuffer midi;
    // Note-on and note-off count as one activity each, which makes 2 for an input that accepts
    // channel 5.
    midi.addEvent (juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::noteOff (5, 60), 20);
    render (midi);
    processor->timerCallback();
    EXPECT_EQ (every->getActivityCounter(), 2);
    EXPECT_EQ (five->getActivityCounter(), 2);
    EXPECT_EQ (three->getActivityCounter(), 0);
}

TEST_F (PluginProcessorTest, AHostNoteOnOfVelocityZeroArrivesAsANoteOff)
{
    auto& project = prepared();
    auto* keys = addMidiInput (0);
    auto* out = static_cast<MidiOutputNode*> (project.addNode (std::make_unique<MidiOutputNode>()));
    project.setHostMidiSink (&processor->getEngineBundle()->collector);
    ASSERT_EQ (out->getDeviceIdentifier(), MidiOutputNode::hostIdentifier);
    ASSERT_TRUE (project.connectNodes (keys, out));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 0), 1);
    render (midi);
    processor->timerCallback();
    // The first block takes the notes in, the tick sends them through the nodes to the collector,
    // and this second block is the one that passes them to the host.
    juce::MidiBuffer sent;
    render (sent);
    std::vector<juce::MidiMessage> messages;
    for (const auto m : sent)
        messages.push_back (m.getMessage());
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_TRUE (messages[0].isNoteOn());
    EXPECT_TRUE (messages[1].isNoteOff());
    EXPECT_EQ (messages[1].getNoteNumber(), 64);
}

TEST_F (PluginProcessorTest, AHostControllerReachesOnlyPlugInNodesConnectedDirectly)
{
    auto& project = prepared();
    auto* keys = addMidiInput (0);
    // Each instrument gets a track of its own, because the test counts what waits in the live MIDI
    // queue of that track.
    auto addInstrument = [&] (const char* name)
    {
        auto node = std::make_unique<PluginNode>();
        node->name = name;
        node->track = project.getEdit()->insertNewAudioTrack();
        return static_cast<PluginNode*> (project.addNode (std::move (node)));
    };
    auto* direct = addInstrument ("Direct");
    auto* behind = addInstrument ("Behind");
    auto* transpose = project.addNode (std::make_unique<TransposeTransformer>());
    // A connection is recorded at both ends, as an output of the source and as an input of the
    // target.
    const auto link = [] (CompositionNode* from, CompositionNode* to)
    {
        const NodeConnection c { from->id, to->id, 0, 0 };
        from->addOutput (c);
        to->addInput (c);
    };
    link (keys, direct);
    link (keys, transpose);
    link (transpose, behind);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 90), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 1);
    midi.addEvent (juce::MidiMessage::programChange (1, 3), 2);
    render (midi);
    // Counted after the block and before the tick, so the differences below show what the tick
    // alone delivers.
    const auto directBefore = direct->track->getLiveMidiQueue().getNumReady();
    const auto behindBefore = behind->track->getLiveMidiQueue().getNumReady();
    processor->timerCallback();
    // Two of the three messages arrive at the node connected directly, and none gets past the
    // transformer to the other one.
    EXPECT_EQ (direct->track->getLiveMidiQueue().getNumReady() - directBefore, 2);
    EXPECT_EQ (behind->track->getLiveMidiQueue().getNumReady() - behindBefore, 0);
}

//==============================================================================
// The host state

TEST_F (PluginProcessorTest, TheHostStateHoldsTheProjectHostSyncParametersAndTheEdit)
{
    auto& project = createBundle();
    project.setTempo (133.0);
    const auto tree = treeOf (stateOf (*processor));
    ASSERT_TRUE (tree.hasType ("ZarpoProject"));
    EXPECT_TRUE ((bool) tree.getProperty ("hostSyncEnabled"));
    EXPECT_DOUBLE_EQ ((double) tree.getProperty ("tempo"), 133.0);
    // The OSC service belongs to the program's own services: a plug-in has none. The MIDI-learn
    // bindings are the project's.
    for (const auto* child : { "Nodes", "ModulationMatrix", "MidiCCBindings", "SceneManager", "SongArrangement", "APVTS" })
        EXPECT_TRUE (tree.getChildWithName (child).isValid()) << child;
    // The order is a rule the other tests build on: the edit is the last child, and they remove
    // the last child to compare the project without it.
    ASSERT_GT (tree.getNumChildren(), 1);
    EXPECT_TRUE (tree.getChild (tree.getNumChildren() - 2).hasType ("APVTS"));
    EXPECT_TRUE ((bool) tree.getChild (tree.getNumChildren() - 1).getProperty ("zarpoEditMarker"));
}

TEST_F (PluginProcessorTest, AStateRestoredOffTheMessageThreadIsSavedUnchangedUntilApplied)
{
    juce::MemoryBlock saved;
    {
        ZarpoAudioProcessor source;
        source.ensureEngineCreatedOnMessageThread();
        source.getProject()->setTempo (97.0);
        saved = stateOf (source);
    }

    // Off the message thread the state is just kept, and no project is built. A save made in the
    // meantime gives back the kept bytes exactly, so a host that saves straight after loading does
    // not lose its session.
    std::thread ([&] { processor->setStateInformation (saved.getData(), (int) saved.getSize()); }).join();
    juce::MemoryBlock beforeApplied;
    std::thread ([&] { processor->getStateInformation (beforeApplied); }).join();
    EXPECT_EQ (processor->getProject(), nullptr);
    EXPECT_TRUE (beforeApplied == saved);

    deliverPosted();
    ASSERT_NE (processor->getProject(), nullptr);
    EXPECT_DOUBLE_EQ (processor->getProject()->getTempo(), 97.0);
}

TEST_F (PluginProcessorTest, ADamagedStateChangesNothing)
{
    auto& project = createBundle();
    project.setTempo (111.0);
    const auto before = treeOf (stateOf (*processor));
    const char junk[] = "not a state at all";
    processor->setStateInformation (junk, (int) sizeof (junk));
    processor->setStateInformation (nullptr, 0);
    EXPECT_DOUBLE_EQ (project.getTempo(), 111.0);
    const auto after = treeOf (stateOf (*processor));
    const auto withoutEdit = [] (juce::ValueTree tree)
    {
        // A ValueTree is a handle to shared data, so without the copy the removal would also
        // change the caller's tree.
        tree = tree.createCopy();
        tree.removeChild (tree.getNumChildren() - 1, nullptr);
        return tree;
    };
    EXPECT_TRUE (withoutEdit (after).isEquivalentTo (withoutEdit (before))) << before.toXmlString() << "\n----\n" << after.toXmlString();
}

TEST_F (PluginProcessorTest, ASaveOffTheMessageThreadGetsAnEditMadeBeforeTheLastTick)
{
    auto& project = createBundle();
    processor->timerCallback();
    // A save from another thread gets the cached state, so the result shows what the last tick
    // stored and not the project as it is at the moment of the save.
    const auto saveOnHostThread = [&]
    {
        juce::MemoryBlock bytes;
        std::thread ([&] { processor->getStateInformation (bytes); }).join();
        return treeOf (bytes);
    };

    project.setTempo (141.0);
    // The order is edit, mark, tick, save: the mark tells the tick to renew the cache, and the
    // save then reads it.
    processor->markCachedStateStale();   // what an undo snapshot does
    processor->timerCallback();
    EXPECT_DOUBLE_EQ ((double) saveOnHostThread().getProperty ("tempo"), 141.0);

    auto& volume = parameter ("masterVolume");
    // A parameter change needs no mark from the caller; the next tick brings it into the cache.
    volume.setValueNotifyingHost (volume.convertTo0to1 (-6.0f));
    processor->timerCallback();
    const auto apvts = saveOnHostThread().getChildWithName ("APVTS");
    bool found = false;
    // Parameters are saved in their own unit and not normalised, so for -6 dB the stored value
    // plus 6 is close to 0.
    for (const auto& entry : apvts)
        if (entry.getProperty ("id").toString() == "masterVolume")
            found = std::abs ((float) entry.getProperty ("value") + 6.0f) < 0.01f;
    EXPECT_TRUE (found);
    deliverPosted();
}

TEST_F (PluginProcessorTest, AStateSavedAndRestoredInANewInstanceSavesTheSameProject)
{
    auto& project = createBundle();
    project.setTempo (104.0);
    addMidiInput (7);
    parameter ("macro2").setValueNotifyingHost (0.25f);
    const auto first = treeOf (stateOf (*processor));

    // This instance has no bundle yet. On the message thread the restore builds one and applies
    // the state before it returns, so the save that follows already sees it.
    ZarpoAudioProcessor second;
    restore (second, first);
    const auto again = treeOf (stateOf (second));
    const auto projectPart = [] (juce::ValueTree tree)
    {
        tree = tree.createCopy();
        tree.removeChild (tree.getChild (tree.getNumChildren() - 1), nullptr);   // the edit
        return tree;
    };
    EXPECT_TRUE (projectPart (first).isEquivalentTo (projectPart (again)))
        << projectPart (first).toXmlString() << "\n----\n" << projectPart (again).toXmlString();
    EXPECT_NEAR (second.getParameterState().getParameter ("macro2")->getValue(), 0.25f, 0.001f);
}

TEST_F (PluginProcessorTest, BroadcastsAChangeAfterApplyingAState)
{
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    createBundle();
    // Added after the bundle exists, so the count covers the restore alone. The listener may be
    // called from the message loop, hence deliverPosted before the check.
    processor->addChangeListener (&counter);
    restore (*processor, treeOf (stateOf (*processor)));
    deliverPosted();
    EXPECT_EQ (counter.count, 1);
    // counter is a local that the processor outlives, so it has to be removed before the test
    // ends.
    processor->removeChangeListener (&counter);
}

//==============================================================================
// The host state checked whole, and the bindings kept with the project

namespace
{
MidiCCBinding bindingFor (int ccNumber, const char* targetId)
{
    MidiCCBinding binding;
    binding.ccNumber = ccNumber;
    binding.channel = 3;
    binding.targetType = "macro_knob";
    binding.targetId = targetId;
    binding.displayName = juce::String ("Macro ") + targetId;
    return binding;
}

juce::String bindingsOf (const juce::ValueTree& state)
{
    return state.getChildWithName ("MidiCCBindings").toXmlString (juce::XmlElement::TextFormat().singleLine());
}

/** The project's own tree, as a save would write it without the edit. */
juce::String projectTreeOf (ZarpoProject& project)
{
    return project.getState().toXmlString (juce::XmlElement::TextFormat().singleLine());
}
} // namespace

TEST_F (PluginProcessorTest, BindingsAreSavedAndRestoredWithoutAnEditor)
{
    auto& project = createBundle();
    auto& bindings = *project.getMidiCCBindingManager();
    // The learned binding starts with controller number 0 and takes 21 from the first message. The
    // second binding is put straight into the list, so the state has to hold bindings made in
    // either way.
    bindings.startLearning (bindingFor (0, "macro-a"));
    ASSERT_TRUE (bindings.processCCMessage (21, 64, 3));
    bindings.getBindings().push_back (bindingFor (74, "macro-b"));
    const auto saved = stateOf (*processor);
    const auto expected = bindingsOf (treeOf (saved));
    ASSERT_TRUE (expected.contains ("ccNumber=\"21\"")) << expected;
    ASSERT_TRUE (expected.contains ("ccNumber=\"74\"")) << expected;

    // A new instance, as a host makes after a session reopen: no editor ever existed.
    ZarpoAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_NE (reopened.getProject(), nullptr);
    const auto& restored = reopened.getProject()->getMidiCCBindingManager()->getBindings();
    ASSERT_EQ (restored.size(), 2u);
    EXPECT_EQ (restored[0].ccNumber, 21);
    EXPECT_EQ (restored[0].channel, 3);
    EXPECT_EQ (restored[0].targetId, "macro-a");
    EXPECT_EQ (restored[1].ccNumber, 74);
    EXPECT_EQ (bindingsOf (treeOf (stateOf (reopened))), expected);
}

TEST_F (PluginProcessorTest, AStateCutShortOrDamagedIsRefusedAndTheProjectKept)
{
    auto& project = createBundle();
    project.setTempo (97.0);
    addMidiInput (5);
    project.getMidiCCBindingManager()->getBindings().push_back (bindingFor (11, "kept"));
    const auto other = stateOf (*processor);

    // The open project differs from the state in every part a partial restore could touch.
    project.setTempo (131.0);
    addMidiInput (9);
    project.getMidiCCBindingManager()->getBindings().push_back (bindingFor (12, "also kept"));
    parameter ("macro3").setValueNotifyingHost (0.75f);
    const auto before = projectTreeOf (project);
    // What a host saving off the message thread gets: the cached state, without its edit.
    const auto cachedProject = [&]
    {
        juce::MemoryBlock bytes;
        std::thread ([&] { processor->getStateInformation (bytes); }).join();
        deliverPosted();
        auto tree = treeOf (bytes).createCopy();
        tree.removeChild (tree.getNumChildren() - 1, nullptr);
        return tree.toXmlString (juce::XmlElement::TextFormat().singleLine());
    };
    // The result is not needed: this save on the message thread renews the cache, so the copy
    // taken next holds the tempo 131.
    stateOf (*processor);
    const auto cachedBefore = cachedProject();
    ASSERT_TRUE (cachedBefore.contains ("131")) << cachedBefore;

    // Tries the same bytes in three ways: a direct check that must return false and log a warning,
    // a restore from another thread, and a restore on the message thread. The cached state is
    // compared as well as the project, since a host saving from its own thread would otherwise be
    // handed the refused bytes.
    const auto expectUnchanged = [&] (const juce::MemoryBlock& bytes, const juce::String& label)
    {
        SCOPED_TRACE (label.toStdString());
        {
            // The inner scope ends the capture before the other two restores, whose messages are
            // not checked.
            testing::StandardErrorCapture errors;
            EXPECT_FALSE (processor->restoreCheckedState (bytes.getData(), bytes.getSize()));
            EXPECT_TRUE (errors.text().contains ("WARN")) << errors.text();
            EXPECT_TRUE (errors.text().contains ("Host state refused")) << errors.text();
        }
        EXPECT_EQ (cachedProject(), cachedBefore);
        std::thread ([&] { processor->setStateInformation (bytes.getData(), (int) bytes.getSize()); }).join();
        deliverPosted();
        EXPECT_EQ (cachedProject(), cachedBefore);
        processor->setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (projectTreeOf (project), before);
        EXPECT_NEAR (parameter ("macro3").getValue(), 0.75f, 0.001f);
    };

    for (int sixteenth = 1; sixteenth < 16; ++sixteenth)
    {
        const juce::MemoryBlock cut (other.getData(), other.getSize() * (size_t) sixteenth / 16);
        expectUnchanged (cut, "cut at " + juce::String (sixteenth) + "/16");
    }
    // Just the end of the edit is missing here. The project part before it is whole, and still
    // nothing of the state may be applied.
    const juce::MemoryBlock oneShort (other.getData(), other.getSize() - 1);
    expectUnchanged (oneShort, "one byte short");

    // Each case inverts the bits of mask in the byte at one offset. In the tree type, 0x20 changes
    // the case of the second letter, so ZarpoProject becomes ZArpoProject.
    struct Flip { const char* label; size_t at; juce::uint8 mask; };
    const auto size = other.getSize();
    const Flip flips[] = {
        { "magic", 0, 0x01 },
        { "version", 5, 0x01 },
        { "length", 9, 0x04 },
        { "checksum", 16, 0x80 },
        { "tree type", hoststate::headerBytes + 1, 0x20 },
        { "a quarter in", size / 4, 0x10 },
        { "the middle", size / 2, 0xff },
        { "the last byte", size - 1, 0x01 },
    };
    for (const auto& f : flips)
    {
        // Works on a fresh copy, so each case has exactly one damaged byte.
        auto damaged = other;
        static_cast<juce::uint8*> (damaged.getData())[f.at] ^= f.mask;
        expectUnchanged (damaged, f.label);
    }

    // The whole state is taken.
    EXPECT_TRUE (processor->restoreCheckedState (other.getData(), other.getSize()));
    // The same bytes pass when they are whole, so the refusals above came from the damage and not
    // from the state itself.
    EXPECT_DOUBLE_EQ (project.getTempo(), 97.0);
}

TEST_F (PluginProcessorTest, AnOlderUnframedStateStillLoadsAndIsSavedFramed)
{
    juce::ValueTree old;
    {
        ZarpoAudioProcessor source;
        source.ensureEngineCreatedOnMessageThread();
        source.getProject()->setTempo (88.0);
        source.getProject()->getMidiCCBindingManager()->getBindings().push_back (bindingFor (30, "old"));
        old = treeOf (stateOf (source));
    }
    ASSERT_TRUE (old.isValid());
    juce::MemoryBlock bare;
    {
        // The stream's destructor trims bare to the written length, so the scope has to close
        // before the block is used.
        juce::MemoryOutputStream stream (bare, false);
        old.writeToStream (stream);
    }
    // Makes sure there is no frame in front; with one, the test would not reach the path for older
    // states.
    ASSERT_NE (std::memcmp (bare.getData(), "ZPHS", 4), 0);

    EXPECT_TRUE (processor->restoreCheckedState (bare.getData(), bare.getSize()));
    ASSERT_NE (processor->getProject(), nullptr);
    EXPECT_DOUBLE_EQ (processor->getProject()->getTempo(), 88.0);
    ASSERT_EQ (processor->getProject()->getMidiCCBindingManager()->getBindings().size(), 1u);
    const auto saved = stateOf (*processor);
    EXPECT_EQ (std::memcmp (saved.getData(), "ZPHS", 4), 0);

    // A state nested far deeper than any project is refused before it is read.
    std::string deep;
    // Each level is 16 bytes: the type name with its closing zero, a property count of 0 and a
    // child count of 1, stored as a length byte and the number. The length is passed because the
    // text contains zeros. A reader that calls itself for each child would go 50000 calls deep.
    for (int level = 0; level < 50000; ++level)
        deep += std::string ("ZarpoProject\0\0\x01\x01", 16);
    EXPECT_FALSE (processor->restoreCheckedState (deep.data(), deep.size()));
    EXPECT_DOUBLE_EQ (processor->getProject()->getTempo(), 88.0);
}
} // namespace zarpo
