/*
 * Builds whole projects on a headless engine and checks the clock tick, node ownership, note
 * routing, mixer and track routing, and plug-in loading. TestProject replaces the clock's counter,
 * timer and message-thread posting: runFor advances time a millisecond at a time, and runPosted
 * later carries out what the clock posted. RoutingProject adds helpers that place nodes, send a
 * note straight into the routing and render audio blocks; arrivals are mostly read from each
 * node's activity counter. The clock's lock guards what the tick reads, so the routing helper
 * takes it before it sends a note.
 */
#include "core/ZarpoProject.h"

#include "audio/Metronome.h"
#include "composition/Generator.h"
#include "composition/GroupInputNode.h"
#include "composition/GroupOutputNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Sequencer.h"
#include "composition/transformers/Transformer.h"
#include "core/Logger.h"
#include "audio/MixerChannelPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/HostedAudioDeviceInterface.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "composition/Rhythm.h"
#include "core/HostMidiCollector.h"
#include "engine/Engine.h"
#include "juce_clap_hosting/CLAPPluginFormat.h"
#include "support/AllocationCounter.h"
#include "support/InstalledPlugins.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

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
    // The clock's whole sense of time. It moves only in runFor, so a test's result does not depend
    // on how fast the machine is.
    std::int64_t nowMs = 0;
    // Posted calls wait here until runPosted, so a test can look at the state between the clock's
    // request and the message thread's answer to it.
    std::vector<std::function<void()>> posted;
    std::unique_ptr<ZarpoProject> project;

    TestProject()
    {
        PolyrhythmClock::Environment env;
        env.nowMs = [this] { return nowMs; };
        env.postToMessageThread = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
        // No timer thread is started: runFor makes the timer's calls itself on whichever thread
        // the test chooses.
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        project = std::make_unique<ZarpoProject> (engine, std::move (env));
    }

    // The clock's callbacks capture this object and use nowMs and posted, so the project is taken
    // down while those members and the engine still exist.
    ~TestProject() { project.reset(); }

    PolyrhythmClock& clock() { return project->getClock(); }

    /** Lets the clock's timer fire once a millisecond for ms milliseconds. */
    void runFor (int ms)
    {
        // The counter moves before the callback, so each call sees one new millisecond. At 120 BPM
        // that is 0.002 beats: runFor (100) covers 0.2 beats and runFor (600) covers 1.2.
        for (int i = 0; i < ms; ++i)
        {
            ++nowMs;
            clock().hiResTimerCallback();
        }
    }

    void runPosted()
    {
        // The calls are moved out before they run, so a call that posts another adds it to the
        // emptied queue, where it waits for the next runPosted instead of disturbing this loop.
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
    // The trace is shared with the test's stage hook. Stages and node processing land in one list,
    // which is what makes their relative order visible.
    explicit ProbeNode (std::vector<std::string>& traceToUse) : CompositionNode (Type::Transformer), trace (traceToUse)
    {
        // Gives the tick a parameter whose modulation it has to clear before process reads it.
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
    // Starts at -1 so that a node that was never processed cannot pass for one that saw its
    // modulation cleared to 0.
    float modulationSeen = -1.0f;
    int resets = 0;
};

// The switch has no default label, so a compiler can warn when the enum gains a stage that is not
// listed here. The question mark is reached only by a value outside the listed ones.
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

// The pitch follows the whole beat, so beats 0 to 7 give 60 to 67 and a note can be recognised by
// its pitch. Fractions are cut off: a start of 0.75 still gives 60.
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
    // The probe is put on the master track by hand, since the clock processes nodes through its
    // tracks and addNode alone does not place it on one.
    t.clock().assignNodeToTrack (probe, 0);
    // Left over on purpose from before the step. The tick's clearNodeModulation stage has to wipe
    // it, and as no source drives the parameter it must then stay at 0.
    probe->applyModulation ("depth", 0.25f);
    t.project->onTickStage = [&] (ZarpoProject::TickStage stage) { trace.push_back (stageName (stage)); };

    t.clock().advanceManually (8.0);

    const std::vector<std::string> expected {
        "songSections", "conductor", "sceneCrossfade", "clearNodeModulation", "syncTargetBaseValues",
        "syncSourceParameters", "tempoBaseValue", "automation", "modulationMatrix", "writeModulation",
        "granularParameters", "tempoModulation", "process"
    };
    EXPECT_EQ (trace, expected);
    // 120 beats a minute are 120 / 60000 = 0.002 beats a millisecond, so an 8 ms step is 0.016
    // beats. The metronome must report that same position after the step.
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
    // Negative beats are the count-in. The 100 ms that follow move the clock 0.2 beats, to about
    // -0.8, so the whole run stays ahead of beat 0 and no stage may fire.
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
    // The second section keeps its default seed, which stands for having none: entering it must
    // leave the current seeds alone.
    second.lengthBars = 1;
    song.addSection (first);
    song.addSection (second);
    song.setSongMode (true);
    auto* pattern = t.project->addNode (std::make_unique<Pattern>());

    t.clock().advanceManually (8.0);
    EXPECT_EQ (t.project->getRandomSeed(), 77u);
    EXPECT_EQ (pattern->getRandomSeed(), 77u);

    // A seed set behind the project's back works as a marker. If the section applied its seed on
    // every step and not just on entry, the next step would turn 5 back into 77.
    pattern->setRandomSeed (5);
    t.clock().advanceManually (8.0);                // same section: nothing again
    EXPECT_EQ (pattern->getRandomSeed(), 5u);

    t.clock().startAtBeat (4.0);                    // the second section has no seed
    t.clock().advanceManually (8.0);
    EXPECT_EQ (t.project->getRandomSeed(), 77u);
    EXPECT_EQ (pattern->getRandomSeed(), 5u);
}

// The same modulation of 10 is put on the tempo target in both cases. With Link off the tick moves
// the clock from 120 to 130; with Link on the tempo is shared with others, so the clock stays at
// 120.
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

TEST (ZarpoProject, TempoAboveTheTargetRangeHoldsWhileNothingModulatesIt)
{
    struct Case { const char* name; double tempo; float modulation; double expected; };
    // The first two rows show that an unmodulated tempo is left as it was set, even above the
    // target's range. In the third the base of 400 is clamped to 300 first, and 300 - 50 gives
    // 250. The last row meets the clock's own limit of 999.
    const Case cases[] = {
        { "fast tempo, no modulation",   400.0, 0.0f,   400.0 },
        { "usual tempo, no modulation",  128.0, 0.0f,   128.0 },
        { "fast tempo, modulated down",  400.0, -50.0f, 250.0 },   // the target works from its clamped base
        { "above the clock's range",    1500.0, 0.0f,   999.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProject t;
        t.project->setTempo (c.tempo);
        t.project->getTempoTarget()->setModulationSum (c.modulation);
        // Several steps are taken because the tick reads the tempo and may write it back. A loss
        // caused by one step feeding the next would not show after the first.
        for (int i = 0; i < 3; ++i)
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
    // The project hands the clock's lock to the node on adding it, so edits to the node's
    // connections and the tick exclude each other.
    EXPECT_EQ (pattern->connectionLock, &t.clock().getLock());
    // A pattern brings three modulation targets with it, each keyed by the node's id, a colon and
    // the parameter's name. They have to leave again with the node, or the matrix would point into
    // a deleted one.
    EXPECT_EQ (matrix.getNumTargets(), targetsBefore + 3);
    EXPECT_NE (matrix.getTarget (pattern->id.toString() + ":transpose"), nullptr);
    EXPECT_EQ (t.project->findNodeById (pattern->id), pattern);
    EXPECT_EQ (t.project->findNodeById (juce::Uuid::null()), nullptr);
    // A default-constructed juce::Uuid is a fresh random id, so this asks for an id no node has,
    // while the line above asks for the null id.
    EXPECT_EQ (t.project->findNodeById (juce::Uuid()), nullptr);

    t.project->wireUpPattern (pattern);
    EXPECT_EQ (t.clock().getRatioTrack (0)->nodes.size(), 1u);
    EXPECT_TRUE ((bool) pattern->onNoteEvent);

    Pattern stranger;                               // not the project's: detached, not deleted
    t.project->removeNode (&stranger);
    t.project->removeNode (nullptr);
    EXPECT_EQ (t.project->getNodes().size(), 1u);

    // Copied before the removal, because removeNode deletes the pattern and its id with it.
    const auto id = pattern->id;
    t.project->removeNode (pattern);
    EXPECT_TRUE (t.project->getNodes().empty());
    EXPECT_EQ (t.project->findNodeById (id), nullptr);
    EXPECT_TRUE (t.clock().getRatioTrack (0)->nodes.empty());
    EXPECT_EQ (matrix.getTarget (id.toString() + ":transpose"), nullptr);
}

TEST (ZarpoProject, NoteSourcesAreWiredOntoTheMasterTrackAndUnwiredByClearing)
{
    TestProject t;
    auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    auto* rhythm = static_cast<zarpo::Rhythm*> (t.project->addNode (std::make_unique<zarpo::Rhythm>()));
    // A ratio of 3:2 would normally call for a track of its own. Wiring puts the rhythm on the
    // master track and resets the ratio to 1, as asserted below.
    rhythm->ratioNum = 3;
    rhythm->ratioDen = 2;
    t.project->wireUpPattern (pattern);
    t.project->wireUpRhythm (rhythm);
    // A null node is ignored: the size check that follows still finds exactly the two nodes wired
    // before.
    t.project->wireUpRhythm (nullptr);

    // A reference to the live list, so removing the rhythm shows through it. After clear the list
    // is fetched anew from the clock, since the old track need not have survived.
    const auto& onMaster = t.clock().getRatioTrack (0)->nodes;
    ASSERT_EQ (onMaster.size(), 2u);
    EXPECT_EQ (onMaster[0], pattern);               // in the order they were put on the track
    EXPECT_EQ (onMaster[1], rhythm);
    EXPECT_EQ (rhythm->ratioNum, 1);
    EXPECT_TRUE ((bool) rhythm->onNoteEvent);

    t.project->removeNode (rhythm);
    EXPECT_EQ (onMaster.size(), 1u);
    t.project->clear();
    EXPECT_TRUE (t.clock().getRatioTrack (0)->nodes.empty());
}

TEST (ZarpoProject, ACopyAddedAsANewNodeGetsAFreshIdAndNoCallbacks)
{
    TestProject t;
    auto* original = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    t.project->wireUpPattern (original);
    original->onLoopComplete = [] {};

    // The copy constructor takes over whatever the original holds, so addNode has to give the copy
    // its own id and drop its callbacks. Otherwise lookups would be ambiguous and the copy would
    // play through the original's wiring.
    auto* copy = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern> (*original)));
    EXPECT_NE (copy->id, original->id);
    EXPECT_FALSE ((bool) copy->onNoteEvent);
    EXPECT_FALSE ((bool) copy->onLoopComplete);
    EXPECT_TRUE ((bool) original->onNoteEvent);
    EXPECT_EQ (t.project->findNodeById (copy->id), copy);
}

