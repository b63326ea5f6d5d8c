#include "core/ZarpoProject.h"

#include "audio/Metronome.h"
#include "composition/Pattern.h"
#include "core/HostMidiCollector.h"
#include "engine/Engine.h"
#include "support/AllocationCounter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::Note;
using zarpo::NoteEvent;
using zarpo::Pattern;
using zarpo::PolyrhythmClock;
using zarpo::ZarpoProject;

namespace
{
/** An engine that opens no device, as in a plug-in build. */
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A project on a headless engine whose clock runs on a hand-driven millisecond counter. */
struct TestProject
{
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<Headless>() };
    std::int64_t nowMs = 0;
    std::vector<std::function<void()>> posted;
    std::unique_ptr<ZarpoProject> project;

    TestProject()
    {
        PolyrhythmClock::Environment env;
        env.nowMs = [this] { return nowMs; };
        env.postToMessageThread = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        project = std::make_unique<ZarpoProject> (engine, std::move (env));
    }

    ~TestProject() { project.reset(); }

    PolyrhythmClock& clock() { return project->getClock(); }

    /** Lets the clock's timer fire once a millisecond for ms milliseconds. */
    void runFor (int ms)
    {
        for (int i = 0; i < ms; ++i)
        {
            ++nowMs;
            clock().hiResTimerCallback();
        }
    }

    void runPosted()
    {
        auto calls = std::move (posted);
        posted.clear();
        for (auto& call : calls)
            call();
    }
};

/** Writes down when it is processed and what it saw. */
class ProbeNode : public CompositionNode
{
public:
    explicit ProbeNode (std::vector<std::string>& traceToUse) : CompositionNode (Type::Transformer), trace (traceToUse)
    {
        addModulatableParam ("depth", "Depth", 0.0f, 1.0f, 0.5f);
    }

    void process (double deltaBeats) override
    {
        trace.push_back ("process");
        lastDelta = deltaBeats;
        modulationSeen = findParam ("depth")->modulation;
    }

    void reset() override { ++resets; }

    std::vector<std::string>& trace;
    double lastDelta = 0.0;
    float modulationSeen = -1.0f;
    int resets = 0;
};

const char* stageName (ZarpoProject::TickStage stage)
{
    using S = ZarpoProject::TickStage;
    switch (stage)
    {
        case S::songSections:           return "songSections";
        case S::conductor:              return "conductor";
        case S::sceneCrossfade:         return "sceneCrossfade";
        case S::clearNodeModulation:    return "clearNodeModulation";
        case S::syncTargetBaseValues:   return "syncTargetBaseValues";
        case S::syncSourceParameters:   return "syncSourceParameters";
        case S::tempoBaseValue:         return "tempoBaseValue";
        case S::automation:             return "automation";
        case S::modulationMatrix:       return "modulationMatrix";
        case S::writeModulation:        return "writeModulation";
        case S::granularParameters:     return "granularParameters";
        case S::tempoModulation:        return "tempoModulation";
    }
    return "?";
}

Note beatNote (double start, int channel, float velocity, double duration = 0.5)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.pitch = 60 + (int) start;
    n.channel = channel;
    n.velocity = velocity;
    return n;
}
} // namespace

TEST (ZarpoProject, OneClockStepRunsTheTickStagesInOrderBeforeAnyNode)
{
    TestProject t;
    std::vector<std::string> trace;
    auto* probe = static_cast<ProbeNode*> (t.project->addNode (std::make_unique<ProbeNode> (trace)));
    t.clock().assignNodeToTrack (probe, 0);
    probe->applyModulation ("depth", 0.25f);
    t.project->onTickStage = [&] (ZarpoProject::TickStage stage) { trace.push_back (stageName (stage)); };

    t.clock().advanceManually (8.0);

    const std::vector<std::string> expected {
        "songSections", "conductor", "sceneCrossfade", "clearNodeModulation", "syncTargetBaseValues",
        "syncSourceParameters", "tempoBaseValue", "automation", "modulationMatrix", "writeModulation",
        "granularParameters", "tempoModulation", "process"
    };
    EXPECT_EQ (trace, expected);
    EXPECT_DOUBLE_EQ (probe->lastDelta, 120.0 / 60000.0 * 8.0);
    EXPECT_EQ (probe->modulationSeen, 0.0f);        // cleared by this step's tick
    EXPECT_TRUE (t.project->getMetronome()->playing.load());
    EXPECT_DOUBLE_EQ (t.project->getMetronome()->beatPosition.load(), 0.016);
}

