/*
 * Tests the decision whether a live plan calls in the render workers, first on the gauge alone and
 * then in a running engine. The gauge is fed made-up block times and must switch on after a run of
 * heavy blocks and off after a long run of light ones. The engine test loads four tracks with a
 * plugin that burns a set share of each block, and watches whether workers take part. It also
 * requires that neither the audio thread nor the workers allocate or free memory meanwhile.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/LiveLoadGauge.h"
#include "engine/RenderWorkerPool.h"
#include "engine/support/HeadlessEngine.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine::testing
{
namespace
{
constexpr std::int64_t blockNanos = 10'000'000;   // 10 ms blocks
// Fifty blocks of 10 ms make half a second.
constexpr int halfASecond = 50;

struct Run
{
    double share;
    int blocks;
};

// The runs are recorded one after the other into the same gauge, and expectHelpers is its answer
// after the last block.
struct GaugeCase
{
    const char* name;
    double onShare;
    std::vector<Run> runs;
    bool expectHelpers;
};

TEST (LiveLoadGauge, TurnsOnAfterARunOfHeavyBlocksAndOffAfterHalfASecondOfLightOnes)
{
    const double on = LiveLoadGauge::defaultOnShare;
    const GaugeCase cases[] = {
        { "light blocks", on, { { 0.05, 500 } }, false },
        { "heavy blocks, one at a time", on, { { 0.9, 1 }, { 0.1, 1 }, { 0.9, 1 }, { 0.1, 1 }, { 0.9, 1 } }, false },
        { "two heavy blocks running", on, { { 0.9, 2 } }, false },
        { "three heavy blocks running", on, { { on * 1.01, 3 } }, true },
        { "heavy, then light for less than half a second", on, { { 0.9, 3 }, { 0.01, halfASecond - 1 } }, true },
        { "heavy, then light for half a second", on, { { 0.9, 3 }, { 0.01, halfASecond } }, false },
        { "heavy, then between the two shares for long", on, { { 0.9, 3 }, { on * 0.5, 1000 } }, true },
        { "a heavier block restarts the quiet time", on, { { 0.9, 3 }, { 0.01, halfASecond - 1 }, { 0.9, 1 }, { 0.01, halfASecond - 1 } }, true },
        { "share 0: helpers on every block", 0.0, { { 0.0, 100 } }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LiveLoadGauge gauge;
        gauge.setShare (c.onShare);
        for (const auto& r : c.runs)
            for (int b = 0; b < r.blocks; ++b)
                gauge.record ((std::int64_t) (r.share * (double) blockNanos), blockNanos);
        EXPECT_EQ (c.expectHelpers, gauge.wantsHelpers());

        // A plan that replaces this one carries on with its choice.
        LiveLoadGauge next;
        next.setShare (c.onShare);
        // The new gauge has recorded no block of its own, so its answer can come only from the
        // gauge it continues.
        next.continueFrom (gauge);
        EXPECT_EQ (c.expectHelpers, next.wantsHelpers());
    }
}

/** Takes the given share of each block's duration, by the clock: under load it only takes longer. */
class Busy : public Plugin
{
public:
    static const char* xmlTypeName;   // "test_busy"
    // The engine creates the instances, so the test sets their load through this static. It is
    // atomic because audio and worker threads read it.
    static std::atomic<double> share;

    explicit Busy (PluginCreationInfo info) : Plugin (info) {}
    juce::String getName() const override { return "Busy"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo& info) override { sampleRate = info.sampleRate; }
    void deinitialise() override {}

    void applyToBuffer (const PluginRenderContext& context) override
    {
        // With share 0.2 and 256 samples at 48 kHz, each instance spins for about 1.07 ms of a
        // 5.33 ms block.
        const auto duration = std::chrono::duration<double> (share.load() * context.bufferNumSamples / sampleRate);
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds> (duration);
        while (std::chrono::steady_clock::now() < until)
            RenderWorkerPool::pause();
    }

private:
    double sampleRate = 48000.0;
};

const char* Busy::xmlTypeName = "test_busy";
std::atomic<double> Busy::share { 0.0 };

std::atomic<int> workersMarked { 0 };

void markWorkerRealtime()
{
    // The thread is marked before it is counted, so a full count means that allocations on every
    // counted worker are being watched.
    zarpo::testing::markThreadRealtimeForLife();
    ++workersMarked;
}
} // namespace

// With the engine's own share, a light live plan stays on the audio thread and a heavy one calls
// the workers; neither allocates on the audio thread or on a worker.
TEST (LiveLoadGauge, ALightLivePlanWakesNoWorkerAndAHeavyOneDoes)
{
    if (RenderWorkerPool::getMaxWorkers() < 1)
        GTEST_SKIP() << "one core: no worker threads";
    constexpr int blockSize = 256;
    constexpr int maxBlocks = 2000;
    struct Case
    {
        const char* name;
        double busyShare;   // of each of the four tracks; without it a track costs next to nothing
        bool expectWorkers;
    };
    const Case cases[] = {
        { "light", 0.0, false },
        { "heavy", 0.2, true },
    };

    // The hook is installed before the engine is made, so that it is in place when worker threads
    // start.
    RenderWorkerPool::setThreadStartHook (&markWorkerRealtime);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        workersMarked = 0;
        HeadlessEngine h (48000.0, blockSize);
        h.liveHelperShare = LiveLoadGauge::defaultOnShare;
        // The type has to be registered before tracks ask for it by name.
        h.engine->getPluginManager().createBuiltInType<Busy>();
        Busy::share = c.busyShare;
        for (int i = 0; i < 4; ++i)
            h.track ({ TestSource::xmlTypeName, Busy::xmlTypeName }, "T" + juce::String (i));
        h.settle();
        auto& pool = h.engine->getRenderWorkers();
        ASSERT_GE (pool.getNumWorkers(), 1);
        // Workers start in their own time, so the test waits for all of them to be marked, for at
        // most 20 seconds. Without the wait, a late worker could run uncounted.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (workersMarked.load() < pool.getNumWorkers() && juce::Time::getMillisecondCounterHiRes() < deadline)
            std::this_thread::yield();
        ASSERT_EQ (pool.getNumWorkers(), workersMarked.load());

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        // Both baselines are taken after the tracks have settled, so set-up work counts neither as
        // help from a worker nor as an allocation.
        const auto before = pool.getWorkerBlocks();
        zarpo::testing::resetRealtimeAllocationCounts();
        int blocks = 0;
        {
            // The scope covers just the block loop, which keeps the checks below, free to
            // allocate, out of the count.
            const zarpo::testing::RealtimeScope audioThread;
            // The light plan runs every block; the heavy one until a worker has helped.
            for (; blocks < maxBlocks && (! c.expectWorkers || pool.getWorkerBlocks() == before); ++blocks)
            {
                block.clear();
                h.host().processBlock (block, midi);
            }
        }
        EXPECT_EQ (c.expectWorkers, pool.getWorkerBlocks() > before) << blocks << " blocks";
        const auto counts = zarpo::testing::realtimeAllocationCounts();
        EXPECT_EQ (0, counts.allocations);
        EXPECT_EQ (0, counts.frees);
    }
    // The share and the hook are global, so they are put back for tests that run later in the same
    // process.
    Busy::share = 0.0;
    RenderWorkerPool::setThreadStartHook (nullptr);
}
} // namespace zarpo::engine::testing