// clear replaces the edit as well as the nodes, so what lives in the edit, such as Link and the
// transport's endToEnd flag, has to be applied again to the new one. resetNodes drops just the
// nodes and leaves the edit and its tracks in place.
TEST (ZarpoProject, ClearEmptiesTheProjectAndKeepsItsLinkMode)
{
    TestProject t;
    auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    t.project->wireUpPattern (pattern);
    t.project->setLinkMode (ZarpoProject::LinkMode::Link);
    // The extra track marks the old edit: finding no audio tracks after clear shows that a new
    // edit has taken its place.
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

// The clock cannot stop the project from its own thread. It halts at the end beat and posts one
// call; until that call runs the project still counts as playing and the held note sounds on.
TEST (ZarpoProject, EndBeatStopsTheWholeProjectSoNotesEnd)
{
    TestProject t;
    auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    pattern->states[0].notes = { beatNote (0.0, 1, 0.9f, 8.0) };
    pattern->reserveStorage();
    t.project->wireUpPattern (pattern);
    std::vector<NoteEvent> events;
    // The callback installed by the wiring is kept and called after recording, so the note still
    // takes its normal route and the test merely listens in.
    const auto route = pattern->onNoteEvent;
    pattern->onNoteEvent = [&] (const NoteEvent& e) { events.push_back (e); route (e); };

    t.clock().setEndBeat (1.0);
    t.project->playInternal();
    t.runFor (600);                                 // 1.2 beats: the end is reached on the way
    EXPECT_EQ (t.clock().getCurrentBeat(), 1.0);
    // 600 ms would carry the clock to beat 1.2, but it is held at exactly 1.0. The timer keeps
    // firing after that, and the stop must still have been posted just once.
    ASSERT_EQ (t.posted.size(), 1u);
    ASSERT_EQ (events.size(), 1u);                  // the long note still sounds
    EXPECT_TRUE (t.project->isPlaying());

    t.runPosted();
    EXPECT_FALSE (t.project->isPlaying());
    EXPECT_FALSE (t.project->getMetronome()->playing.load());
    ASSERT_EQ (events.size(), 2u);
    // The note lasts eight beats, so its note-off at this point can only come from the stop.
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

    // 2000 ms are four beats, so beats 0 to 3 must have sounded. The note on beat 4 lies right on
    // the edge, where rounding decides, so five events are accepted too.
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

// Leaves the counter and the timer functions of the environment at their defaults, so the notes
// arrive on the real timer thread at the machine's own pace. The test therefore checks the order
// of the notes and not their timing.
TEST (ZarpoProject, PatternPlaysItsBeatsInOrderOnTheRealTimerThread)
{
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<Headless>() };
    PolyrhythmClock::Environment env;          // the system's counter and timer thread
    env.postToMessageThread = [] (std::function<void()>) {};
    ZarpoProject project (engine, std::move (env));
    // 600 BPM is ten beats a second, so the four notes take less than half a second.
    project.setTempo (600.0);

    auto* pattern = static_cast<Pattern*> (project.addNode (std::make_unique<Pattern>()));
    pattern->states[0].length = 4.0;
    for (int beat = 0; beat < 4; ++beat)
        pattern->states[0].notes.push_back (beatNote (beat, 1, 0.8f, 0.25));
    pattern->reserveStorage();
    project.wireUpPattern (pattern);

    std::mutex mutex;
    std::condition_variable fourHeard;
    std::vector<double> starts;
    // Reserved up front and capped in the callback, so recording does not allocate on the timer
    // thread. The pattern keeps looping until the stop, and starts beyond the sixty-fourth are
    // dropped.
    starts.reserve (64);
    const auto route = pattern->onNoteEvent;
    {
        // The timer thread calls this function object, so it is exchanged under the clock's lock.
        const juce::ScopedLock sl (project.getClock().getLock());
        pattern->onNoteEvent = [&] (const NoteEvent& e)
        {
            route (e);
            if (! e.noteOn)
                return;
            const std::lock_guard<std::mutex> lock (mutex);
            if (starts.size() < starts.capacity())
                starts.push_back (e.note.start);
            fourHeard.notify_one();
        };
    }

    project.playInternal();
    {
        // The wait ends when four notes have come; the limit only keeps a broken clock from hanging the run.
        std::unique_lock<std::mutex> lock (mutex);
        // The condition is tested before sleeping and after every wake, so notes that came before
        // the wait began are not missed.
        fourHeard.wait_for (lock, std::chrono::minutes (2), [&] { return starts.size() >= 4; });
    }
    project.stopInternal();

    const std::lock_guard<std::mutex> lock (mutex);
    ASSERT_GE (starts.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (starts[i], (double) i);
    }
}

// Four patterns of 32 notes put eight notes on each beat from 0 to 3.875. reserveStorage is called
// after the notes are in, so the storage is sized before the clock starts to use it.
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
    // A first 0.4 beats are played before the counting starts, so one-time work at the start of
    // playback is left out. The counted 2000 ms then cover four beats.
    t.runFor (200);

    zarpo::testing::ScopedAllocationCount count;
    t.runFor (2000);
    EXPECT_EQ (count.get().total(), 0);
}

namespace
{
/** Notes whether the clock's lock was held whenever it was reset or reseeded. Another thread
    tries the lock, since the lock lets the thread holding it in again. */
class LockCheckingNode : public CompositionNode
{
public:
    LockCheckingNode() : CompositionNode (Type::Transformer) {}

    void process (double) override {}
    void reset() override { noteLockState(); }
    // Passes the seed on to the base class after the check, so the node behaves like any other
    // when it is reseeded.
    void setRandomSeed (std::uint64_t seed) override
    {
        noteLockState();
        CompositionNode::setRandomSeed (seed);
    }

    void noteLockState()
    {
        // A node that has no lock yet is not in a project, so there is nothing to check and the
        // call is not counted.
        if (connectionLock == nullptr)
            return;
        bool free = false;
        // If the calling thread holds the lock, the probe's tryEnter fails and free stays false.
        // If it succeeds nobody held the lock, and the probe must leave it again on the same
        // thread. The join makes the result visible here.
        std::thread probe ([this, &free] {
            free = connectionLock->tryEnter();
            if (free)
                connectionLock->exit();
        });
        probe.join();
        ++calls;
        if (free)
            ++callsWithoutLock;
    }

    int calls = 0;
    int callsWithoutLock = 0;
};
} // namespace