TEST (ZarpoProject, CountInRunsNoTickAndReportsTheBeatToTheMetronome)
{
    TestProject t;
    int stages = 0;
    t.project->onTickStage = [&] (ZarpoProject::TickStage) { ++stages; };
    t.clock().startAtBeat (-1.0);
    t.runFor (100);
    EXPECT_EQ (stages, 0);
    EXPECT_LT (t.project->getMetronome()->beatPosition.load(), 0.0);
    EXPECT_TRUE (t.project->getMetronome()->playing.load());
}

TEST (ZarpoProject, SongSectionsApplyTheirSeedOnceWhenTheyBegin)
{
    TestProject t;
    auto& song = t.project->getSongArrangement();
    zarpo::SongSection first, second;
    first.lengthBars = 1;
    first.randomSeed = 77;
    second.lengthBars = 1;
    song.addSection (first);
    song.addSection (second);
    song.setSongMode (true);
    auto* pattern = t.project->addNode (std::make_unique<Pattern>());

    t.clock().advanceManually (8.0);
    EXPECT_EQ (t.project->getRandomSeed(), 77u);
    EXPECT_EQ (pattern->getRandomSeed(), 77u);

    pattern->setRandomSeed (5);
    t.clock().advanceManually (8.0);                // same section: nothing again
    EXPECT_EQ (pattern->getRandomSeed(), 5u);

    t.clock().startAtBeat (4.0);                    // the second section has no seed
    t.clock().advanceManually (8.0);
    EXPECT_EQ (t.project->getRandomSeed(), 77u);
    EXPECT_EQ (pattern->getRandomSeed(), 5u);
}

TEST (ZarpoProject, TempoModulationMovesTheClockOnlyWithoutLink)
{
    struct Case { const char* name; ZarpoProject::LinkMode mode; double expected; };
    for (auto c : { Case { "Link off", ZarpoProject::LinkMode::Off, 130.0 }, Case { "Link on", ZarpoProject::LinkMode::Link, 120.0 } })
    {
        SCOPED_TRACE (c.name);
        TestProject t;
        t.project->setLinkMode (c.mode);
        t.project->getTempoTarget()->setModulationSum (10.0f);
        t.clock().advanceManually (8.0);
        EXPECT_DOUBLE_EQ (t.clock().getMasterTempo(), c.expected);
    }
}

TEST (ZarpoProject, NodesAreOwnedFoundAndRemovedWithTheirTargets)
{
    TestProject t;
    auto& matrix = t.project->getModulationMatrix();
    const auto targetsBefore = matrix.getNumTargets();

    auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    EXPECT_EQ (pattern->connectionLock, &t.clock().getLock());
    EXPECT_EQ (matrix.getNumTargets(), targetsBefore + 3);
    EXPECT_NE (matrix.getTarget (pattern->id.toString() + ":transpose"), nullptr);
    EXPECT_EQ (t.project->findNodeById (pattern->id), pattern);
    EXPECT_EQ (t.project->findNodeById (juce::Uuid::null()), nullptr);
    EXPECT_EQ (t.project->findNodeById (juce::Uuid()), nullptr);

    t.project->wireUpPattern (pattern);
    EXPECT_EQ (t.clock().getRatioTrack (0)->nodes.size(), 1u);
    EXPECT_TRUE ((bool) pattern->onNoteEvent);

    Pattern stranger;                               // not the project's: detached, not deleted
    t.project->removeNode (&stranger);
    t.project->removeNode (nullptr);
    EXPECT_EQ (t.project->getNodes().size(), 1u);

    const auto id = pattern->id;
    t.project->removeNode (pattern);
    EXPECT_TRUE (t.project->getNodes().empty());
    EXPECT_EQ (t.project->findNodeById (id), nullptr);
    EXPECT_TRUE (t.clock().getRatioTrack (0)->nodes.empty());
    EXPECT_EQ (matrix.getTarget (id.toString() + ":transpose"), nullptr);
}

