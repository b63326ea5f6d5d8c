/*
 * Plays a short song through a project by stepping its clock by hand and checks what a section
 * change brings about: scene recall, reseeding, conductor energy and the final stop, along with
 * tempo-synced phase after a rewind. SongProject queues calls meant for the message thread under a
 * lock. The first test runs the clock on another thread up to a beat, joins it, and then calls
 * runMessageThreadWork to carry out the recalls and posted calls left waiting. That gap shows
 * which effects belong to the clock thread and which to the message thread.
 */
#include "core/ZarpoProject.h"

#include "composition/Pattern.h"
#include "core/SceneManager.h"
#include "engine/Engine.h"
#include "modulation/LFOSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/AllocationCounter.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace zarpo
{
namespace
{
struct SceneCalls : SceneManager::Listener
{
    std::vector<int> activated;
    void activeSceneChanged (int index) override { activated.push_back (index); }
};

/** A project in song mode whose clock the test steps by hand, on a thread of its own when the
    clock thread's hand-over to the message thread matters. */
struct SongProject
{
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::mutex postedLock;
    std::vector<std::function<void()>> posted;
    std::unique_ptr<ZarpoProject> project;
    Pattern* pattern = nullptr;
    SceneCalls sceneCalls;

    // Note events come from the clock thread while it plays and from the test's thread when the
    // project stops, so both sides take this lock around the list.
    std::mutex eventsLock;
    std::vector<NoteEvent> events;

    SongProject()
    {
        auto env = testing::handDrivenClock();
        env.postToMessageThread = [this] (std::function<void()> call)
        {
            const std::lock_guard<std::mutex> l (postedLock);
            posted.push_back (std::move (call));
        };
        project = std::make_unique<ZarpoProject> (engine, std::move (env));
        pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
        project->getSceneManager().addListener (&sceneCalls);
    }

    // The members declared after project, among them the scene listener and the event list, would
    // be destroyed before it. Unhooking the listener and resetting the project here keeps a
    // callback from reaching them once they are gone.
    ~SongProject()
    {
        project->getSceneManager().removeListener (&sceneCalls);
        project.reset();
    }

    PolyrhythmClock& clock() { return project->getClock(); }
    SongArrangement& song() { return project->getSongArrangement(); }
    float transpose() const { return pattern->findParam ("transpose")->value; }

    void captureSceneWithTranspose (int slot, float value)
    {
        pattern->setParamValue ("transpose", value);
        project->getSceneManager().captureScene (slot, *project);
    }

    /** Steps the playing clock in 8 ms steps on another thread until the beat reaches the
        position or the clock stops. */
    void runToBeatOnClockThread (double beat)
    {
        std::thread clockThread ([this, beat]
        {
            // At 120 BPM one step is 0.016 beats, so the guard allows about 1600 beats before it
            // gives up on a clock that does not advance.
            for (int guard = 0; guard < 100000 && clock().isRunning() && clock().getCurrentBeat() < beat; ++guard)
                clock().advanceManually (8.0);
        });
        clockThread.join();
    }

    /** What the clock thread handed to the message thread, run here as the scene frame and the
        posted calls would. */
    void runMessageThreadWork()
    {
        project->getSceneManager().handleClockThreadWork (*project);
        project->getSceneManager().handleUpdateNowIfNeeded();
        std::vector<std::function<void()>> calls;
        {
            const std::lock_guard<std::mutex> l (postedLock);
            // Swapping the queue out keeps the lock short. A posted call may post again, and that
            // would deadlock if this lock were still held while the calls run.
            calls.swap (posted);
        }
        for (auto& call : calls)
            call();
    }
};
} // namespace

TEST (ZarpoProjectSong, SectionsRecallScenesReseedAndTheSongEndsWithAFullStop)
{
    SongProject t;
    // One long note that still sounds when the song ends at beat 16.
    t.pattern->states[0].length = 20.0;
    // Starts at beat 15 and lasts 4 beats, so left alone it would end at beat 19. The pattern's
    // length of 20 keeps it from looping before the song ends.
    t.pattern->states[0].notes = { Note { 15.0, 4.0, 64 } };
    t.pattern->reserveStorage();
    t.project->wireUpPattern (t.pattern);
    // Scenes hold the notes too, so they are taken once the notes are in.
    t.captureSceneWithTranspose (0, 0.0f);
    t.captureSceneWithTranspose (1, 5.0f);
    // Neither scene holds 2, so the later values 0 and 5 can only come from a recall.
    t.pattern->setParamValue ("transpose", 2.0f);
    t.sceneCalls.activated.clear();
    t.pattern->onNoteEvent = [&t] (const NoteEvent& e)
    {
        const std::lock_guard<std::mutex> l (t.eventsLock);
        t.events.push_back (e);
    };

    SongSection first, second;
    first.lengthBars = 2;
    first.sceneIndex = 0;
    second.lengthBars = 2;
    second.sceneIndex = 1;
    // Uses the highest and the lowest of the 64 bits, so a seed that passed through a double on
    // its way would come back changed.
    second.randomSeed = 0x9000000000000001ull;
    t.song().addSection (first);
    t.song().addSection (second);
    t.song().setSongMode (true);
    t.project->updateArrangementTransport();
    ASSERT_EQ (t.clock().getBeatsPerBar(), 4);
    EXPECT_EQ (t.clock().getEndBeat(), 16.0);

    t.project->playInternal();
    t.runToBeatOnClockThread (4.0);
    EXPECT_TRUE (t.sceneCalls.activated.empty());       // the clock thread only hands the recall over
    t.runMessageThreadWork();
    EXPECT_EQ (t.sceneCalls.activated, (std::vector<int> { 0 }));
    EXPECT_EQ (t.transpose(), 0.0f);
    EXPECT_NE (t.project->getRandomSeed(), second.randomSeed);

    t.runToBeatOnClockThread (8.1);
    EXPECT_EQ (t.transpose(), 0.0f);
    // The second section begins at beat 8. Its seed is already in force here while transpose is
    // still 0, which shows that the clock thread reseeds by itself but leaves the scene to the
    // message thread.
    EXPECT_EQ (t.project->getRandomSeed(), second.randomSeed);
    const auto reseeded = t.pattern->getRandomEngine();
    t.runMessageThreadWork();
    EXPECT_EQ (t.sceneCalls.activated, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (t.transpose(), 5.0f);

    t.runToBeatOnClockThread (12.0);                     // still the second section: nothing again
    t.runMessageThreadWork();
    EXPECT_EQ (t.sceneCalls.activated, (std::vector<int> { 0, 1 }));

    // The section's reseed is the project's own.
    const auto afterSection = t.pattern->getRandomEngine();
    // Reseeding by hand must give the same generator state as the section did, so nothing may have
    // drawn a random number between beat 8 and the copy. The state from before this check is then
    // put back for the rest of the song.
    t.project->setRandomSeed (second.randomSeed);
    EXPECT_EQ (reseeded, t.pattern->getRandomEngine());
    t.pattern->getRandomEngine() = afterSection;

    t.runToBeatOnClockThread (17.0);
    EXPECT_EQ (t.clock().getCurrentBeat(), 16.0);
    {
        // The guard has its own block because the stop below emits a note-off, whose callback
        // takes the same lock. Holding it across runMessageThreadWork would deadlock.
        const std::lock_guard<std::mutex> l (t.eventsLock);
        ASSERT_EQ (t.events.size(), 1u);
        EXPECT_TRUE (t.events[0].noteOn);
    }
    t.runMessageThreadWork();
    EXPECT_FALSE (t.project->isPlaying());
    const std::lock_guard<std::mutex> l (t.eventsLock);
    ASSERT_EQ (t.events.size(), 2u);
    EXPECT_FALSE (t.events[1].noteOn);
    EXPECT_EQ (t.events[1].note.pitch, t.events[0].note.pitch);
}

TEST (ZarpoProjectSong, StepsAcrossSectionsAllocateNothing)
{
    SongProject t;
    auto& matrix = t.project->getModulationMatrix();
    auto* lfo = static_cast<LFOSource*> (matrix.addSource (std::make_unique<LFOSource>()));
    lfo->syncMode = 1;
    t.project->getConductorState().enabled = true;
    for (int i = 0; i < SongArrangement::maxSections; ++i)
    {
        SongSection s;
        s.lengthBars = 1;
        s.energy = (float) i / 64.0f;
        t.song().addSection (s);
    }
    t.song().setSongMode (true);
    t.project->updateArrangementTransport();
    t.project->playInternal();
    // The first step enters section 0 before the counting starts, so what the start itself
    // allocates is left out.
    t.clock().advanceManually (8.0);

    testing::ScopedAllocationCount count;
    // Sections are four beats long, so section 10 begins at beat 40 and beat 41 lies inside it.
    // That is why the target energy must read 10/64 afterwards.
    while (t.clock().getCurrentBeat() < 41.0)       // ten section changes
        t.clock().advanceManually (8.0);
    EXPECT_EQ (count.get().total(), 0);
    EXPECT_FLOAT_EQ (t.project->getConductorState().targetEnergy, 10.0f / 64.0f);
    t.project->stopInternal();
}

TEST (ZarpoProjectSong, RewindWhilePlayingPutsTempoSyncedSourcesBackInPhase)
{
    SongProject t;
    auto* lfo = static_cast<LFOSource*> (t.project->getModulationMatrix().addSource (std::make_unique<LFOSource>()));
    lfo->syncMode = 1;
    lfo->noteDivision = 3;                                  // "1/4": one cycle a beat
    ASSERT_EQ (LFOSource::getNoteDivisionBeats (3), 1.0);

    t.project->playInternal();
    // At one cycle a beat, beat 6.5 is six whole cycles and a half, hence phase 0.5. The phase is
    // off zero on purpose, so the rewind has something to put right.
    t.clock().startAtBeat (6.5);
    t.project->getModulationMatrix().syncToPosition (6.5, t.clock().getMasterTempo());
    ASSERT_DOUBLE_EQ (lfo->phase.load(), 0.5);

    t.project->resetPlayback();
    EXPECT_TRUE (t.project->isPlaying());
    EXPECT_EQ (t.clock().getCurrentBeat(), 0.0);
    EXPECT_DOUBLE_EQ (lfo->phase.load(), 0.0);
    t.project->stopInternal();
}
} // namespace zarpo

namespace zarpo
{
// Run under ThreadSanitizer: edits made under the clock lock race with nothing the tick reads.
TEST (ZarpoProjectSong, EditsUnderTheClockLockWhileTheSongPlays)
{
    SongProject t;
    auto& song = t.song();
    for (int i = 0; i < 4; ++i)
    {
        SongSection s;
        s.lengthBars = 1;
        s.randomSeed = (std::uint64_t) i + 1;
        song.addSection (s);
    }
    song.setSongMode (true);
    t.project->updateArrangementTransport();
    const auto saved = song.getState();

    t.project->playInternal();
    std::atomic<bool> done { false };
    std::thread clockThread ([&]
    {
        while (! done.load())
        {
            t.clock().advanceManually (8.0);
            // Four one-bar sections end at beat 16, so jumping back after beat 12 visits the last
            // section yet keeps clear of the end.
            if (t.clock().getCurrentBeat() > 12.0)
                t.clock().startAtBeat (0.0);
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        {
            // One lock spans the whole group of edits, so the tick cannot see the list between an
            // insertion and the rebuild of its start bars. A round inserts one section and removes
            // one, which keeps the count at four.
            const juce::ScopedLock sl (t.clock().getLock());
            song.insertSection (round % 3, SongSection {});
            song.moveSection (0, song.getNumSections() - 1);
            // The length is written straight into the section, so the start bars after it are
            // stale until rebuildStartBars runs.
            if (auto* s = song.getSection (1))
                s->lengthBars = 1 + round % 3;
            song.rebuildStartBars();
            song.removeSection (2);
            if (round % 10 == 0)
                song.setState (saved);
        }
        song.setSongMode (round % 7 != 0);
    }
    done = true;
    clockThread.join();
    t.project->stopInternal();
    EXPECT_GE (song.getNumSections(), 4);
}
} // namespace zarpo