TEST (ZarpoProject, RewindAndReseedWhilePlayingHoldTheClockLock)
{
    struct Case
    {
        const char* name;
        std::function<void (ZarpoProject&)> act;
    };
    const Case cases[] = {
        { "rewind", [] (ZarpoProject& p) { p.resetPlayback(); } },
        { "reseed", [] (ZarpoProject& p) { p.setRandomSeed (1234); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProject t;
        auto* node = static_cast<LockCheckingNode*> (t.project->addNode (std::make_unique<LockCheckingNode>()));
        t.project->playInternal();
        t.runFor (10);

        c.act (*t.project);
        // Exactly one call is expected from the action itself. The count therefore also shows that
        // the few milliseconds of playing before it neither reset nor reseeded the node.
        EXPECT_EQ (node->calls, 1);
        EXPECT_EQ (node->callsWithoutLock, 0);
        t.project->stopInternal();
    }
}

// Run under ThreadSanitizer: the message thread's edits race with nothing the clock reads.
TEST (ZarpoProject, RewindReseedLinkModeAndKeyChangesWhileTheClockPlays)
{
    TestProject t;
    auto* pattern = static_cast<Pattern*> (t.project->addNode (std::make_unique<Pattern>()));
    for (int i = 0; i < 16; ++i)
        pattern->states[0].notes.push_back (beatNote (i / 4.0, 1, 0.8f, 0.2));
    pattern->reserveStorage();
    t.project->wireUpPattern (pattern);
    t.project->addNode (std::make_unique<zarpo::Generator>());
    t.project->getConductorState().enabled = true;
    auto& song = t.project->getSongArrangement();
    zarpo::SongSection section;
    section.lengthBars = 1;
    // One-bar sections with a seed make the tick reseed the nodes on its own whenever a section
    // begins, at the same time as the other thread does so through setRandomSeed.
    section.randomSeed = 9;
    song.addSection (section);
    song.addSection (section);
    song.setSongMode (true);

    t.project->playInternal();
    // 4000 ms would be eight beats, but each resetPlayback on the other thread sends the clock
    // back to the start while it runs.
    std::thread clockThread ([&t] { t.runFor (4000); });
    for (int round = 0; round < 40; ++round)
    {
        t.project->resetPlayback();
        t.project->setRandomSeed ((std::uint64_t) round);
        t.project->setLinkMode (round % 2 == 0 ? ZarpoProject::LinkMode::Link : ZarpoProject::LinkMode::Off);
        t.project->setMasterKey (round % 12, round % 3 == 0 ? "Minor" : "Major");
    }
    // The clock thread is joined before the final changes, so the stop and the last check run with
    // no other thread stepping the clock.
    clockThread.join();
    t.project->setLinkMode (ZarpoProject::LinkMode::Off);
    t.project->stopInternal();
    EXPECT_FALSE (t.project->isPlaying());
}

// The sink takes short messages stamped with the clock's current beat. With no sink set a message
// is simply dropped, and nothing is kept for a sink that arrives later.
TEST (ZarpoProject, HostSinkQueuesShortMessagesAtTheClockBeat)
{
    TestProject t;
    zarpo::HostMidiCollector collector;
    t.project->sendToHostMidiSink (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));   // no sink yet
    EXPECT_EQ (collector.getNumQueued(), 0);

    t.project->setHostMidiSink (&collector);
    t.clock().startAtBeat (2.5);
    t.project->sendToHostMidiSink (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    // createSysExMessage wraps these four bytes in 0xf0 and 0xf7, which makes six bytes, more than
    // a slot takes.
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
    // The drain above emptied the queue, so it accepts exactly numSlots messages and refuses the
    // ten that follow. A refused push returns false and leaves the queued ones as they are.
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
    // The text is compared with its case, and text that is not recognised reads as Off. A damaged
    // setting thus leaves Link disabled.
    EXPECT_EQ (ZarpoProject::linkModeFromString ("link"), ZarpoProject::LinkMode::Off);

    TestProject t;
    Listener listener;
    t.project->addLinkListener (&listener);
    t.project->setLinkMode (ZarpoProject::LinkMode::LinkAudio);
    t.project->setLinkMode (ZarpoProject::LinkMode::LinkAudio);     // unchanged: nobody is told
    t.project->setLinkMode (ZarpoProject::LinkMode::Off);
    // Off to LinkAudio and LinkAudio to Off are the two real changes. The repeated mode in between
    // is not reported, and after the removal even a real change leaves the count at 2.
    EXPECT_EQ (listener.calls, 2);
    t.project->removeLinkListener (&listener);
    t.project->setLinkMode (ZarpoProject::LinkMode::Link);
    EXPECT_EQ (listener.calls, 2);
}

//==============================================================================
// Note routing, graph wiring, track routing and plug-in nodes
//==============================================================================
namespace
{
using zarpo::PluginNode;

/** A transformer that passes every note on and counts what reached each of its inputs. */
class CountingTransformer : public zarpo::Transformer
{
public:
    CountingTransformer() : Transformer ("Transpose", 2) {}
    // Returning true lets the event continue to the transformer's outputs, so nodes behind it
    // receive the notes counted here.
    bool transformNote (NoteEvent&) override { ++notes; return true; }
    // Learn events are counted apart from notes and are not passed on.
    void receiveLearnNoteEvent (const NoteEvent&) override { ++learned; }
    int notes = 0, learned = 0;
};

/** The routing fixture: a project whose engine knows the built-in plug-in types. */
struct RoutingProject : TestProject
{
    // The loaders create built-in plug-ins through the engine's plug-in manager, so the types have
    // to be registered before a test loads one.
    RoutingProject() { zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager()); }

    template <class T>
    T* add (std::unique_ptr<T> node)
    {
        // The project takes ownership and returns a base pointer, which is cast back to the type
        // that was passed in. The pointer is good until the node is removed or the project
        // cleared.
        return static_cast<T*> (project->addNode (std::move (node)));
    }

    // The node gets a name but no plug-in and no track. It makes no sound, yet its activity
    // counter still counts the note-ons that reach it, which is enough for the routing tests.
    PluginNode* instrument (const char* nodeName)
    {
        auto node = std::make_unique<PluginNode>();
        node->name = nodeName;
        return add (std::move (node));
    }

    PluginNode* midiEffect (const char* nodeName)
    {
        auto* node = instrument (nodeName);
        node->isMidiEffect = true;
        return node;
    }

    /** Records a connection without the project's checks, as a damaged file could bring it in. */
    static void forceConnection (CompositionNode& from, CompositionNode& to, int sourcePort = 0, int targetPort = 0)
    {
        // The connection is recorded at both ends, as the two nodes each keep a list. No callback
        // is installed, so a test that wants notes to flow has to call one of the wiring functions
        // afterwards.
        zarpo::NodeConnection c { from.id, to.id, sourcePort, targetPort };
        from.addOutput (c);
        to.addInput (c);
    }

    /** A Pattern of four one-beat notes wired into the instrument, on a hosted device at 48 kHz. */
    void wirePatternInto (PluginNode& instrument)
    {
        // The device needs its sample rate and block size before the playback context is allocated
        // below, so this comes first.
        engine.getDeviceManager().getHostedAudioDeviceInterface().initialise ({ 48000.0, 256, 2, 2, {}, {} });
        auto* pattern = add (std::make_unique<Pattern>());
        for (int i = 0; i < 4; ++i)
            pattern->addNote (beatNote ((double) i, 1, 0.9f, 0.5));
        // A failed ASSERT returns from this helper only, and the calling test goes on. Its sound
        // checks then fail as well.
        ASSERT_TRUE (project->connectNodes (pattern, &instrument));
        // The context is built after the connection has been made, so the pattern's target is part
        // of what plays. Pending updates are dispatched by hand, as no message loop runs during
        // the test.
        project->getEdit()->getTransport().ensureContextAllocated (true);
        project->getEdit()->dispatchPendingUpdates();
    }

    /** The RMS level of the hosted device's output over blocks of 256 samples, 5 ms of clock each. */
    double renderRms (int blocks)
    {
        auto& host = engine.getDeviceManager().getHostedAudioDeviceInterface();
        double sumOfSquares = 0.0;
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // The clock moves first, so notes due in these 5 ms are waiting when the block is
            // rendered. A block of 256 samples at 48 kHz lasts 5.33 ms, so the clock runs slightly
            // slower than the audio: 200 blocks are 1000 ms of clock and about 1067 ms of sound.
            runFor (5);
            // processBlock uses one buffer for input and output, so the last block's output must
            // be cleared or it would be fed back in as input.
            block.clear();
            host.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    sumOfSquares += (double) block.getSample (ch, i) * block.getSample (ch, i);
        }
        // The sum is divided by the number of samples over both channels, so the result does not
        // grow with the length of the run. The number of blocks must be above zero.
        return std::sqrt (sumOfSquares / (2.0 * 256.0 * blocks));
    }

    // Sends one event into the routing as if the node had just played it, without the clock
    // moving. The port carries the lane, and the event is a note-on because that is the default.
    void route (CompositionNode& from, int pitch = 60, int port = 0)
    {
        NoteEvent e;
        e.note.pitch = pitch;
        e.port = port;
        // Routing reads the connection lists, so the caller has to hold the clock's lock, just as
        // the tick does when a node plays.
        const juce::ScopedLock sl (clock().getLock());
        project->routeNoteToConnectedNodes (&from, e);
    }

    /** Counts the warning and error lines that mention text, while alive. */
    struct LogCapture
    {
        // GoogleTest allows one stderr capture at a time. Two of these objects must not be alive
        // together, which is why some tests close the first one in a block of its own.
        LogCapture() { ::testing::internal::CaptureStderr(); }
        ~LogCapture()
        {
            if (! taken)
                ::testing::internal::GetCapturedStderr();
        }

        int count (const std::string& text)
        {
            // Text still held in the stream's buffer would be missing from the captured output, so
            // it is flushed first.
            std::fflush (stderr);
            // Reading the captured text also ends the capture. The flag keeps the destructor from
            // ending it a second time, and it means count can be called once per object.
            taken = true;
            const auto captured = ::testing::internal::GetCapturedStderr();
            int n = 0;
            for (auto i = captured.find (text); i != std::string::npos; i = captured.find (text, i + 1))
                ++n;
            return n;
        }

        bool taken = false;
    };
};
} // namespace