TEST (ZarpoProject, ClearEmptiesTheProjectAndKeepsItsLinkMode)
{
    TestProject t;
    auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    t.project->wireUpPattern (pattern);
    t.project->setLinkMode (ZarpoProject::LinkMode::Link);
    t.project->getEdit()->insertNewAudioTrack();

    t.project->clear();
    EXPECT_TRUE (t.project->getNodes().empty());
    EXPECT_TRUE (t.clock().getRatioTrack (0)->nodes.empty());
    EXPECT_EQ (t.project->getLinkMode(), ZarpoProject::LinkMode::Link);
    ASSERT_NE (t.project->getEdit(), nullptr);
    EXPECT_EQ (t.project->getEdit()->getNumAudioTracks(), 0);      // a fresh edit
    EXPECT_TRUE (t.project->getEdit()->getAbletonLink().isEnabled());
    EXPECT_TRUE (t.project->getEdit()->getTransport().endToEnd.get());
    EXPECT_NE (t.project->getTempoTarget(), nullptr);

    t.project->addNode (std::make_unique<Pattern>());
    auto* editBefore = t.project->getEdit();
    t.project->getEdit()->insertNewAudioTrack();
    t.project->resetNodes();
    EXPECT_TRUE (t.project->getNodes().empty());
    EXPECT_EQ (t.project->getEdit(), editBefore);                  // the edit stays
    EXPECT_EQ (t.project->getEdit()->getNumAudioTracks(), 1);
}

TEST (ZarpoProject, EndBeatStopsTheWholeProjectSoNotesEnd)
{
    TestProject t;
    auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    pattern->states[0].notes = { beatNote (0.0, 1, 0.9f, 8.0) };
    pattern->reserveStorage();
    t.project->wireUpPattern (pattern);
    std::vector<NoteEvent> events;
    const auto route = pattern->onNoteEvent;
    pattern->onNoteEvent = [&] (const NoteEvent& e) { events.push_back (e); route (e); };

    t.clock().setEndBeat (1.0);
    t.project->playInternal();
    t.runFor (600);                                 // 1.2 beats: the end is reached on the way
    EXPECT_EQ (t.clock().getCurrentBeat(), 1.0);
    ASSERT_EQ (t.posted.size(), 1u);
    ASSERT_EQ (events.size(), 1u);                  // the long note still sounds
    EXPECT_TRUE (t.project->isPlaying());

    t.runPosted();
    EXPECT_FALSE (t.project->isPlaying());
    EXPECT_FALSE (t.project->getMetronome()->playing.load());
    ASSERT_EQ (events.size(), 2u);
    EXPECT_FALSE (events[1].noteOn);
}

