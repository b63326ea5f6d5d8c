// Scene recalls and crossfades with the clock on a thread of its own, as the program plays them:
// section changes are taken at their bar line whatever the load, and the clock thread allocates,
// locks and posts nothing while it plays.
#include "DemoProjects.h"

#include "audio/ZarpoPluginTypes.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/Logger.h"
#include "core/SceneManager.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/LFOSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/AllocationCounter.h"
#include "support/HandDrivenProject.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"

#include <ZarpoBinaryData.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace zarpo
{
namespace
{
/** Every core kept busy by a spinning thread while it lives. */
struct CpuHog
{
    std::atomic<bool> done { false };
    std::vector<std::thread> threads;

    CpuHog()
    {
        for (unsigned i = 0; i < std::max (1u, std::thread::hardware_concurrency()); ++i)
            threads.emplace_back ([this]
            {
                volatile std::uint64_t n = 0;
                while (! done.load (std::memory_order_relaxed))
                    n = n + 1;
            });
    }

    ~CpuHog()
    {
        done = true;
        for (auto& t : threads)
            t.join();
    }
};

/** A real 1 ms clock thread, as the program's timer runs it, whose callbacks are counted by the
    allocation counter and the lock probe (its sleeping between them is not). */
struct CountedClockThread
{
    std::function<void()> callback;
    std::atomic<bool> running { false };
    std::thread thread;

    PolyrhythmClock::Environment environment()
    {
        PolyrhythmClock::Environment env;
        env.startTimerThread = [this] (int intervalMs)
        {
            stop();
            running = true;
            thread = std::thread ([this, intervalMs]
            {
                auto next = std::chrono::steady_clock::now();
                while (running.load())
                {
                    next += std::chrono::milliseconds (intervalMs);
                    std::this_thread::sleep_until (next);
                    const testing::RealtimeScope counted;
                    callback();
                }
            });
        };
        env.stopTimerThread = [this] { stop(); };
        return env;
    }

    void stop()
    {
        running = false;
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }

    ~CountedClockThread() { stop(); }
};

/** Each recall the clock handed over, with the beat of the step that took it. */
struct ChangeLog : SceneManager::Listener
{
    struct Change
    {
        int index;
        double beat;
        bool faded;
    };

    SceneManager& scenes;
    std::vector<Change> changes;
    int fadesStarted = 0, fadesCompleted = 0;

    explicit ChangeLog (SceneManager& s) : scenes (s) { scenes.addListener (this); }
    ~ChangeLog() override { scenes.removeListener (this); }

    void note (int index, bool faded)
    {
        const auto beat = scenes.getLastChangeBeat();
        if (changes.empty() || changes.back().beat != beat)
            changes.push_back ({ index, beat, faded });
    }
    void crossfadeStarted (int index) override
    {
        ++fadesStarted;
        note (index, true);
    }
    void crossfadeCompleted (int) override { ++fadesCompleted; }
    void activeSceneChanged (int index) override { note (index, false); }
};

/** A song of one-bar sections that cycle through four scenes, every other one with a fade. */
void addCyclingSong (ZarpoProject& project, int sections, double crossfadeBeats)
{
    auto& song = project.getSongArrangement();
    for (int i = 0; i < sections; ++i)
    {
        SongSection s;
        s.lengthBars = 1;
        s.sceneIndex = i % 4;
        s.crossfadeBeats = i % 2 == 1 ? crossfadeBeats : 0.0;
        song.addSection (s);
    }
    song.setSongMode (true);
    project.updateArrangementTransport();
}

/** Four scenes that differ in every node's transposition and every plug-in node's gain. */
void captureFourScenes (ZarpoProject& project)
{
    for (int slot = 0; slot < 4; ++slot)
    {
        for (const auto& node : project.getNodes())
        {
            if (node->findParam ("transpose") != nullptr)
                node->setParamValue ("transpose", (float) (slot * 2));
            if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
                plugin->setGainDb (-2.0f * (float) slot);
        }
        project.getSceneManager().captureScene (slot, project);
    }
}
} // namespace

// The bar is judged by the beat the clock's step stood at when it took the recall: the steps
// after a late callback still run one after another, so lateness of the thread shows in wall
// time only. Run under load with --gtest_repeat to see it hold.
TEST (SceneClockThread, TwentyThreeSectionChangesUnderFullLoadStartOnTheirBars)
{
    testing::TempHome home;
    engine::Engine engine ("ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>());
    ZarpoProject project (engine);     // the program's own 1 ms timer thread and message posting
    auto* pattern = static_cast<Pattern*> (project.addNode (std::make_unique<Pattern>()));
    pattern->states[0].length = 2.0;
    pattern->states[0].notes = { Note { 0.0, 0.5, 60 } };
    pattern->reserveStorage();
    project.getClock().setTimeSignature (2, 4);
    project.setTempo (600.0);                  // a bar every 200 ms
    captureFourScenes (project);
    addCyclingSong (project, 25, 1.0);
    ChangeLog log (project.getSceneManager());

    constexpr int expectedChanges = 24;         // the first section's, then 23 section changes
    {
        CpuHog hog;
        project.play();
        // The song stops by itself after its last bar.
        testing::pumpUntil ([&] { return (int) log.changes.size() >= expectedChanges || ! project.isPlaying(); }, 60000);
        project.stop();
    }

    ASSERT_GE ((int) log.changes.size(), expectedChanges);
    const auto beatsPerBar = 2.0;
    const auto longestStepBeats = 600.0 / 60000.0 * 8.0;
    for (int section = 1; section < expectedChanges; ++section)
    {
        SCOPED_TRACE ("section " + juce::String (section));
        const auto& change = log.changes[(size_t) section];
        EXPECT_EQ (change.index, section % 4);
        EXPECT_EQ (change.faded, section % 2 == 1);
        EXPECT_EQ (std::floor (change.beat / beatsPerBar), (double) section);
        EXPECT_LT (change.beat - section * beatsPerBar, longestStepBeats + 1.0e-9);
    }
}

TEST (SceneClockThread, PlayingADemoWithFadesAndGraphEditsAllocatesLocksAndPostsNothing)
{
    testing::TempHome home;
    CountedClockThread clockThread;
    engine::Engine engine ("ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>());
    engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
    registerZarpoPluginTypes (engine.getPluginManager());
    auto project = std::make_unique<ZarpoProject> (engine, clockThread.environment());
    clockThread.callback = [p = project.get()] { p->getClock().hiResTimerCallback(); };

    const auto& demo = demos::getDemos()[1];    // patterns and a rhythm into synths and effects
    ASSERT_STREQ (demo.fileName, "AlgorithmicBeats.zpi");
    int size = 0;
    const auto* data = ZarpoBinaryData::getNamedResource (demo.resourceName, size);
    const auto file = home.getFolder().getChildFile (demo.fileName);
    ASSERT_TRUE (data != nullptr && file.replaceWithData (data, (size_t) size) && project->loadFromFile (file));
    project->reconnectNodesAfterLoad();
    project->ensureMasterTrack();

    project->setTempo (480.0);
    captureFourScenes (*project);
    addCyclingSong (*project, 64, 2.0);
    ChangeLog log (project->getSceneManager());

    auto& matrix = project->getModulationMatrix();
    auto* lfo = matrix.addLFO ("Edit LFO");
    CompositionNode* firstPattern = nullptr;
    for (const auto& node : project->getNodes())
        if (firstPattern == nullptr && node->findParam ("transpose") != nullptr)
            firstPattern = node.get();
    ASSERT_NE (firstPattern, nullptr);

    // The Debug lines the router and the rhythms write per note are the clock's one writing by
    // design (the logger's own benchmark measures them), so this stretch logs from Info up.
    struct InfoAndUp
    {
        InfoAndUp() { Logger::getInstance().setMinimumLevel (LogLevel::Info); }
        ~InfoAndUp() { Logger::getInstance().setMinimumLevel (LogLevel::Debug); }
    } infoAndUp;

    project->play();
    // The first second is left out: each plug-in node logs its first few note-ons.
    testing::pumpUntil ([&] { return project->getClock().getCurrentBeat() >= 8.0; });
    testing::setLockProbeExcluded (&project->getClock().getLock());
    testing::resetRealtimeAllocationCounts();
    const auto stepsBefore = project->getClock().getTimingStats().ticks;

    // At least 4,000 steps, 16 bars and 4 fades, with a graph edit every 100 ms or so: a node
    // added and connected, a route to it and one to a playing Pattern, and all of it taken away
    // again. How long that takes depends on the machine's load, so it is bounded generously.
    const auto giveUpMs = juce::Time::getMillisecondCounter() + 180000;
    int edits = 0;
    const auto enough = [&]
    {
        return edits >= 40 && project->getClock().getTimingStats().ticks - stepsBefore >= 4000 && log.fadesStarted >= 4
               && log.fadesCompleted >= 3;
    };
    while (! enough() && juce::Time::getMillisecondCounter() < giveUpMs)
    {
        auto* added = project->addNode (std::make_unique<Pattern>());
        project->connectNodes (added, firstPattern);
        const auto toAdded = matrix.addRoute (lfo->id, added->id.toString() + ":transpose", 0.5f);
        const auto toPlaying = matrix.addRoute (lfo->id, firstPattern->id.toString() + ":transpose", 0.25f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        matrix.removeRoute (toAdded);
        matrix.removeRoute (toPlaying);
        project->removeNode (added);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        ++edits;
    }
    project->stop();
    const auto counts = testing::realtimeAllocationCounts();
    testing::setLockProbeExcluded (nullptr);
    const auto steps = project->getClock().getTimingStats().ticks - stepsBefore;

    EXPECT_GE (edits, 40);
    EXPECT_GE (steps, 4000);
    EXPECT_GE (log.fadesStarted, 4);
    EXPECT_GE (log.fadesCompleted, 3);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    if (testing::countsSystemCalls())
    {
        EXPECT_EQ (counts.writes, 0);
        EXPECT_EQ (counts.mutexLocks, 0);
        // The one mutex is the graph lock, taken once by each step (give or take the step that
        // ran while the counts were reset), shared with the graph's editors.
        EXPECT_NEAR ((double) counts.excludedMutexLocks, (double) steps, 2.0);
    }
}
} // namespace zarpo