TEST (ZarpoProject, PerLaneOutputSendsEachLaneThroughItsOwnPort)
{
    struct Case { const char* name; int routing; int lane; int first, second; };
    // The pattern's port 0 leads to the first instrument and port 2 to the second. With routing 1
    // a lane uses the port of its own number, so lane 1 finds no connection and falls silent. With
    // routing 0 the lane is ignored and both instruments get the note.
    const Case cases[] = {
        { "per-lane, lane 0", 1, 0, 1, 0 },
        { "per-lane, lane 2", 1, 2, 0, 1 },
        { "per-lane, lane 1 has no connection", 1, 1, 0, 0 },
        { "merged output", 0, 2, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoutingProject p;
        auto* pattern = p.add (std::make_unique<Pattern>());
        auto* first = p.instrument ("first");
        auto* second = p.instrument ("second");
        ASSERT_TRUE (p.project->connectNodes (pattern, first, 0, 0));
        ASSERT_TRUE (p.project->connectNodes (pattern, second, 2, 0));
        pattern->states[0].outputRouting = c.routing;
        p.route (*pattern, 60, c.lane);
        EXPECT_EQ (first->getActivityCounter(), c.first);
        EXPECT_EQ (second->getActivityCounter(), c.second);
    }
}

TEST (ZarpoProject, TransformerPortOneFeedsOnlyItsLearnInput)
{
    RoutingProject p;
    auto* pattern = p.add (std::make_unique<Pattern>());
    auto* learner = p.add (std::make_unique<CountingTransformer>());
    auto* after = p.instrument ("after");
    ASSERT_TRUE (p.project->connectNodes (pattern, learner, 0, 1));
    ASSERT_TRUE (p.project->connectNodes (learner, after));
    p.route (*pattern);
    // Input port 1 is the learn input: the event is noted there and goes no further, so the
    // instrument behind the transformer stays at 0.
    EXPECT_EQ (learner->learned, 1);
    EXPECT_EQ (learner->notes, 0);
    EXPECT_EQ (after->getActivityCounter(), 0);

    // Port 0 is the note input, and the transformer's output routes on through the project.
    ASSERT_TRUE (p.project->connectNodes (pattern, learner, 0, 0));
    p.route (*pattern);
    EXPECT_EQ (learner->notes, 1);
    EXPECT_EQ (after->getActivityCounter(), 1);
}

TEST (ZarpoProject, MidiEffectsPassEveryNoteOnToTheInstrument)
{
    RoutingProject p;
    auto* pattern = p.add (std::make_unique<Pattern>());
    auto* arp = p.midiEffect ("arp");
    auto* chord = p.midiEffect ("chord");
    auto* synth = p.instrument ("synth");
    ASSERT_TRUE (p.project->connectNodes (pattern, arp));
    ASSERT_TRUE (p.project->connectNodes (arp, chord));
    ASSERT_TRUE (p.project->connectNodes (chord, synth));
    // connectNodes also installs the pattern's callback, so a connected pattern plays without a
    // separate wiring call.
    ASSERT_TRUE (pattern->onNoteEvent != nullptr);

    p.route (*pattern, 60);
    p.route (*pattern, 64);
    // MIDI effects both take the note and hand it on. Two notes into the chain therefore count
    // twice at each of the three nodes, with none lost or doubled on the way.
    EXPECT_EQ (arp->getActivityCounter(), 2);
    EXPECT_EQ (chord->getActivityCounter(), 2);
    EXPECT_EQ (synth->getActivityCounter(), 2);
}

TEST (ZarpoProject, ConnectionThatClosesANoteCycleIsRefused)
{
    RoutingProject p;
    auto* a = p.add (std::make_unique<CountingTransformer>());
    auto* b = p.add (std::make_unique<CountingTransformer>());
    auto* fx = p.midiEffect ("fx");
    ASSERT_TRUE (p.project->connectNodes (a, b));
    ASSERT_TRUE (p.project->connectNodes (b, fx));

    struct Case { const char* name; CompositionNode* from; CompositionNode* to; };
    // The chain runs a to b to fx. Each row would close a ring of a different length: three nodes,
    // two nodes and one.
    const Case refused[] = { { "back to the start", fx, a }, { "one hop back", b, a }, { "onto itself", a, a } };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (p.project->connectNodes (c.from, c.to));
    }
    // A refused connection must leave no trace. a still has no inputs, and its single output is
    // the one to b.
    EXPECT_EQ (a->getInputs().size(), 0u);
    EXPECT_EQ (a->getOutputs().size(), 1u);

    // An instrument's audio leaves the note graph, so it closes no loop of notes.
    auto* synth = p.instrument ("synth");
    ASSERT_TRUE (p.project->connectNodes (fx, synth));
    EXPECT_TRUE (p.project->connectNodes (synth, p.add (std::make_unique<CountingTransformer>())));
}

TEST (ZarpoProject, LoadedNoteCycleEndsWithOneWarning)
{
    RoutingProject p;
    auto* pattern = p.add (std::make_unique<Pattern>());
    auto* a = p.add (std::make_unique<CountingTransformer>());
    auto* b = p.add (std::make_unique<CountingTransformer>());
    ASSERT_TRUE (p.project->connectNodes (pattern, a));
    ASSERT_TRUE (p.project->connectNodes (a, b));
    // connectNodes would refuse this link because it closes the ring a, b, a, so it is recorded
    // directly. b then has to be wired by hand, or its notes would not go back to a and no loop
    // would arise.
    RoutingProject::forceConnection (*b, *a);
    p.project->wireUpTransformer (b);

    {
        RoutingProject::LogCapture log;
        p.route (*pattern);
        EXPECT_EQ (log.count ("Note routing stopped"), 1);
    }
    // The note circles between a and b until its routing budget runs out. The bound holds for both
    // together, so the loop ends after a limited number of hops instead of overflowing the stack.
    EXPECT_LE (a->notes + b->notes, 64);

    // Each event gets its own budget: the next one is routed and warned about again, once.
    RoutingProject::LogCapture log;
    p.route (*pattern);
    EXPECT_EQ (log.count ("Note routing stopped"), 1);
}

// A group pin plays nothing itself; wiring looks through it for the real nodes on the far side.
// The pin's own link to the instrument is recorded first, because wireConnection follows the
// records that exist at that moment.
TEST (ZarpoProject, GroupPinsWireTheNodesBehindThem)
{
    RoutingProject p;
    auto* pattern = p.add (std::make_unique<Pattern>());
    auto* pin = p.add (std::make_unique<zarpo::GroupInputNode>());
    auto* inside = p.instrument ("inside");
    RoutingProject::forceConnection (*pin, *inside);
    RoutingProject::forceConnection (*pattern, *pin);
    p.project->wireConnection (pattern, pin);
    ASSERT_TRUE (pattern->onNoteEvent != nullptr);

    p.project->disconnectNodes (pattern, pin);
    EXPECT_TRUE (pattern->getOutputs().size() == 1u);   // the pin's own record is the caller's to remove
}

// Wiring and unwiring both walk through the pins, so both have to notice that they have come back
// to a pin already visited. They warn once and still deal with the real node beside the loop.
TEST (ZarpoProject, LoopedGroupPinsEndWithOneWarning)
{
    RoutingProject p;
    auto* pattern = p.add (std::make_unique<Pattern>());
    auto* in = p.add (std::make_unique<zarpo::GroupInputNode>());
    auto* out = p.add (std::make_unique<zarpo::GroupOutputNode>());
    auto* inside = p.instrument ("inside");
    RoutingProject::forceConnection (*in, *out);      // a damaged file: the pins feed each other
    RoutingProject::forceConnection (*out, *in);
    RoutingProject::forceConnection (*in, *inside);
    RoutingProject::forceConnection (*pattern, *in);

    {
        RoutingProject::LogCapture log;
        p.project->wireConnection (pattern, in);
        EXPECT_EQ (log.count ("Group pins loop back"), 1);
    }
    EXPECT_TRUE (pattern->onNoteEvent != nullptr);   // the real node behind the pins is still wired

    RoutingProject::LogCapture log;
    p.project->disconnectNodes (pattern, in);
    EXPECT_EQ (log.count ("Group pins loop back"), 1);
}

TEST (ZarpoProject, SequencerLinksOnlyToANodeThatTakesControl)
{
    RoutingProject p;
    auto* sequencer = p.add (std::make_unique<zarpo::Sequencer>());
    auto* transformer = p.add (std::make_unique<CountingTransformer>());
    ASSERT_FALSE (transformer->acceptsControlInput());

    p.project->connectSequencerToTarget (sequencer, transformer);
    // A refused target leaves the sequencer without an id, so nothing about the attempt is stored.
    EXPECT_TRUE (sequencer->targetNodeId.isNull());
    EXPECT_TRUE (transformer->onLoopComplete == nullptr);

    // A saved id naming such a node links nothing either.
    sequencer->targetNodeId = transformer->id;
    p.project->wireUpSequencer (sequencer);
    EXPECT_TRUE (transformer->onLoopComplete == nullptr);
}

TEST (ZarpoProject, RemovingASequencersTargetMakesItForgetTheId)
{
    RoutingProject p;
    auto* target = p.add (std::make_unique<Pattern>());
    target->addStateFromNotes ({}, 4.0);
    auto* sequencer = p.add (std::make_unique<zarpo::Sequencer>());
    p.project->connectSequencerToTarget (sequencer, target);
    ASSERT_EQ (sequencer->targetNodeId, target->id);
    // Taken as text before the removal, since the target and its id are deleted with it.
    const auto removedId = target->id.toString();

    p.project->removeNode (target);
    EXPECT_TRUE (sequencer->targetNodeId.isNull());
    // The saved form is checked too, so a project stored after the removal does not name a node
    // that no longer exists.
    EXPECT_NE (sequencer->getState().getProperty ("targetNodeId").toString(), removedId);
}

