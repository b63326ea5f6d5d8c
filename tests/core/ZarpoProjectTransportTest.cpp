/*
 * Drives a whole project on an engine without a real sound card and checks transport, tempo, Link,
 * tuning, track plug-ins and audio inputs through the project's public calls. A shared fixture
 * owns the engine, the project and a clock that moves only when a test advances it by
 * milliseconds, so beat positions can be worked out exactly. Outgoing MIDI is collected in a list,
 * while audio is checked by rendering a buffer through a plug-in or the hosted device. Some state,
 * such as the tuning manager and the Link audio test bus, is process-wide, so tests put it back
 * when they finish. Changes reported by Link or a sound card arrive through the message queue and
 * need pumping before they can be checked.
 */
#include "core/ZarpoProject.h"

#include "audio/MasteringChainPlugin.h"
#include "audio/Metronome.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/AudioInputNode.h"
#include "composition/Generator.h"
#include "composition/LinkAudioInputNode.h"
#include "audio/LinkAudioInputPlugin.h"
#include "audio/LinkAudioTestSession.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/transformers/ScaleQuantizer.h"
#include "core/MTSManager.h"
#include "core/MTSMaster.h"
#include "engine/DeviceManager.h"
#include "engine/AbletonLink.h"
#include "engine/Edit.h"
#include "engine/EditPlaybackContext.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "engine/InputDevice.h"
#include "engine/Engine.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/MonoDuplicatorPlugin.h"
#include "audio/RecordingCapturePlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "modulation/LFOSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/MTSState.h"
#include "support/MessageLoop.h"
#include "support/TestMTSRuntime.h"
#include "support/TuningFiles.h"
#include "support/TempHome.h"
#include "support/TestSoundCard.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
// Stops the engine from opening audio hardware by itself. Tests that need inputs or outputs add
// them explicitly, either as hosted devices or as a made-up sound card, so results do not depend
// on the machine.
struct Headless : engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A project on a headless engine that knows the program's plug-ins, with a hand-driven clock. */
struct TransportProject
{
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<Headless>() };
    std::int64_t nowMs = 0;
    // Calls the clock wants run on the message thread are queued here rather than handed to the
    // message loop, so they cannot run in the middle of a test step.
    std::vector<std::function<void()>> posted;
    std::unique_ptr<ZarpoProject> project;
    std::vector<juce::MidiMessage> sent;

    TransportProject()
    {
        // The plug-in types are registered before the project is constructed, so that the project
        // can create them by type name from its first edit onwards.
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        registerZarpoPluginTypes (engine.getPluginManager());
        registerLinkAudioInputType (engine.getPluginManager());
        PolyrhythmClock::Environment env;
        env.nowMs = [this] { return nowMs; };
        env.postToMessageThread = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
        // The timer thread hooks do nothing, which leaves runFor as the driver of time. With a
        // real thread the beat positions would depend on scheduling.
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        project = std::make_unique<ZarpoProject> (engine, std::move (env));
        project->onMidiOutputMessage = [this] (const juce::MidiMessage& m) { sent.push_back (m); };
    }

    // The project goes first because its MIDI callback writes to sent, which is declared after it
    // and would otherwise be destroyed while the project still exists. The tuning mode belongs to
    // a process-wide manager, so it is switched off here to keep one test's mode from leaking into
    // the next.
    ~TransportProject()
    {
        project.reset();
        MTSManager::getInstance().setMode (MTSMode::Off);
    }

    PolyrhythmClock& clock() { return project->getClock(); }

    // Advances time in single milliseconds and fires the timer callback after each one, as a 1 ms
    // timer would. A single large jump would give the clock just one callback for the whole span.
    // At 120 BPM, 500 calls make one beat.
    void runFor (int ms)
    {
        for (int i = 0; i < ms; ++i)
        {
            ++nowMs;
            clock().hiResTimerCallback();
        }
    }

    // Gives null when the edit has no mastering plug-in or it is of another type, so tests assert
    // on the result before using it. The pointer belongs to the current edit and must be fetched
    // again after a new edit is made.
    MasteringChainPlugin* chain()
    {
        return dynamic_cast<MasteringChainPlugin*> (project->getMasteringPlugin());
    }

    // The velocity of 0.5 matters to the callers: scaled to MIDI's 127 steps it gives 63.5, which
    // is expected to arrive as 64.
    void sendNote (int pitch, bool on = true)
    {
        NoteEvent e;
        e.note.pitch = pitch;
        e.note.velocity = 0.5f;
        e.noteOn = on;
        project->sendNoteEvent (e);
    }
};
} // namespace