TEST (ZarpoProject, PatternPlaysItsBeatsThroughTheRealClock)
{
    TestProject t;
    auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    pattern->states[0].length = 8.0;
    for (int beat = 0; beat < 8; ++beat)
        pattern->states[0].notes.push_back (beatNote (beat, beat + 1, 0.1f * (float) (beat + 1)));
    pattern->reserveStorage();
    t.project->wireUpPattern (pattern);
    std::vector<NoteEvent> events;
    const auto route = pattern->onNoteEvent;
    pattern->onNoteEvent = [&] (const NoteEvent& e) { if (e.noteOn) events.push_back (e); route (e); };

    t.project->playInternal();
    t.runFor (2000);                                // 2 s at 120 BPM: beats 0 up to 4
    t.project->stopInternal();

    ASSERT_GE (events.size(), 4u);
    ASSERT_LE (events.size(), 5u);
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (events[i].note.start, (double) i);
        EXPECT_EQ (events[i].note.channel, (int) i + 1);
        EXPECT_FLOAT_EQ (events[i].note.velocity, 0.1f * (float) (i + 1));
    }
}

TEST (ZarpoProject, ClockStepsWithWiredPatternsAllocateNothing)
{
    TestProject t;
    for (int n = 0; n < 4; ++n)
    {
        auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
        for (int i = 0; i < 32; ++i)
            pattern->states[0].notes.push_back (beatNote (i / 8.0, 1, 0.8f, 0.1));
        pattern->reserveStorage();
        t.project->wireUpPattern (pattern);
    }
    t.project->playInternal();
    t.runFor (200);

    zarpo::testing::ScopedAllocationCount count;
    t.runFor (2000);
    EXPECT_EQ (count.get().total(), 0);
}

TEST (ZarpoProject, HostSinkQueuesShortMessagesAtTheClockBeat)
{
    TestProject t;
    zarpo::HostMidiCollector collector;
    t.project->sendToHostMidiSink (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));   // no sink yet
    EXPECT_EQ (collector.getNumQueued(), 0);

    t.project->setHostMidiSink (&collector);
    t.clock().startAtBeat (2.5);
    t.project->sendToHostMidiSink (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    const juce::uint8 sysexData[] = { 1, 2, 3, 4 };
    t.project->sendToHostMidiSink (juce::MidiMessage::createSysExMessage (sysexData, 4));  // too long: dropped
    ASSERT_EQ (collector.getNumQueued(), 1);

    collector.drain ([] (const zarpo::HostMidiCollector::Slot& slot)
    {
        EXPECT_EQ (slot.numBytes, 3);
        EXPECT_EQ (slot.data[0], 0x90);
        EXPECT_EQ (slot.data[1], 60);
        EXPECT_EQ (slot.beat, 2.5);
    });

    int accepted = 0;
    const juce::uint8 clockByte = 0xf8;
    for (int i = 0; i < zarpo::HostMidiCollector::numSlots + 10; ++i)
        accepted += collector.push (&clockByte, 1, 0.0) ? 1 : 0;
    EXPECT_EQ (accepted, zarpo::HostMidiCollector::numSlots);       // a full queue drops
    EXPECT_FALSE (collector.push (&clockByte, 0, 0.0));
}

TEST (ZarpoProject, LinkModeTextsReadBackAndListenersHearChanges)
{
    struct Listener : ZarpoProject::LinkListener
    {
        int calls = 0;
        void linkStatusChanged() override { ++calls; }
    };

    for (auto mode : { ZarpoProject::LinkMode::Off, ZarpoProject::LinkMode::Link, ZarpoProject::LinkMode::LinkAudio })
        EXPECT_EQ (ZarpoProject::linkModeFromString (ZarpoProject::linkModeToString (mode)), mode);
    EXPECT_EQ (ZarpoProject::linkModeFromString ("link"), ZarpoProject::LinkMode::Off);

    TestProject t;
    Listener listener;
    t.project->addLinkListener (&listener);
    t.project->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    t.project->setLinkMode (ZarpoProject::LinkMode::LinkAudio);     // unchanged: nobody is told
    t.project->setLinkMode (ZarpoProject::LinkMode::Off);
    EXPECT_EQ (listener.calls, 2);
    t.project->removeLinkListener (&listener);
    t.project->setLinkMode (ZarpoProject::LinkMode::Link);
    EXPECT_EQ (listener.calls, 2);
}