namespace
{
/** A plug-in node that counts its resets in a counter that outlives it. */
class ResetCountingPluginNode : public PluginNode
{
public:
    // The counter is a reference to the test's own variable because the node is deleted by
    // removeNode, before the test reads the count.
    explicit ResetCountingPluginNode (int& counter) : resets (counter) {}
    void reset() override
    {
        ++resets;
        PluginNode::reset();
    }
    int& resets;
};
} // namespace

TEST (ZarpoProject, RemovingAMidiEffectEndsItsHeldNotes)
{
    RoutingProject p;
    int resets = 0;
    auto* arp = p.add (std::make_unique<ResetCountingPluginNode> (resets));
    arp->isMidiEffect = true;
    auto* synth = p.instrument ("synth");
    auto* pattern = p.add (std::make_unique<Pattern>());
    ASSERT_TRUE (p.project->connectNodes (pattern, arp));
    ASSERT_TRUE (p.project->connectNodes (arp, synth));
    p.route (*pattern, 60);                          // a note-on with no note-off yet

    p.project->removeNode (arp);
    // The effect has received a note-on with no note-off. It must be reset once on its way out, so
    // that notes it holds do not hang in the instrument after it.
    EXPECT_EQ (resets, 1);
}

// The order must not matter: setting a sink visits the output nodes already there, and adding a
// node looks for a sink already set. Either way a node without a device ends up on the host
// identifier.
TEST (ZarpoProject, MidiOutputNodeWithoutADevicePlaysToTheHostSink)
{
    struct Case { const char* name; bool addedAfterTheSink; };
    for (const auto c : { Case { "node there before the sink", false }, Case { "node added after the sink", true } })
    {
        SCOPED_TRACE (c.name);
        RoutingProject p;
        zarpo::HostMidiCollector collector;
        zarpo::MidiOutputNode* output = nullptr;
        if (! c.addedAfterTheSink)
            output = p.add (std::make_unique<zarpo::MidiOutputNode>());
        p.project->setHostMidiSink (&collector);
        if (c.addedAfterTheSink)
            output = p.add (std::make_unique<zarpo::MidiOutputNode>());
        EXPECT_EQ (output->getDeviceIdentifier(), "#host");

        auto* pattern = p.add (std::make_unique<Pattern>());
        ASSERT_TRUE (p.project->connectNodes (pattern, output));
        p.route (*pattern, 64);
        EXPECT_EQ (collector.getNumQueued(), 1);
    }
}

TEST (ZarpoProject, MidiOutputNodeKeepsItsDeviceWhenAHostSinkIsSet)
{
    RoutingProject p;
    auto* output = p.add (std::make_unique<zarpo::MidiOutputNode>());
    // A node with a device of its own is left alone. The sink fills in just those nodes that have
    // none.
    output->setDeviceIdentifier ("some-port");
    zarpo::HostMidiCollector collector;
    p.project->setHostMidiSink (&collector);
    EXPECT_EQ (output->getDeviceIdentifier(), "some-port");
}

TEST (ZarpoProject, SequencerStepsItsTargetUntilUnlinked)
{
    RoutingProject p;
    auto* target = p.add (std::make_unique<Pattern>());
    target->addStateFromNotes ({}, 4.0);
    // The pattern starts with one state, so these two make states 0, 1 and 2. Index 2 is the last
    // valid one.
    target->addStateFromNotes ({}, 4.0);
    auto* first = p.add (std::make_unique<zarpo::Sequencer>());
    auto* second = p.add (std::make_unique<zarpo::Sequencer>());
    // All steps hold the same value, so it does not matter which step a sequencer is on when the
    // loop completes.
    first->steps.fill (1);
    second->steps.fill (2);

    p.project->connectSequencerToTarget (first, target);
    p.project->connectSequencerToTarget (second, target);
    ASSERT_TRUE (target->onLoopComplete != nullptr);
    target->onLoopComplete();
    // A target has one loop callback, so linking the second sequencer replaces the first one's.
    // State 2 rather than 1 shows which of them is in charge.
    EXPECT_EQ (target->getActiveStateIndex(), 2);   // the last linked sequencer drives it

    // A negative step means leave the state as it is. Further down, 7 is beyond the three states
    // and is ignored as well, without being clamped or wrapped.
    second->steps.fill (-1);
    target->onLoopComplete();
    EXPECT_EQ (target->getActiveStateIndex(), 2);
    second->steps.fill (7);
    target->onLoopComplete();
    EXPECT_EQ (target->getActiveStateIndex(), 2);

    p.project->disconnectSequencer (second);
    // Unlinking the second sequencer does not hand control back to the first: the callback is
    // simply empty.
    EXPECT_TRUE (target->onLoopComplete == nullptr);
    EXPECT_TRUE (second->targetNodeId.isNull());
    // With the id cleared there is nothing to link, so wiring again does not revive the old
    // connection.
    p.project->wireUpSequencer (second);
    EXPECT_TRUE (target->onLoopComplete == nullptr);
}

TEST (ZarpoProject, DisconnectingFromTheMixerFreesItsChannels)
{
    RoutingProject p;
    auto* synth = p.instrument ("synth");
    auto* mixer = p.add (std::make_unique<zarpo::MixerNode>());
    auto* other = p.instrument ("other");
    RoutingProject::forceConnection (*synth, *mixer, 0, 3);
    RoutingProject::forceConnection (*synth, *mixer, 0, 5);
    RoutingProject::forceConnection (*other, *mixer, 0, 4);
    for (int port : { 3, 4, 5 })
        mixer->setChannelVolume (port, -6.0f);

    // One call removes both connections from the synth, and with them the state of channels 3 and
    // 5. Channel 4 belongs to the other instrument, so its connection and its state remain.
    p.project->disconnectNodes (synth, mixer);
    EXPECT_TRUE (synth->getOutputs().empty());
    EXPECT_EQ (mixer->getInputs().size(), 1u);
    EXPECT_FALSE (mixer->hasChannelState (3));
    EXPECT_FALSE (mixer->hasChannelState (5));
    EXPECT_TRUE (mixer->hasChannelState (4));
}

TEST (ZarpoProject, DisconnectingFromTheMixerReleasesTheChannelSlots)
{
    struct Case { const char* name; bool otherSlotActive; bool pluginStays; };
    const Case cases[] = {
        { "last slots released: the plug-in goes", false, false },
        { "another slot still active: the plug-in stays", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoutingProject p;
        zarpo::registerZarpoPluginTypes (p.engine.getPluginManager());
        // A loaded instrument is needed here, since the mixer channel plug-in is placed on the
        // instrument's track and a bare node has none.
        auto* synth = p.project->loadInternalPluginAsNode ("pravino");
        ASSERT_NE (synth, nullptr);
        auto* mixer = p.add (std::make_unique<zarpo::MixerNode>());
        RoutingProject::forceConnection (*synth, *mixer, 0, 3);
        RoutingProject::forceConnection (*synth, *mixer, 0, 5);
        p.project->insertMixerChannelPlugin (synth);
        auto* channels = p.project->findMixerChannelPlugin (synth);
        ASSERT_NE (channels, nullptr);
        // The track may drop the plug-in during the disconnection. This counted reference keeps it
        // alive, so its slots can still be read afterwards.
        zarpo::MixerChannelPlugin::Ptr keep (channels);
        for (int slot : { 3, 5 })
        {
            channels->setSlotActive (slot, true);
            // Values away from the defaults, so the reset to full gain and unmuted can be seen.
            // Without it the next source on that slot would inherit the old settings.
            channels->slots[(size_t) slot].gain = 0.25f;
            channels->slots[(size_t) slot].muted = true;
        }
        // Slot 9 belongs to none of the synth's two connections. While it is active the plug-in
        // still has work to do and must stay on the track.
        if (c.otherSlotActive)
            channels->setSlotActive (9, true);

        p.project->disconnectNodes (synth, mixer);
        for (int slot : { 3, 5 })
        {
            EXPECT_FALSE (channels->isSlotActive (slot));
            EXPECT_EQ (channels->slots[(size_t) slot].gain.load(), 1.0f);
            EXPECT_FALSE (channels->slots[(size_t) slot].muted.load());
        }
        EXPECT_EQ (p.project->findMixerChannelPlugin (synth) != nullptr, c.pluginStays);
    }
}

// Bus returns sit on the ports after the last channel, so adding channels shifts them. With 8
// channels the returns are ports 8 and 9; with 16 they are 16 and 17. Port 9 becomes 9 - 8 + 16 =
// 17, while channel port 2 keeps its number.
TEST (ZarpoProject, GrowingTheMixerMovesBusReturnConnectionsOnBothEnds)
{
    RoutingProject p;
    auto* mixer = p.add (std::make_unique<zarpo::MixerNode>());
    auto* channel = p.instrument ("channel");
    auto* busEffect = p.instrument ("bus effect");
    RoutingProject::forceConnection (*channel, *mixer, 0, 2);
    RoutingProject::forceConnection (*busEffect, *mixer, 0, 9);     // bus return 2

    p.project->growMixerChannels (mixer);
    EXPECT_EQ (mixer->getChannelCount(), 16);
    ASSERT_EQ (busEffect->getOutputs().size(), 1u);
    EXPECT_EQ (busEffect->getOutputs()[0].targetPort, 17);
    EXPECT_EQ (channel->getOutputs()[0].targetPort, 2);
    // The mixer holds its own record of each connection, which must agree with the source's. If
    // just one end moved, later disconnections would no longer match.
    for (const auto& input : mixer->getInputs())
        EXPECT_EQ (input.targetPort, input.sourceId == busEffect->id ? 17 : 2);
}

TEST (ZarpoProject, MasterAndBusReturnTracksAreMadeOnceAndFoundAgain)
{
    RoutingProject p;
    auto* edit = p.project->getEdit();
    // Made before the master track, to show that tracks already there are sent to the master when
    // it appears.
    auto* before = edit->insertNewAudioTrack();
    before->setName ("Synth");

    // The getters look up a track and do not create one, so they give null until ensureMasterTrack
    // has run.
    EXPECT_EQ (p.project->getMasterTrack(), nullptr);
    EXPECT_EQ (p.project->getBusReturnTrack (0), nullptr);
    p.project->ensureMasterTrack();
    // Called twice on purpose: the second call has to find the existing track, which the count of
    // names below confirms.
    p.project->ensureMasterTrack();

    int masters = 0;
    for (auto* t : edit->getAudioTracks())
        masters += t->getName() == "~Master" ? 1 : 0;
    EXPECT_EQ (masters, 1);
    auto* master = p.project->getMasterTrack();
    ASSERT_NE (master, nullptr);
    EXPECT_EQ (before->getOutput().getDestinationTrack(), master);

    for (int bus = 0; bus < 2; ++bus)
    {
        SCOPED_TRACE (bus);
        auto* busReturn = p.project->getBusReturnTrack (bus);
        ASSERT_NE (busReturn, nullptr);
        auto plugin = busReturn->pluginList.findFirstOfType<zarpo::engine::AuxReturnPlugin>();
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->busNumber.get(), bus);
        EXPECT_EQ (busReturn->getOutput().getDestinationTrack(), master);
    }
    // There are two buses, 0 and 1. A number outside that range gives null on either side.
    EXPECT_EQ (p.project->getBusReturnTrack (2), nullptr);
    EXPECT_EQ (p.project->getBusReturnTrack (-1), nullptr);

    // Asking for the master to feed itself would make a loop in the audio graph. The request is
    // ignored and the master goes on playing to the device.
    p.project->routeTrackToMaster (master);
    EXPECT_TRUE (master->getOutput().outputsToDevice());

    p.project->clear();
    EXPECT_EQ (p.project->getMasterTrack(), nullptr);
    EXPECT_EQ (p.project->getBusReturnTrack (1), nullptr);
}