TEST (ZarpoProjectTransport, CountInStartsTheClockBeforeBeatZero)
{
    struct Row
    {
        const char* name;
        double countInBeats;
        double expectedStartBeat;
    };
    const Row rows[] = { { "four beats", 4.0, -4.0 }, { "zero is a plain play", 0.0, 2.0 }, { "negative is a plain play", -3.0, 2.0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TransportProject t;
        t.clock().startAtBeat (2.0);   // a stopped clock keeps its beat
        t.clock().stop();
        t.project->playWithCountIn (row.countInBeats);
        EXPECT_TRUE (t.project->isPlaying());
        EXPECT_DOUBLE_EQ (t.clock().getCurrentBeat(), row.expectedStartBeat);
        EXPECT_TRUE (t.project->getEdit()->getTransport().isPlaying());
        ASSERT_NE (t.chain(), nullptr);
        // The mastering chain holds a pointer to the project's metronome, which is how the clicks
        // get into the master output. Starting playback must leave that pointer set.
        EXPECT_EQ (t.chain()->metronome.load(), t.project->getMetronome());
        t.project->stop();
    }
}

// The phase of a synced source follows from the start beat, not from where it last stood. With one
// beat per cycle, a start at -4 falls on a cycle boundary and gives 0. A start at -1.5 lies half a
// cycle after beat -2 and gives 0.5, so the wrap must round down, since a plain remainder would
// give -0.5.
TEST (ZarpoProjectTransport, CountInStartsTempoSyncedSourcesOnItsFirstBeat)
{
    struct Case { const char* name; double countIn; double expectedPhase; };
    const Case cases[] = {
        { "four beats", 4.0, 0.0 },
        { "one and a half beats", 1.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransportProject t;
        auto* lfo = static_cast<LFOSource*> (t.project->getModulationMatrix().addSource (std::make_unique<LFOSource>()));
        lfo->syncMode = 1;
        lfo->noteDivision = 3;                      // one beat per cycle
        // Guards the assumption behind the expected phases: if index 3 stopped meaning one beat,
        // the numbers in the table would no longer apply.
        ASSERT_EQ (LFOSource::getNoteDivisionBeats (3), 1.0);
        // An arbitrary phase that matches neither expected value, so the test fails if starting
        // leaves the phase alone.
        lfo->phase = 0.37;

        t.project->playWithCountIn (c.countIn);
        EXPECT_DOUBLE_EQ (lfo->phase.load(), c.expectedPhase);
        t.project->stopInternal();
    }
}

// Stop keeps the position and resetPlayback returns it to zero. At 120 BPM the 600 ms run covers
// about 1.2 beats, comfortably past the 0.5 asked for, and the later comparison uses the measured
// beat rather than a calculated one.
TEST (ZarpoProjectTransport, PlayAfterStopResumesAndResetRewinds)
{
    TransportProject t;
    t.project->play();
    t.runFor (600);
    t.project->stop();
    const double stoppedAt = t.clock().getCurrentBeat();
    EXPECT_GT (stoppedAt, 0.5);
    EXPECT_FALSE (t.project->getMetronome()->running.load());

    t.project->play();
    EXPECT_DOUBLE_EQ (t.clock().getCurrentBeat(), stoppedAt);
    t.project->stop();
    t.project->resetPlayback();
    EXPECT_DOUBLE_EQ (t.clock().getCurrentBeat(), 0.0);
    EXPECT_FALSE (t.project->isPlaying());
}

TEST (ZarpoProjectTransport, CountInClicksReachTheMasterOutputBeforeBeatZero)
{
    TransportProject t;
    // The user's metronome switch is off, so what sounds here must come from the count-in, which
    // clicks regardless of the switch.
    t.project->getMetronome()->enabled = false;
    t.project->playWithCountIn (4.0);
    auto* chain = t.chain();
    ASSERT_NE (chain, nullptr);
    // The chain is initialised and called directly, without a playback graph, so the test has to
    // supply the sample rate, block size and render context itself.
    chain->initialise ({ 44100.0, 512, false });

    t.runFor (10);
    ASSERT_LT (t.project->getMetronome()->beatPosition.load(), -3.5);
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    engine::PluginRenderContext rc;
    rc.destBuffer = &out;
    rc.bufferNumSamples = 512;
    chain->applyToBuffer (rc);
    // The first block after the start lies just past beat -4, so the next count-in beat is the
    // first click; run on until it sounds.
    float loudest = out.getMagnitude (0, 512);
    // Each step is 5 ms, or 0.01 beat at 120 BPM. Starting near -3.98, beat -3 is reached after
    // about 98 steps. The limit of 200 steps covers two beats and ends near -1.98, so the loop
    // cannot run past beat zero and mistake a later click for a count-in click.
    for (int step = 0; step < 200 && loudest == 0.0f; ++step)
    {
        t.runFor (5);
        // The buffer is cleared on each pass because the chain works on it in place; sound left
        // from an earlier pass would make the loudness reading meaningless.
        out.clear();
        chain->applyToBuffer (rc);
        loudest = out.getMagnitude (0, 512);
    }
    EXPECT_GT (loudest, 0.0f);
    EXPECT_LT (t.project->getMetronome()->beatPosition.load(), 0.0);
}

// Two tempi are kept: getTempo reports the clock's limited value, while getBaseTempo keeps the
// request unchanged. A request of 1500 therefore runs at 999 but is still remembered as 1500, and
// 5 runs at 20.
TEST (ZarpoProjectTransport, TempoIsLimitedOnTheClockButNotInTheBaseTempo)
{
    struct Row
    {
        const char* name;
        double requested, clockTempo;
    };
    const Row rows[] = { { "too fast", 1500.0, 999.0 }, { "too slow", 5.0, 20.0 }, { "fractional", 133.5, 133.5 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TransportProject t;
        t.project->setTempo (row.requested);
        EXPECT_DOUBLE_EQ (t.project->getTempo(), row.clockTempo);
        EXPECT_DOUBLE_EQ (t.project->getBaseTempo(), row.requested);
        // The edit gets the tempo as asked; the engine applies its own 20..999 limit.
        EXPECT_DOUBLE_EQ (t.project->getEdit()->tempoSequence.getTempo (0)->getBpm(), row.clockTempo);
    }
}

// With Link off, setTempo changes the clock at once. In both Link modes the clock stays at 120
// until the session reports a tempo back, yet the base tempo takes the requested value
// immediately. setTempoRealtime updates the base tempo in the same way in each mode.
TEST (ZarpoProjectTransport, LinkModesOnlyProposeTheTempo)
{
    struct Row
    {
        const char* name;
        ZarpoProject::LinkMode mode;
        double clockAfter;
    };
    const Row rows[] = { { "off", ZarpoProject::LinkMode::Off, 90.0 }, { "link", ZarpoProject::LinkMode::Link, 120.0 },
                         { "link audio", ZarpoProject::LinkMode::LinkAudio, 120.0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TransportProject t;
        t.project->setLinkMode (row.mode);
        t.project->setTempo (90.0);
        EXPECT_DOUBLE_EQ (t.project->getTempo(), row.clockAfter);
        EXPECT_DOUBLE_EQ (t.project->getBaseTempo(), 90.0);
        t.project->setTempoRealtime (95.0);
        EXPECT_DOUBLE_EQ (t.project->getBaseTempo(), 95.0);
    }
}

// The tap depends on the mode alone and not on a peer being present, which is why it is installed
// while isLinkConnected is still false. The chain is fetched again for each check.
TEST (ZarpoProjectTransport, LinkAudioModeInstallsAndRemovesTheMasterTap)
{
    TransportProject t;
    t.project->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    ASSERT_NE (t.chain(), nullptr);
    EXPECT_TRUE (t.chain()->hasLinkAudioTap());
    EXPECT_FALSE (t.project->isLinkConnected());

    t.project->setLinkMode (ZarpoProject::LinkMode::Off);
    EXPECT_FALSE (t.chain()->hasLinkAudioTap());
}

// With start/stop sync on, play and playWithCountIn are requests to the session, and the local
// transport waits for the session's answer. Nothing answers here, so the project stays stopped.
// Once sync is off, the same play call starts it directly, even though the mode is still Link.
TEST (ZarpoProjectTransport, StartStopSyncInLinkModeOnlyAsksLink)
{
    TransportProject t;
    t.project->setLinkMode (ZarpoProject::LinkMode::Link);
    t.project->setLinkStartStopSync (true);
    t.project->play();
    EXPECT_FALSE (t.project->isPlaying());
    t.project->playWithCountIn (4.0);
    EXPECT_FALSE (t.project->isPlaying());

    t.project->setLinkStartStopSync (false);
    t.project->play();
    EXPECT_TRUE (t.project->isPlaying());
    t.project->stop();
}

// The generator and the quantizer store the root differently: the generator adds 60 and the
// quantizer reduces it to a pitch class. For root 14 the generator gets 74 and the quantizer gets
// 2. The minor flag is false just for "major" in any letter case, so Dorian counts as minor, while
// the scale name itself is passed on as written.
TEST (ZarpoProjectTransport, MasterKeyReachesGeneratorsAndQuantizers)
{
    struct Row
    {
        const char* name;
        int root;
        const char* scale;
        bool minor;
    };
    const Row rows[] = { { "major", 2, "Major", false }, { "major in other case", 0, "mAJOR", false },
                         { "minor", 9, "Minor", true }, { "any other scale", 14, "Dorian", true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TransportProject t;
        auto* quantizer = static_cast<ScaleQuantizer*> (t.project->addNode (std::make_unique<ScaleQuantizer>()));
        auto* generator = static_cast<Generator*> (t.project->addNode (std::make_unique<Generator>()));
        t.project->setMasterKey (row.root, row.scale);
        EXPECT_EQ (generator->getActiveGeneratorState().scaleRule.scaleName, juce::String (row.scale));
        EXPECT_EQ (generator->getActiveGeneratorState().scaleRule.rootNote, row.root + 60);
        EXPECT_TRUE (t.project->isMasterKeyEnabled());
        EXPECT_EQ (t.project->isMasterKeyMinor(), row.minor);
        EXPECT_EQ (quantizer->scaleName, juce::String (row.scale));
        EXPECT_EQ (quantizer->rootNote, row.root % 12);

        // Clearing switches the key off without undoing it: the minor flag and the quantizer's
        // scale stay as they were last set.
        t.project->clearMasterKey();
        EXPECT_FALSE (t.project->isMasterKeyEnabled());
        EXPECT_EQ (t.project->isMasterKeyMinor(), row.minor);
        EXPECT_EQ (quantizer->scaleName, juce::String (row.scale));
    }
}

// The seed must fit in 32 bits even though the getter's type is wider, and the nodes must hold the
// same value the project reports, or replaying from the captured seed would give a different
// result.
TEST (ZarpoProjectTransport, CapturedSeedIsThirtyTwoBitsAndApplied)
{
    TransportProject t;
    auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    t.project->captureCurrentSeed();
    EXPECT_LE (t.project->getRandomSeed(), 0xffffffffull);
    EXPECT_EQ (pattern->getRandomSeed(), t.project->getRandomSeed());
}

TEST (ZarpoProjectTransportWithMTSRuntime, ClientModeRetunesWithThePitchWheelAndReCentresIt)
{
    ZARPO_REQUIRE_TEST_MTS_RUNTIME();
    struct Step
    {
        int pitch;
        int expectedWheel;   // -1: no wheel message before the note
    };
    struct Row
    {
        const char* name;
        double retune60, retune62;
        std::vector<Step> steps;
    };
    // The wheel value is 8192 plus the retuning over a range of 2 semitones times 8192, limited to
    // 14 bits. Half a semitone gives 8192 + 0.25 * 8192 = 10240, and a quarter down gives 8192 -
    // 1024 = 7168. Three semitones would give 20480 and stop at 16383. A retuning of 0.0005 would
    // move the wheel by about two steps, which is treated as no bend at all.
    const Row rows[] = {
        { "half a semitone up", 0.5, 0.0, { { 60, 10240 } } },
        { "a tiny retuning sends none", 0.0005, 0.0, { { 60, -1 } } },
        { "three semitones saturate", 3.0, 0.0, { { 60, 16383 } } },
        { "quarter down", -0.25, 0.0, { { 60, 7168 } } },
        { "retuned then untuned re-centres", 0.5, 0.0, { { 60, 10240 }, { 62, 8192 }, { 62, -1 } } },
        { "same bend twice is sent once", 0.5, 0.5, { { 60, 10240 }, { 62, -1 } } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new project for each row starts with no bend sent, so the first step does not depend
        // on the row before it. Within a row the state carries over on purpose, since a wheel
        // message is expected only when the value changes.
        TransportProject t;
        testing::FreshMTSState fresh;
        auto& runtime = *testing::TestMTSRuntime::get();
        runtime.setOtherMasterPresent (true);
        runtime.setRetuning (60, row.retune60);
        runtime.setRetuning (62, row.retune62);
        t.project->setMTSMode (MTSMode::Client);
        for (const auto& step : row.steps)
        {
            t.sent.clear();
            t.sendNote (step.pitch);
            ASSERT_FALSE (t.sent.empty());
            // One message means the note went out alone. Otherwise the wheel must come before the
            // note-on, because a bend arriving afterwards would let the note begin at the wrong
            // pitch.
            if (step.expectedWheel < 0)
                EXPECT_EQ (t.sent.size(), 1u);
            else
            {
                ASSERT_EQ (t.sent.size(), 2u);
                EXPECT_TRUE (t.sent[0].isPitchWheel());
                EXPECT_EQ (t.sent[0].getPitchWheelValue(), step.expectedWheel);
            }
            EXPECT_TRUE (t.sent.back().isNoteOn());
            EXPECT_EQ (t.sent.back().getNoteNumber(), step.pitch);
            EXPECT_EQ (t.sent.back().getChannel(), 1);
            EXPECT_EQ (t.sent.back().getVelocity(), 64);
        }
    }
}

// The filter applies to note-ons in client mode alone. The note-off for the same filtered pitch
// must still go out, since a note that was already sounding when the filter changed would
// otherwise hang.
TEST (ZarpoProjectTransportWithMTSRuntime, FilteredNotesAreDroppedOnlyInClientModeAndNoteOffsAlwaysPass)
{
    ZARPO_REQUIRE_TEST_MTS_RUNTIME();
    struct Row
    {
        const char* name;
        MTSMode mode;
        size_t expectedOnMessages;
    };
    const Row rows[] = { { "off", MTSMode::Off, 1 }, { "client", MTSMode::Client, 0 }, { "master", MTSMode::Master, 1 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TransportProject t;
        testing::FreshMTSState fresh;
        auto& runtime = *testing::TestMTSRuntime::get();
        runtime.setNoteFiltered (61, -1, true);
        // The note is given a retuning as well as the filter. That may add a wheel message in a
        // mode that retunes, so the count of zero in client mode also shows that a dropped note
        // leaves no stray bend behind.
        runtime.setRetuning (61, 1.0);
        t.project->setMTSMode (row.mode);
        t.sendNote (61);
        EXPECT_EQ (t.sent.size(), row.expectedOnMessages);
        t.sent.clear();
        t.sendNote (61, false);
        ASSERT_EQ (t.sent.size(), 1u);
        EXPECT_TRUE (t.sent[0].isNoteOff());
    }
}

TEST (ZarpoProjectTransport, MicrotuningCallsGoToTheProcessWideFacade)
{
    ZARPO_REQUIRE_NO_MTS_RUNTIME();
    TransportProject t;
    testing::FreshMTSState fresh;
    const auto scl = testing::writeTuningFile (t.home.getFolder(), "just.scl", testing::justMajorScaleText());
    const auto kbm = testing::writeTuningFile (t.home.getFolder(), "white.kbm", testing::whiteKeysMappingText());

    // Loading tuning files is refused outside master mode, so both calls return false here and the
    // name stays at the default. The master's stored path is checked after the loop to show that a
    // refused load left nothing behind.
    for (const auto mode : { MTSMode::Off, MTSMode::Client })
    {
        SCOPED_TRACE (mtsModeToString (mode).toRawUTF8());
        t.project->setMTSMode (mode);
        EXPECT_EQ (MTSManager::getInstance().getMode(), mode);
        EXPECT_EQ (t.project->getMTSMode(), mode);
        EXPECT_FALSE (t.project->hasMTSTuningSource());
        EXPECT_EQ (t.project->getMTSScaleName(), "12-TET");
        EXPECT_FALSE (t.project->loadMTSTuning (scl));
        EXPECT_FALSE (t.project->loadMTSKeyboardMapping (kbm));
    }
    EXPECT_EQ (MTSESPMaster::getInstance().getCurrentSCLPath(), "");

    // Master mode: the files make the tuning that a built-in instrument's notes follow.
    t.project->setMTSMode (MTSMode::Master);
    ASSERT_TRUE (t.project->loadMTSTuning (scl));
    ASSERT_TRUE (t.project->loadMTSKeyboardMapping (kbm));
    EXPECT_TRUE (t.project->hasMTSTuningSource());
    EXPECT_EQ (t.project->getMTSScaleName(), "Just major");

    PluginNode node;
    node.internalType = "pravino";
    node.track = t.project->getEdit()->insertNewAudioTrack();
    // Marks the MPE set-up as already sent, so that the drained queue is expected to hold the bend
    // and the note and nothing else.
    node.mpeConfigSent = true;
    NoteEvent event;
    event.note.pitch = 60;
    event.note.velocity = 0.5f;
    node.receiveNoteEvent (event);
    event.note.pitch = 61;   // a black key: left out
    node.receiveNoteEvent (event);
    juce::MidiBuffer buffer;
    node.track->getLiveMidiQueue().drainInto (buffer, 0);
    std::vector<juce::MidiMessage> injected;
    for (const auto metadata : buffer)
        injected.push_back (metadata.getMessage());
    // Two messages come from two note events: the white key gives a bend and a note-on, and the
    // unmapped black key gives neither. The bend is small because of the wide range: 0.15641 / 48
    // * 8192 is about 26.7 steps above the centre of 8192.
    ASSERT_EQ (injected.size(), 2u);
    EXPECT_TRUE (injected[0].isPitchWheel());
    EXPECT_EQ (injected[0].getPitchWheelValue(), 8218);   // +0.15641 semitone of a 48-semitone range
    EXPECT_TRUE (injected[1].isNoteOn());
    EXPECT_EQ (injected[1].getNoteNumber(), 60);

    // The mode is still master, so after the reset the name is the one for a scale without a file,
    // not the 12-TET reported in the other modes.
    t.project->resetMTSTuning();
    EXPECT_EQ (t.project->getMTSScaleName(), "Scale from patch");
}

// An end beat of -1 means the clock has no end. With song mode on, the end is the sum of the
// section lengths, 4 + 2 = 6 bars, times the beats in a bar. Edits to the arrangement reach the
// clock through updateArrangementTransport, so it is called after each change.
TEST (ZarpoProjectTransport, SongModeSetsTheClockEndBeat)
{
    TransportProject t;
    auto& song = t.project->getSongArrangement();
    SongSection a, b;
    a.lengthBars = 4;
    b.lengthBars = 2;
    song.addSection (a);
    song.addSection (b);
    t.project->updateArrangementTransport();
    EXPECT_EQ (t.clock().getEndBeat(), -1.0);   // song mode off

    // Switching the mode on does not by itself move the clock's end; the update call that follows
    // does.
    song.setSongMode (true);
    t.project->updateArrangementTransport();
    EXPECT_DOUBLE_EQ (t.clock().getEndBeat(), 6.0 * t.clock().getBeatsPerBar());

    song.clearSections();
    t.project->updateArrangementTransport();
    EXPECT_EQ (t.clock().getEndBeat(), -1.0);
}

//==============================================================================
namespace
{
/** A project whose pattern node has a track named after it, as a node with audio would. */
struct NodeTrackProject : TransportProject
{
    NodeTrackProject()
    {
        // The track is tied to the node by nothing but the shared name, so the project has to find
        // it through its lookup by name. The node is owned by the project and the track by the
        // edit; both pointers here are borrowed.
        node = t().addNode (std::make_unique<Pattern>());
        node->name = "Bells";
        track = project->getEdit()->insertNewAudioTrack();
        track->setName ("Bells");
    }

    ZarpoProject& t() { return *project; }

    // Lists the track's plug-in types in processing order, so a test can compare the whole chain
    // at once. It hides the base fixture's chain(), which returns the mastering plug-in instead.
    juce::StringArray chain() const
    {
        juce::StringArray types;
        for (auto* p : track->pluginList)
            types.add (p->getPluginType());
        return types;
    }

    // Gives null if the plug-in at that position is not a send, so the index must match the chain
    // the test has just checked.
    engine::AuxSendPlugin* send (int index) const { return dynamic_cast<engine::AuxSendPlugin*> (track->pluginList[index]); }

    CompositionNode* node = nullptr;
    engine::AudioTrack* track = nullptr;
};
} // namespace

// Inserting the mixer channel takes over the job of the track's own fader: the volume plug-in
// returns to 0 dB and its pan to the centre, so that level and pan are not applied twice. New
// sends start at -100 dB, which keeps a node out of the buses until its send is raised.
TEST (ZarpoProjectTrackPlugins, MixerChannelAndSendsMakeTheChannelChain)
{
    NodeTrackProject t;
    ASSERT_EQ (t.chain(), juce::StringArray ({ "volume", "level" }));
    auto* volume = dynamic_cast<engine::VolumeAndPanPlugin*> (t.track->pluginList[0]);
    // The fader and pan are moved away from their neutral values first; without that, the later
    // checks for 0 dB and centre would pass even if nothing had been reset.
    volume->volParam->setParameter (engine::decibelsToVolumeFaderPosition (-12.0f), juce::dontSendNotification);
    volume->panParam->setParameter (0.5f, juce::dontSendNotification);

    // The second round repeats both inserts to show that they add nothing when the plug-ins are
    // already there.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        t.project->insertMixerChannelPlugin (t.node);
        t.project->insertBusSendPlugins (t.node);
        EXPECT_EQ (t.chain(), juce::StringArray ({ "auxsend", "auxsend", "zarpo_mixer_channel", "volume", "level" }));
    }
    EXPECT_EQ (t.send (0)->busNumber.get(), 0);
    EXPECT_EQ (t.send (1)->busNumber.get(), 1);
    EXPECT_FLOAT_EQ (t.send (0)->getGainDb(), -100.0f);
    EXPECT_FLOAT_EQ (t.send (1)->getGainDb(), -100.0f);
    EXPECT_NEAR (volume->getVolumeDb(), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ (volume->getPan(), 0.0f);
    EXPECT_EQ (t.project->findMixerChannelPlugin (t.node), t.track->pluginList[2]);

    t.project->removeBusSendPlugins (t.node);
    t.project->removeMixerChannelPlugin (t.node);
    EXPECT_EQ (t.chain(), juce::StringArray ({ "volume", "level" }));
}

// Levels are linear gains converted with 20 * log10, so 0.5 gives -6.0206 dB. At 0.001 and below
// the result jumps to -100 dB instead of the calculated -60, and zero or negative levels, which
// have no logarithm, take the same value.
TEST (ZarpoProjectTrackPlugins, BusSendLevelsFollowTheDecibelTable)
{
    NodeTrackProject t;
    t.project->insertBusSendPlugins (t.node);
    // Without a mixer channel the sends go ahead of the last plug-in.
    ASSERT_EQ (t.chain(), juce::StringArray ({ "volume", "auxsend", "auxsend", "level" }));
    struct Row
    {
        const char* name;
        float level, expectedDb;
    };
    const Row rows[] = { { "unity", 1.0f, 0.0f }, { "half", 0.5f, -6.0206f }, { "at the floor", 0.001f, -100.0f },
                         { "below the floor", 0.0001f, -100.0f }, { "zero", 0.0f, -100.0f }, { "negative", -1.0f, -100.0f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        t.project->updateBusSendLevel (t.node, 1, row.level);
        // Bus 1 is the second send, at index 2 because the volume plug-in takes index 0. The send
        // for bus 0 at index 1 is checked each time to show that the update picks by bus number
        // and leaves the other alone.
        EXPECT_NEAR (t.send (2)->getGainDb(), row.expectedDb, 0.01f);
        EXPECT_FLOAT_EQ (t.send (1)->getGainDb(), -100.0f);
    }
}

// The tap goes after the volume plug-in, so it captures the signal with the fader applied, and a
// second insert leaves the chain unchanged.
TEST (ZarpoProjectTrackPlugins, CaptureTapSitsAheadOfTheMeterOnce)
{
    NodeTrackProject t;
    t.project->insertRecordingCapturePlugin (t.node);
    t.project->insertRecordingCapturePlugin (t.node);
    EXPECT_EQ (t.chain(), juce::StringArray ({ "volume", "zarpo_recording_capture", "level" }));
    EXPECT_NE (t.project->findRecordingCapturePlugin (t.node), nullptr);
    t.project->removeRecordingCapturePlugin (t.node);
    EXPECT_EQ (t.project->findRecordingCapturePlugin (t.node), nullptr);
}

// Asking for "off" on a track without the plug-in adds nothing. Once added, it sits at the head of
// the chain so that later plug-ins get the duplicated signal, and switching off disables it in
// place rather than removing it.
TEST (ZarpoProjectTrackPlugins, MonoDuplicatorIsAddedOnceAndThenOnlySwitched)
{
    NodeTrackProject t;
    t.project->updateMonoDuplicator (t.track, false);
    EXPECT_EQ (t.chain(), juce::StringArray ({ "volume", "level" }));
    t.project->updateMonoDuplicator (t.track, true);
    t.project->updateMonoDuplicator (t.track, true);
    EXPECT_EQ (t.chain(), juce::StringArray ({ "zarpo_mono_duplicator", "volume", "level" }));
    t.project->updateMonoDuplicator (t.track, false);
    EXPECT_EQ (t.chain().size(), 3);
    EXPECT_FALSE (t.track->pluginList[0]->isEnabled());
}

// A track tagged with a node's id belongs to that node even when another node has the same name,
// and the name is used only for an untagged track. Without that order, two nodes called "Bells"
// could end up sharing one track.
TEST (ZarpoProjectTrackPlugins, TracksAreFoundByNodeIdBeforeName)
{
    NodeTrackProject t;
    EXPECT_EQ (t.project->findTrackForNode (t.node), t.track);

    // A second node of the same name owns its tagged track; the untagged one is the first node's.
    auto* twin = t.project->addNode (std::make_unique<Pattern>());
    twin->name = "Bells";
    auto* twinTrack = t.project->getEdit()->insertNewAudioTrack();
    twinTrack->setName ("Bells");
    twinTrack->setNodeId (twin->id.toString());
    EXPECT_EQ (t.project->findTrackForNode (twin), twinTrack);
    EXPECT_EQ (t.project->findTrackForNode (t.node), t.track);

    auto* stranger = t.project->addNode (std::make_unique<Pattern>());
    stranger->name = "Nobody";
    EXPECT_EQ (t.project->findTrackForNode (stranger), nullptr);
    // With no track to work on, the inserts must return quietly, and looking up a null node must
    // give null rather than fail.
    t.project->insertMixerChannelPlugin (stranger);
    t.project->insertBusSendPlugins (stranger);
    EXPECT_EQ (t.project->findMixerChannelPlugin (stranger), nullptr);
    EXPECT_EQ (t.project->findTrackForNode (nullptr), nullptr);
}

// The chosen device's name is written back to the node, so the choice is visible afterwards. The
// track starts muted because the input feeds no other node yet, and the mono setting puts the
// duplicator at the head of its chain.
TEST (ZarpoProjectAudioInput, NodeWithoutADeviceNameTakesTheFirstInput)
{
    TransportProject t;
    t.engine.getDeviceManager().setHostedDevices (2, 2);
    auto* node = static_cast<AudioInputNode*> (t.project->addNode (std::make_unique<AudioInputNode>()));
    node->name = "Mic";
    node->monoInput = true;
    t.project->wireUpAudioInput (node);

    ASSERT_NE (node->track, nullptr);
    EXPECT_EQ (node->track->getName(), "Mic");
    EXPECT_EQ (node->inputDevice, "Host Input");
    EXPECT_TRUE (node->track->isMuted());   // no outputs yet
    EXPECT_EQ (node->track->pluginList[0]->getPluginType(), "zarpo_mono_duplicator");
    EXPECT_EQ (t.project->findTrackForNode (node), node->track);

    // Being named on the node is not enough: the playback context's input instance must also
    // target the node's track, or no audio would arrive there.
    auto* device = t.engine.getDeviceManager().getWaveInputDevices().getFirst();
    auto* context = t.project->getEdit()->getTransport().getCurrentPlaybackContext();
    ASSERT_NE (context, nullptr);
    ASSERT_NE (context->getInputFor (device), nullptr);
    EXPECT_EQ (context->getInputFor (device)->getTarget(), node->track->itemID);

    t.project->removeAudioInputTrack (node);
    EXPECT_EQ (node->track, nullptr);
}

TEST (ZarpoProjectAudioInput, ANewEditLeavesNoNodePointingAtAFreedTrack)
{
    TransportProject t;
    auto* input = static_cast<AudioInputNode*> (t.project->addNode (std::make_unique<AudioInputNode>()));
    auto* linkInput = static_cast<LinkAudioInputNode*> (t.project->addNode (std::make_unique<LinkAudioInputNode>()));
    t.project->wireUpAudioInput (input);
    t.project->wireUpLinkAudioInput (linkInput);
    ASSERT_NE (input->track, nullptr);

    // Replacing the edit destroys its tracks while the nodes live on, so their track pointers have
    // to be cleared. The two calls at the end must then cope with nodes that have no track.
    t.project->createDefaultEdit();
    EXPECT_EQ (input->track, nullptr);
    EXPECT_EQ (linkInput->track, nullptr);
    t.project->updateAudioInputRouting (input);
    t.project->rebindLinkAudioInputPlugins();
}

// A device name that matches nothing is kept as it is and does not fall back to the first input,
// so the first node keeps its binding. When the second node then names the real device, that
// device's target moves to the second node's track.
TEST (ZarpoProjectAudioInput, RebindingMovesTheDeviceToTheNodesTrackOnly)
{
    TransportProject t;
    t.engine.getDeviceManager().setHostedDevices (2, 2);
    auto* first = static_cast<AudioInputNode*> (t.project->addNode (std::make_unique<AudioInputNode>()));
    first->name = "First";
    t.project->wireUpAudioInput (first);
    auto* second = static_cast<AudioInputNode*> (t.project->addNode (std::make_unique<AudioInputNode>()));
    second->name = "Second";
    second->inputDevice = "Not there";
    t.project->wireUpAudioInput (second);
    EXPECT_EQ (second->inputDevice, "Not there");

    auto* device = t.engine.getDeviceManager().getWaveInputDevices().getFirst();
    auto* context = t.project->getEdit()->getTransport().getCurrentPlaybackContext();
    EXPECT_EQ (context->getInputFor (device)->getTarget(), first->track->itemID);

    second->inputDevice = "Host Input";
    t.project->updateAudioInputDevice (second);
    EXPECT_EQ (context->getInputFor (device)->getTarget(), second->track->itemID);
}

// Connecting sends the input's track into the effect's track and unmutes both. The effect is muted
// beforehand so that its unmuting can be seen. The capture tap exists only while the connection
// does: disconnecting removes it and mutes the input again.
TEST (ZarpoProjectAudioInput, InputIntoAnEffectIsRoutedThroughItAndCaptured)
{
    TransportProject t;
    t.engine.getDeviceManager().setHostedDevices (2, 2);
    auto* input = static_cast<AudioInputNode*> (t.project->addNode (std::make_unique<AudioInputNode>()));
    input->name = "Mic";
    t.project->wireUpAudioInput (input);
    auto* effect = t.project->loadInternalEffectAsNode ("reverb");
    ASSERT_NE (effect, nullptr);
    ASSERT_NE (effect->track, nullptr);
    effect->track->setMute (true);
    ASSERT_TRUE (input->track->isMuted());

    ASSERT_TRUE (t.project->connectNodes (input, effect));
    EXPECT_EQ (input->track->getOutput().getDestinationTrack(), effect->track.get());
    EXPECT_FALSE (input->track->isMuted());
    EXPECT_FALSE (effect->track->isMuted());
    EXPECT_NE (t.project->findRecordingCapturePlugin (input), nullptr);

    t.project->disconnectNodes (input, effect);
    EXPECT_TRUE (input->track->isMuted());      // no outputs left
    EXPECT_EQ (t.project->findRecordingCapturePlugin (input), nullptr);
}

TEST (ZarpoProjectAudioInput, RemovingTheNodeTakesItsTrackAndInputBinding)
{
    TransportProject t;
    t.engine.getDeviceManager().setHostedDevices (2, 2);
    auto* input = static_cast<AudioInputNode*> (t.project->addNode (std::make_unique<AudioInputNode>()));
    input->name = "Mic";
    t.project->wireUpAudioInput (input);
    ASSERT_NE (input->track, nullptr);
    // The id is copied before the removal because the node and its track must not be read
    // afterwards. The count is taken here too, so the test does not depend on how many tracks a
    // new edit starts with.
    const auto trackId = input->track->itemID;
    const auto tracks = t.project->getEdit()->getNumAudioTracks();

    t.project->removeNode (input);
    EXPECT_EQ (t.project->getEdit()->getNumAudioTracks(), tracks - 1);
    auto* device = t.engine.getDeviceManager().getWaveInputDevices().getFirst();
    auto* context = t.project->getEdit()->getTransport().getCurrentPlaybackContext();
    ASSERT_NE (context, nullptr);
    // The input instance may be missing altogether after the removal, which is also a valid
    // result; if it is still there, it must not target the removed track.
    if (auto* instance = context->getInputFor (device))
    {
        EXPECT_NE (instance->getTarget(), trackId);
    }
}

namespace
{
/** A card with two stereo inputs, so an input node can be moved from one to the other. */
zarpo::testing::TestSoundCardSpec twoInputCard()
{
    return { "Two Input Card", "TwoInputs", { "A L", "A R", "B L", "B R" }, { "Out L", "Out R" }, { 48000.0 }, { 256 } };
}
} // namespace

TEST (ZarpoProjectAudioInput, RebindingToTheOtherInputStopsTheOldOneFeedingTheTrack)
{
    TransportProject t;
    auto& devices = t.engine.getDeviceManager();
    auto& juceManager = devices.deviceManager;
    juceManager.addAudioDeviceType (std::make_unique<zarpo::testing::TestSoundCardType> (twoInputCard()));
    juceManager.setCurrentAudioDeviceType ("TwoInputs", true);
    // All four input channels are requested so that both stereo pairs open; JUCE returns an empty
    // string on success and an error text otherwise.
    ASSERT_TRUE (juceManager.initialise (4, 2, nullptr, true).isEmpty());
    // The card's arrival reaches the engine through the message queue.
    for (int i = 0; i < 20000 && devices.getWaveInputDevices().size() < 2; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    ASSERT_EQ (devices.getWaveInputDevices().size(), 2);
    auto* a = devices.getWaveInputDevices()[0];
    auto* b = devices.getWaveInputDevices()[1];

    auto* node = static_cast<AudioInputNode*> (t.project->addNode (std::make_unique<AudioInputNode>()));
    node->name = "Mic";
    node->inputDevice = a->getName();
    t.project->wireUpAudioInput (node);
    ASSERT_NE (node->track, nullptr);
    auto* context = t.project->getEdit()->getTransport().getCurrentPlaybackContext();
    ASSERT_NE (context, nullptr);
    ASSERT_NE (context->getInputFor (a), nullptr);
    EXPECT_EQ (context->getInputFor (a)->getTarget(), node->track->itemID);

    node->inputDevice = b->getName();
    t.project->updateAudioInputDevice (node);
    ASSERT_NE (context->getInputFor (b), nullptr);
    EXPECT_EQ (context->getInputFor (b)->getTarget(), node->track->itemID);
    // The old input must let go of the track as well. If both inputs kept the same target, the
    // track would receive the two signals mixed.
    EXPECT_NE (context->getInputFor (a)->getTarget(), node->track->itemID);
    // Closes the made-up card while the engine that owns the device manager is still fully alive.
    juceManager.closeAudioDevice();
}

// The plug-in gets its controller when Link audio mode is switched on and loses it when the mode
// is switched off, while the track stays in place. Having a controller does not mean being
// subscribed, which also needs a peer that announces the named channel.
TEST (ZarpoProjectLinkAudioInput, TrackPlaysSilenceAndFollowsTheLinkMode)
{
    TransportProject t;
    auto* node = static_cast<LinkAudioInputNode*> (t.project->addNode (std::make_unique<LinkAudioInputNode>()));
    node->name = "Peer Drums";
    node->linkPeer = "Other";
    node->linkChannel = "Drums";
    t.project->wireUpLinkAudioInput (node);

    ASSERT_NE (node->track, nullptr);
    EXPECT_EQ (node->track->getName(), "Peer Drums");
    auto* plugin = dynamic_cast<LinkAudioInputPlugin*> (node->track->pluginList[0]);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getController(), nullptr);
    EXPECT_FALSE (plugin->isSubscribed());

    t.project->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    EXPECT_NE (plugin->getController(), nullptr);
    EXPECT_FALSE (plugin->isSubscribed());   // no peer announces the channel
    t.project->setLinkMode (ZarpoProject::LinkMode::Off);
    EXPECT_EQ (plugin->getController(), nullptr);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // A lone full-scale sample shows that the plug-in replaces the buffer's contents: with no
    // source it must write silence, not pass through what was there.
    buffer.setSample (0, 10, 1.0f);
    engine::PluginRenderContext rc;
    rc.destBuffer = &buffer;
    rc.bufferNumSamples = 64;
    plugin->applyToBuffer (rc);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (ZarpoProjectTransport, CountInClicksAreRenderedIntoTheHostOutputBeforeBeatZero)
{
    TransportProject t;
    auto& host = t.engine.getDeviceManager().getHostedAudioDeviceInterface();
    // The hosted device is set up before a new edit is made, so that the edit under test is built
    // with the stereo output already in place.
    host.initialise ({ 44100.0, 512, 2, 2, {}, {} });
    t.project->createDefaultEdit();
    host.prepareToPlay (44100.0, 512);
    t.project->getMetronome()->enabled = false;

    t.project->playWithCountIn (4.0);
    t.project->getEdit()->getTransport().ensureContextAllocated();
    t.project->getEdit()->dispatchPendingUpdates();

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // The extremes are chosen so that min and max take the first real value. If no click sounded,
    // the first beat would stay at 1.0e9 and fail its check, whereas the last beat alone would
    // pass; that is why the number of blocks is checked too.
    double firstClickBeat = 1.0e9, lastClickBeat = -1.0e9;
    int blocksWithSound = 0;
    for (int b = 0; b < 400; ++b)   // about 4.6 s: the count-in and two beats after it
    {
        // A block of 512 samples at 44100 Hz lasts 11.61 ms, but the clock moves in whole
        // milliseconds. The pattern 11, 12, 12 averages 11.67 ms, which keeps the clock and the
        // rendered audio nearly in step over the run.
        t.runFor (b % 3 == 0 ? 11 : 12);   // 11.6 ms of clock per block
        block.clear();
        host.processBlock (block, midi);
        if (block.getMagnitude (0, 0, 512) > 0.01f)
        {
            ++blocksWithSound;
            firstClickBeat = std::min (firstClickBeat, t.clock().getCurrentBeat());
            lastClickBeat = std::max (lastClickBeat, t.clock().getCurrentBeat());
        }
    }
    EXPECT_LT (firstClickBeat, -2.0);   // count-in clicks reach the master output
    EXPECT_GT (blocksWithSound, 4);
    EXPECT_LT (lastClickBeat, 1.0);     // switched off: beat 0 is the last click
    EXPECT_GT (t.clock().getCurrentBeat(), 1.5);
    t.project->stop();
}

namespace
{
/** A Link session without a network that records what the project asks of it. */
class FakeLinkSession : public engine::LinkBackend
{
public:
    void setCallbacks (Callbacks c) override { callbacks = std::move (c); }
    void enable (bool b) override { enabled = b; }
    void enableStartStopSync (bool b) override { startStopSync = b; }
    std::size_t getNumPeers() const override { return 0; }
    void requestTempo (double bpm) override { requestedTempi.push_back (bpm); }
    void requestStartStop (bool playing) override { requestedStartStops.push_back (playing); }
    std::chrono::microseconds now() const noexcept override { return std::chrono::microseconds (0); }
    double beatAtTime (std::chrono::microseconds, double) const noexcept override { return 0.0; }

    Callbacks callbacks;
    bool enabled = false, startStopSync = false;
    std::vector<double> requestedTempi;
    std::vector<bool> requestedStartStops;
};

/** Delivers posted messages until done holds; the bound only ends a hang. */
void pumpUntil (const std::function<bool()>& done) { testing::pumpUntil (done, 30000); }
} // namespace

TEST (ZarpoProjectTransport, LinkModeWorksThroughTheSessionAndFollowsItsReports)
{
    TransportProject t;
    FakeLinkSession* fake = nullptr;
    // The factory has to be in place before the mode is switched, since that is when the session
    // is created. Ownership passes to the engine, and the raw pointer is kept just for looking at
    // the fake, so it is valid only as long as the engine keeps the session.
    t.project->getEdit()->getAbletonLink().setBackendFactory ([&fake] (double)
    {
        auto session = std::make_unique<FakeLinkSession>();
        fake = session.get();
        return session;
    });
    // Sync is set before a session exists, so the project must remember the setting and pass it on
    // when it enables the session.
    t.project->setLinkStartStopSync (true);
    t.project->setLinkMode (ZarpoProject::LinkMode::Link);
    ASSERT_NE (fake, nullptr);
    EXPECT_TRUE (fake->enabled);
    EXPECT_TRUE (fake->startStopSync);

    t.project->setTempo (90.0);
    EXPECT_EQ (fake->requestedTempi, std::vector<double> { 90.0 });
    EXPECT_DOUBLE_EQ (t.project->getTempo(), 120.0);

    t.project->play();
    EXPECT_EQ (fake->requestedStartStops, std::vector<bool> { true });
    EXPECT_FALSE (t.project->isPlaying());

    // The report is delivered through the message queue, so the new tempo shows only after
    // pumping. The check is repeated after each pump because pumping also ends at its bound,
    // without the condition being met.
    fake->callbacks.tempoChanged (100.0);
    pumpUntil ([&] { return t.project->getTempo() == 100.0; });
    EXPECT_DOUBLE_EQ (t.project->getTempo(), 100.0);
    EXPECT_DOUBLE_EQ (t.project->getBaseTempo(), 100.0);
    EXPECT_EQ (fake->requestedTempi.size(), 1u);   // a reported tempo is not proposed back

    fake->callbacks.startStopChanged (true);
    pumpUntil ([&] { return t.project->isPlaying(); });
    EXPECT_TRUE (t.project->isPlaying());
    fake->callbacks.startStopChanged (false);
    pumpUntil ([&] { return ! t.project->isPlaying(); });
    EXPECT_FALSE (t.project->isPlaying());

    t.project->setLinkMode (ZarpoProject::LinkMode::Off);
    EXPECT_FALSE (fake->enabled);
}

// The request goes to the connection, which limits it and reports 999 back. The base tempo then
// takes the reported value, unlike with Link off, where it keeps the unlimited 1500.
TEST (ZarpoProjectTransport, LinkAudioTempoComesBackLimitedFromTheConnection)
{
    TransportProject t;
    t.project->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    t.project->setTempo (1500.0);
    EXPECT_DOUBLE_EQ (t.project->getTempo(), 120.0);
    pumpUntil ([&] { return t.project->getTempo() != 120.0; });
    EXPECT_DOUBLE_EQ (t.project->getTempo(), 999.0);
    EXPECT_DOUBLE_EQ (t.project->getBaseTempo(), 999.0);
}
TEST (ZarpoProjectLinkAudioInput, PeerChannelPlaysAndTheTapSurvivesANewEdit)
{
    auto bus = testing::linkAudioTestBus();
    // The bus is shared between tests, so channels left on it are withdrawn before this one
    // announces its own, and again at the end.
    bus->withdrawAll();
    bus->announce ({ 41, "Other", "Bass" });

    TransportProject t;
    t.project->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    ASSERT_NE (t.chain(), nullptr);
    EXPECT_TRUE (t.chain()->hasLinkAudioTap());

    // Wires the node up, sends one block through the bus and tells whether it comes out. It
    // returns false at each missing piece instead of asserting, because gtest's fatal assertions
    // need a function that returns void.
    auto playsOnItsTrack = [&] (LinkAudioInputNode& node)
    {
        t.project->wireUpLinkAudioInput (&node);
        if (node.track == nullptr || node.track->pluginList.size() == 0)
            return false;
        auto* plugin = dynamic_cast<LinkAudioInputPlugin*> (node.track->pluginList[0]);
        if (plugin == nullptr || ! plugin->isSubscribed())
            return false;
        // As 16-bit samples, 8192 / 32768 is exactly 0.25, so the floats can be compared for
        // equality. Checking the last sample on the left and the first on the right shows that the
        // mono channel reaches both sides and fills the block to its end.
        const std::vector<std::int16_t> samples (128, 8192);
        bus->deliver (41, samples.data(), 128, 1, 48000);
        juce::AudioBuffer<float> buffer (2, 128);
        buffer.clear();
        engine::PluginRenderContext rc;
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = 128;
        plugin->applyToBuffer (rc);
        return buffer.getSample (0, 127) == 0.25f && buffer.getSample (1, 0) == 0.25f;
    };
    auto addNode = [&]
    {
        auto* node = static_cast<LinkAudioInputNode*> (t.project->addNode (std::make_unique<LinkAudioInputNode>()));
        node->name = "Peer Bass";
        node->linkPeer = "Other";
        node->linkChannel = "Bass";
        return node;
    };

    auto* node = addNode();
    EXPECT_TRUE (playsOnItsTrack (*node));

    // A new edit (as a load builds one) gets the tap on its own master, and the input plays again.
    t.project->createDefaultEdit();
    ASSERT_NE (t.chain(), nullptr);
    EXPECT_TRUE (t.chain()->hasLinkAudioTap());
    // The same node is wired up again because its earlier track went with the old edit; it needs a
    // new track and a new subscription to the channel.
    EXPECT_TRUE (playsOnItsTrack (*node));

    // Clearing the project keeps the Link mode, so the new master must get its tap without another
    // setLinkMode call. The old node pointer is not used after this point, and a new node is added
    // instead.
    t.project->clear();
    EXPECT_EQ (t.project->getLinkMode(), ZarpoProject::LinkMode::LinkAudio);
    ASSERT_NE (t.chain(), nullptr);
    EXPECT_TRUE (t.chain()->hasLinkAudioTap());
    EXPECT_TRUE (playsOnItsTrack (*addNode()));
    bus->withdrawAll();
}
} // namespace zarpo