TEST (ZarpoProject, ATrackIsNeverRoutedIntoItself)
{
    // Nodes that share a track (an effect made on its instrument's own track) ask for this.
    RoutingProject p;
    p.project->ensureMasterTrack();
    auto* master = p.project->getMasterTrack();
    auto* track = p.project->getEdit()->insertNewAudioTrack();
    ASSERT_NE (track, nullptr);
    // Gives the track a known destination first, so it can be seen that the refused request
    // changes nothing instead of clearing the output.
    p.project->routeTrackToMaster (track);
    ASSERT_EQ (track->getOutput().getDestinationTrack(), master);

    p.project->routeTrackToTrack (track, track);
    EXPECT_EQ (track->getOutput().getDestinationTrack(), master);
}

TEST (ZarpoProject, BusReturnWithAWrongBusIsRepaired)
{
    RoutingProject p;
    p.project->ensureMasterTrack();
    auto* busReturn = p.project->getBusReturnTrack (1);
    ASSERT_NE (busReturn, nullptr);
    // Points the second return at the first bus. The track is still found as return 1, so the
    // repair corrects the number on the existing plug-in and needs no new track.
    busReturn->pluginList.findFirstOfType<zarpo::engine::AuxReturnPlugin>()->setBusNumber (0);
    p.project->ensureBusReturnTracks();
    EXPECT_EQ (busReturn->pluginList.findFirstOfType<zarpo::engine::AuxReturnPlugin>()->busNumber.get(), 1);
}

TEST (ZarpoProject, LoadersPlaceEachKindOnItsOwnTrack)
{
    struct Case
    {
        const char* name;
        bool withMaster;
        std::function<PluginNode* (ZarpoProject&)> load;
        const char* trackName;
        bool muted;
        bool pluginFirst;
        bool effect;
        float x;
        bool toMaster;
    };
    // Instruments start audible with the plug-in at the front of the track. Effects start muted,
    // because nothing feeds them yet, and sit further to the right. An effect goes to the master
    // if there is one; without it there is nothing to route to.
    const Case cases[] = {
        { "built-in instrument", false, [] (ZarpoProject& z) { return z.loadInternalPluginAsNode ("pravino"); }, "Pravino", false, true, false, 500.0f, false },
        { "built-in drum sampler", false, [] (ZarpoProject& z) { return z.loadInternalPluginAsNode ("kavrik"); }, "Kavrik", false, true, false, 500.0f, false },
        { "built-in effect, no master", false, [] (ZarpoProject& z) { return z.loadInternalEffectAsNode ("reverb"); }, "Reverb", true, false, true, 650.0f, false },
        { "built-in effect with master", true, [] (ZarpoProject& z) { return z.loadInternalEffectAsNode ("filter"); }, "Multimode Filter", true, false, true, 650.0f, true },
        { "built-in EQ", true, [] (ZarpoProject& z) { return z.loadInternalEffectAsNode ("eq"); }, "EQ", true, false, true, 650.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoutingProject p;
        if (c.withMaster)
            p.project->ensureMasterTrack();
        // Counted after the master and its bus returns were made, so the difference is just the
        // one track of the new node.
        const auto tracksBefore = p.project->getEdit()->getNumAudioTracks();

        auto* node = c.load (*p.project);
        ASSERT_NE (node, nullptr);
        ASSERT_NE (node->track, nullptr);
        EXPECT_EQ (p.project->getEdit()->getNumAudioTracks(), tracksBefore + 1);
        EXPECT_EQ (p.project->getEdit()->getAudioTracks().getLast(), node->track.get());
        EXPECT_EQ (node->track->getName(), c.trackName);
        EXPECT_EQ (node->name, c.trackName);
        EXPECT_EQ (node->track->isMuted(), c.muted);
        EXPECT_EQ (node->isEffect, c.effect);
        EXPECT_FALSE (node->isMidiEffect);
        EXPECT_EQ (node->posX, c.x);
        EXPECT_EQ (node->posY, 150.0f);
        EXPECT_EQ (node->track->getNodeId(), node->id.toString());
        const auto index = node->track->pluginList.indexOf (node->plugin.get());
        if (c.pluginFirst)
            EXPECT_EQ (index, 0);
        else
            EXPECT_EQ (node->track->pluginList[index + 1], static_cast<zarpo::engine::Plugin*> (node->track->getVolumePlugin()));
        // Without a master track getMasterTrack gives null, which could equal a missing
        // destination. Adding toMaster to the left side keeps such a match from counting, so the
        // destination matters in the rows that expect the master.
        EXPECT_EQ (node->track->getOutput().getDestinationTrack() == p.project->getMasterTrack() && c.toMaster, c.toMaster);
        EXPECT_EQ (p.project->findNodeById (node->id), node);
    }
}

TEST (ZarpoProject, LoadersRefuseWhatTheyCannotMake)
{
    struct Case { const char* name; std::function<PluginNode* (ZarpoProject&)> load; const char* logged; };
    // The built-in loaders match their words with case. The fourth row is different from the
    // others: the word is known, but making the plug-in fails, and by then the loader must still
    // not leave a track behind.
    const Case cases[] = {
        { "unknown instrument word", [] (ZarpoProject& z) { return z.loadInternalPluginAsNode ("banjo"); }, "Unknown internal plugin type: banjo" },
        { "unknown effect word", [] (ZarpoProject& z) { return z.loadInternalEffectAsNode ("fuzz"); }, "Unknown internal effect type: fuzz" },
        { "word in another case", [] (ZarpoProject& z) { return z.loadInternalPluginAsNode ("Pravino"); }, "Unknown internal plugin type: Pravino" },
        { "instrument of a later wave", [] (ZarpoProject& z) { return z.loadInternalPluginAsNode ("zelzel"); }, "Failed to create internal plugin: Zelzel" },
        { "hosted instrument not known", [] (ZarpoProject& z) { return z.loadPluginAsNode ("Nope"); }, "Plugin not found: Nope" },
        { "hosted effect not known", [] (ZarpoProject& z) { return z.loadEffectAsNode ("Nope"); }, "Effect not found: Nope" },
        { "hosted MIDI effect not known", [] (ZarpoProject& z) { return z.loadMidiEffectAsNode ("Nope"); }, "MIDI effect not found: Nope" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoutingProject p;
        const auto tracksBefore = p.project->getEdit()->getNumAudioTracks();
        RoutingProject::LogCapture log;
        EXPECT_EQ (c.load (*p.project), nullptr);
        EXPECT_EQ (log.count (c.logged), 1);
        // A refusal leaves the project as it was: one log line, a null result, and neither a track
        // nor a node.
        EXPECT_EQ (p.project->getEdit()->getNumAudioTracks(), tracksBefore);
        EXPECT_TRUE (p.project->getNodes().empty());
    }
}

TEST (ZarpoProject, HostedLoadersPlaceTheirKinds)
{
    RoutingProject p;
    auto describe = [] (const char* pluginName, bool instrument, int channels)
    {
        juce::PluginDescription d;
        d.name = pluginName;
        d.pluginFormatName = "LV2";
        // The identifier leads to no installed plug-in, so the loaders have to place the node and
        // its track from the description alone.
        d.fileOrIdentifier = juce::String ("urn:missing:") + pluginName;
        d.isInstrument = instrument;
        d.numInputChannels = channels;
        d.numOutputChannels = channels;
        return d;
    };
    auto& known = p.engine.getPluginManager().knownPluginList;
    known.addType (describe ("Lead", true, 2));
    known.addType (describe ("Echo", false, 2));
    // No instrument and no audio channels: that combination is what makes a plug-in count as a
    // MIDI effect. Echo has two channels, so the MIDI effect loader turns it down below.
    known.addType (describe ("Arp", false, 0));
    p.project->ensureMasterTrack();

    auto* lead = p.project->loadPluginAsNode ("Lead");
    auto* echo = p.project->loadEffectAsNode ("Echo");
    auto* arp = p.project->loadMidiEffectAsNode ("Arp");
    EXPECT_EQ (p.project->loadMidiEffectAsNode ("Echo"), nullptr);   // has audio channels
    ASSERT_NE (lead, nullptr);
    ASSERT_NE (echo, nullptr);
    ASSERT_NE (arp, nullptr);

    EXPECT_EQ (lead->track->getName(), "Lead");
    EXPECT_FALSE (lead->track->isMuted());
    EXPECT_EQ (lead->track->getOutput().getDestinationTrack(), p.project->getMasterTrack());
    EXPECT_EQ (lead->track->pluginList.indexOf (lead->plugin.get()), 0);
    EXPECT_TRUE (lead->plugin->isEnabled());

    EXPECT_TRUE (echo->isEffect);
    EXPECT_TRUE (echo->track->isMuted());
    EXPECT_EQ (echo->posX, 650.0f);

    EXPECT_EQ (arp->track->getName(), "Arp [MIDI FX]");
    EXPECT_TRUE (arp->isMidiEffect);
    EXPECT_TRUE (arp->track->isMuted());
    // A MIDI effect starts on a track of its own, which it also remembers as the place to return
    // to when it leaves an instrument.
    EXPECT_EQ (arp->holdingTrack, arp->track);
    EXPECT_EQ (p.project->getAvailableInstruments(), juce::StringArray ("Lead"));
    // The list is sorted, as Echo was added before Arp, and it includes MIDI effects along with
    // audio effects.
    EXPECT_EQ (p.project->getAvailableEffects(), juce::StringArray ("Arp", "Echo"));
}

TEST (ZarpoProject, MidiEffectChainMovesOntoTheInstrumentInOrderAndBack)
{
    RoutingProject p;
    auto* synth = p.project->loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);

    // Builds the node as a loader would leave it: the plug-in on a holding track, with the node's
    // track and holding track the same. The kind of plug-in is of no importance, because the test
    // looks only at positions.
    auto makeMidiEffect = [&p] (const char* effectName)
    {
        auto* node = p.midiEffect (effectName);
        auto* holding = p.project->getEdit()->insertNewAudioTrack();
        holding->setName (juce::String (effectName) + " [MIDI FX]");
        node->plugin = p.project->getEdit()->getPluginCache().createNewPlugin ("4osc", {});
        holding->pluginList.insertPlugin (node->plugin, 0);
        node->track = holding;
        node->holdingTrack = holding;
        return node;
    };
    auto* a = makeMidiEffect ("A");
    auto* b = makeMidiEffect ("B");

    // The effects are joined before the chain meets the instrument, so connecting B to the synth
    // has to bring A along too. A comes first in the chain and must come first on the track.
    ASSERT_TRUE (p.project->connectNodes (a, b));
    ASSERT_TRUE (p.project->connectNodes (b, synth));

    auto& list = synth->track->pluginList;
    EXPECT_EQ (list.indexOf (a->plugin.get()), 0);
    EXPECT_EQ (list.indexOf (b->plugin.get()), 1);
    EXPECT_EQ (list.indexOf (synth->plugin.get()), 2);
    EXPECT_EQ (a->hostInstrumentNodeId, synth->id);
    // Moving changes the node's track to the instrument's, while holdingTrack keeps the old one
    // for the way back.
    EXPECT_EQ (b->track, synth->track);

    // Moving A again puts it directly ahead of the instrument, after B.
    p.project->moveMidiEffectToInstrumentTrack (a, synth);
    EXPECT_EQ (list.indexOf (b->plugin.get()), 0);
    EXPECT_EQ (list.indexOf (a->plugin.get()), 1);
    EXPECT_EQ (list.indexOf (synth->plugin.get()), 2);

    p.project->disconnectNodes (b, synth);
    // Breaking the link undoes the move: the plug-in goes back to the front of its holding track,
    // the host id is cleared and the instrument's list no longer contains it.
    EXPECT_EQ (b->track, b->holdingTrack);
    EXPECT_TRUE (b->hostInstrumentNodeId.isNull());
    EXPECT_EQ (b->holdingTrack->pluginList.indexOf (b->plugin.get()), 0);
    EXPECT_EQ (list.indexOf (b->plugin.get()), -1);
}

TEST (ZarpoProject, InstrumentIntoEffectFeedingTheMixerUnmutesBoth)
{
    RoutingProject p;
    auto* synth = p.project->loadInternalPluginAsNode ("pravino");
    auto* reverb = p.project->loadInternalEffectAsNode ("reverb");
    auto* mixer = p.add (std::make_unique<zarpo::MixerNode>());
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (reverb, nullptr);
    // The effect's path to the mixer is there before the instrument is joined, so the new
    // connection completes a route from instrument to mixer. Both tracks are expected to be
    // audible because of it.
    RoutingProject::forceConnection (*reverb, *mixer);
    ASSERT_TRUE (p.project->connectNodes (synth, reverb));
    // The instrument's track now outputs into the effect's track and not straight to the device,
    // so the dry sound is not heard a second time.
    EXPECT_EQ (synth->track->getOutput().getDestinationTrack(), reverb->track.get());
    EXPECT_FALSE (synth->track->isMuted());
    EXPECT_FALSE (reverb->track->isMuted());

    // An effect left with no connections at all is muted again by the next rebuild.
    auto* lonely = p.project->loadInternalEffectAsNode ("delay");
    lonely->track->setMute (false);
    p.project->rebuildPlaybackGraphWhenReady();
    // One poll is enough for the mute, although this headless device does not become ready.
    p.project->pollGraphRebuild();
    EXPECT_TRUE (lonely->track->isMuted());

    p.project->detachPluginNodeConnections (reverb);
    EXPECT_TRUE (reverb->getInputs().empty());
    EXPECT_TRUE (reverb->getOutputs().empty());
    // With the effect detached its track is no longer a destination, so the instrument falls back
    // to the device instead of playing into a track nobody hears.
    EXPECT_TRUE (synth->track->getOutput().outputsToDevice());
}

TEST (ZarpoProject, GraphRebuildWaitsEightyPollsForTheAudioDevice)
{
    RoutingProject p;   // headless: the device has no sample rate
    p.project->rebuildPlaybackGraphWhenReady();
    EXPECT_TRUE (p.project->isPollingForGraphRebuild());
    // The 79 polls stop one short of the limit, so the rebuild is still waiting. The next poll is
    // the eightieth: it gives up with one warning and sets the count back to 0 for a later
    // request.
    for (int i = 0; i < 79; ++i)
        p.project->pollGraphRebuild();
    EXPECT_TRUE (p.project->isPollingForGraphRebuild());
    RoutingProject::LogCapture log;
    p.project->pollGraphRebuild();
    EXPECT_EQ (log.count ("Audio device wait timed out"), 1);
    EXPECT_FALSE (p.project->isPollingForGraphRebuild());
    EXPECT_EQ (p.project->getGraphPollCount(), 0);
}

TEST (ZarpoProject, RemovingAPluginNodeTakesItsTrackAndPlugin)
{
    RoutingProject p;
    auto* synth = p.project->loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    // A counted reference keeps the plug-in alive past the removal of its node and track, so it
    // can be asked for its owner. A null owner shows that it was taken off the track.
    zarpo::engine::Plugin::Ptr plugin = synth->plugin;
    const auto tracks = p.project->getEdit()->getNumAudioTracks();
    p.project->removeNode (synth);
    EXPECT_EQ (p.project->getEdit()->getNumAudioTracks(), tracks - 1);
    EXPECT_EQ (plugin->getOwnerTrack(), nullptr);
}

TEST (ZarpoProject, RoutingANoteThroughAChainAllocatesNothing)
{
    RoutingProject p;
    auto* pattern = p.add (std::make_unique<Pattern>());
    auto* a = p.add (std::make_unique<CountingTransformer>());
    auto* fx = p.midiEffect ("fx");
    auto* synth = p.project->loadInternalPluginAsNode ("pravino");
    ASSERT_TRUE (p.project->connectNodes (pattern, a));
    ASSERT_TRUE (p.project->connectNodes (a, fx));
    ASSERT_TRUE (p.project->connectNodes (fx, synth));
    synth->injectedNoteOnCount = 5;
    // One note goes through the whole chain before the counting starts, so first-use work does not
    // count.
    p.route (*pattern);

    zarpo::testing::ScopedAllocationCount count;
    NoteEvent on, off;
    off.noteOn = false;
    {
        // The lock is taken once around all the events, as routeNoteToConnectedNodes expects its
        // caller to hold it.
        const juce::ScopedLock sl (p.clock().getLock());
        for (int i = 0; i < 16; ++i)
        {
            p.project->routeNoteToConnectedNodes (pattern, on);
            p.project->routeNoteToConnectedNodes (pattern, off);
        }
    }
    EXPECT_EQ (count.get().total(), 0);
    // The note before the count and the sixteen within it make 17 note-ons at the end of the
    // chain. Note-offs do not add to the counter.
    EXPECT_GE (synth->getActivityCounter(), 17);
}

TEST (ZarpoProject, PatternWiredToPravinoSoundsThroughTheHostedDevice)
{
    RoutingProject p;
    auto* synth = p.project->loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    p.wirePatternInto (*synth);

    EXPECT_LT (p.renderRms (20), 1.0e-6);   // stopped: nothing plays

    p.project->playInternal();
    // Starting playback changes the tracks, since the master is made at that moment. The updates
    // are carried out before rendering, so the rendered graph has the new routing.
    p.project->getEdit()->dispatchPendingUpdates();
    // 200 blocks are 1000 ms of clock, which is two beats at 120 BPM. The notes on beats 0 and 1
    // fall inside, and the one on beat 2 lies on the edge.
    EXPECT_GT (p.renderRms (200), 1.0e-3);   // about a second at 120 BPM: two notes or more
    EXPECT_GE (synth->getActivityCounter(), 2);
    EXPECT_EQ (synth->track->getOutput().getDestinationTrack(), p.project->getMasterTrack());   // made at first play
    p.project->stopInternal();
}

TEST (ZarpoProject, PatternWiredToADebianLv2InstrumentSoundsThroughTheHostedDevice)
{
    RoutingProject p;
    auto sampler = zarpo::testing::findInstalledPlugin (p.engine.getPluginManager().pluginFormatManager,
                                                        "LV2", "http://lv2plug.in/plugins/eg-sampler");
    // The plug-in comes from a system package, so its absence skips the test and does not fail it.
    if (! sampler.has_value())
        GTEST_SKIP() << "Debian's lv2-examples (eg-sampler) is not installed";
    // eg-sampler names no instrument class, but it is one: MIDI in, audio out and no audio in.
    sampler->isInstrument = true;
    p.engine.getPluginManager().knownPluginList.addType (*sampler);

    auto* instrument = p.project->loadPluginAsNode (sampler->name);
    ASSERT_NE (instrument, nullptr);
    p.wirePatternInto (*instrument);

    EXPECT_LT (p.renderRms (20), 1.0e-6);   // stopped: nothing plays

    p.project->playInternal();
    p.project->getEdit()->dispatchPendingUpdates();
    // A short click leaves most of each beat silent, so its level over the whole run is small. The
    // limit is lower than for an instrument that sustains its notes.
    EXPECT_GT (p.renderRms (200), 1.0e-4);   // the sampler's click on every note
    EXPECT_GE (instrument->getActivityCounter(), 2);
    p.project->stopInternal();
}

TEST (ZarpoProject, PatternWiredToAClapInstrumentSoundsThroughTheHostedDevice)
{
    RoutingProject p;
    auto& formats = p.engine.getPluginManager().pluginFormatManager;
    formats.addFormat (new juce::CLAPPluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    // The format was added last, so it has the highest index. Asking it directly reads the one
    // bundle without scanning the machine for plug-ins.
    formats.getFormat (formats.getNumFormats() - 1)->findAllTypesForFile (found, ZARPO_CLAP_FIXTURE_DIR "/Sine.clap");
    ASSERT_EQ (found.size(), 1);
    p.engine.getPluginManager().knownPluginList.addType (*found[0]);

    auto* instrument = p.project->loadPluginAsNode ("Fixture Sine");
    ASSERT_NE (instrument, nullptr);
    p.wirePatternInto (*instrument);

    EXPECT_LT (p.renderRms (20), 1.0e-6);   // stopped: nothing plays

    p.project->playInternal();
    p.project->getEdit()->dispatchPendingUpdates();
    // A steady sine fills the length of each note, so the level is well above what the click of a
    // sampler gives and the limit can be higher.
    EXPECT_GT (p.renderRms (200), 1.0e-2);   // the sine of each note
    EXPECT_GE (instrument->getActivityCounter(), 2);
    p.project->stopInternal();
}

TEST (ZarpoProject, PrerenderRecordsNotesOnChannelOneInsteadOfPlayingThem)
{
    RoutingProject p;
    auto* pattern = p.add (std::make_unique<Pattern>());
    auto* synth = p.project->loadInternalPluginAsNode ("pravino");
    auto* trackless = p.instrument ("trackless");
    ASSERT_TRUE (p.project->connectNodes (pattern, synth));
    ASSERT_TRUE (p.project->connectNodes (pattern, trackless));
    // While this is set, a note for a node with a track is written to that track's sequence at
    // prerenderTime and not played. The node without a track has nowhere to record and still
    // plays.
    p.project->prerendering = true;
    p.project->prerenderTime = 1.5;

    struct Row { const char* name; bool on; float velocity; int pitch; int expectedVelocity; };
    // Velocities from 0 to 1 are scaled by 127 and rounded: 0.5 gives 63.5, which becomes 64. The
    // smallest step has to stay at 1, because MIDI reads a note-on with velocity 0 as a note-off.
    const Row rows[] = {
        { "velocity 1", true, 1.0f, 60, 127 },
        { "velocity 0.5", true, 0.5f, 62, 64 },
        { "the smallest step", true, 1.0f / 127.0f, 64, 1 },
        { "note-off", false, 0.5f, 60, 0 },
    };
    for (const auto& r : rows)
    {
        NoteEvent e;
        e.noteOn = r.on;
        e.note.velocity = r.velocity;
        e.note.pitch = r.pitch;
        // An event on channel 5 must come out on channel 1, so the recording does not depend on
        // the channel used by the pattern.
        e.note.channel = 5;
        const juce::ScopedLock sl (p.clock().getLock());
        p.project->routeNoteToConnectedNodes (pattern, e);
    }

    const auto& sequence = p.project->prerenderSequences[synth->track.get()];
    ASSERT_EQ (sequence.getNumEvents(), (int) std::size (rows));
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        const auto& m = sequence.getEventPointer (i)->message;
        EXPECT_EQ (m.isNoteOn(), rows[i].on);
        EXPECT_EQ (m.getChannel(), 1);
        EXPECT_EQ (m.getNoteNumber(), rows[i].pitch);
        EXPECT_EQ ((int) m.getVelocity(), rows[i].expectedVelocity);
        EXPECT_EQ (m.getTimeStamp(), 1.5);
    }
    EXPECT_EQ (synth->getActivityCounter(), 0);
    // Three note-ons and one note-off were sent, and the counter counts the note-ons.
    EXPECT_EQ (trackless->getActivityCounter(), 3);   // played live all the same
}

TEST (ZarpoProject, MidiOutputNodesPlayToTheHostExceptDuringAPrerender)
{
    RoutingProject p;
    zarpo::HostMidiCollector collector;
    p.project->setHostMidiSink (&collector);
    auto* pattern = p.add (std::make_unique<Pattern>());
    auto* output = p.add (std::make_unique<zarpo::MidiOutputNode>());
    output->setDeviceIdentifier ("#host");
    ASSERT_TRUE (p.project->connectNodes (pattern, output));

    p.route (*pattern, 64);
    EXPECT_EQ (collector.getNumQueued(), 1);

    // A prerender runs faster than or apart from the live clock, so output nodes keep quiet
    // meanwhile. The queue stays at the one message sent before it.
    p.project->prerendering = true;
    p.route (*pattern, 65);
    EXPECT_EQ (collector.getNumQueued(), 1);
    p.project->prerendering = false;

    // Taking the sink away turns the node silent without an error, and what is already queued
    // stays in the collector.
    p.project->setHostMidiSink (nullptr);
    p.route (*pattern, 66);
    EXPECT_EQ (collector.getNumQueued(), 1);
}

// The tracks and plug-ins belong to the edit, so releasing it must clear the pointers that the
// nodes hold. The nodes themselves stay in the project.
TEST (ZarpoProject, ReleasingTheEditDetachesPluginNodesFromIt)
{
    RoutingProject p;
    auto* synth = p.project->loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    p.project->releaseCurrentEdit (false);
    EXPECT_EQ (synth->track, nullptr);
    EXPECT_EQ (synth->plugin, nullptr);

    NoteEvent e;
    // With no track and no plug-in the note has nowhere to go, and the node must cope with that,
    // as a note can still arrive between two edits.
    synth->receiveNoteEvent (e);   // logs, plays nothing, reaches no freed track
    p.project->createDefaultEdit();
    // A new edit makes the project fully usable again: loading the same instrument gives it a
    // track there.
    EXPECT_EQ (p.project->loadInternalPluginAsNode ("pravino")->track->getName(), "Pravino");
}
