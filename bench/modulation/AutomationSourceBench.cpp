#include "modulation/AutomationSource.h"

#include "modulation/ModulationMatrix.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double tempoBpm = 120.0;
constexpr double tickSeconds = 0.001;                    // the clock's timer period
constexpr int tenMinutesOfTicks = 10 * 60 * 1000;

/** An automation source recorded for ten minutes at one point per 1 ms tick, driving one target. */
struct RecordedAutomation
{
    RecordedAutomation()
    {
        matrix.registerTarget (target);
        automation = matrix.addAutomation ("a");
        matrix.addRoute (automation->id, "node:p", 0.0f);
        automation->startRecording();
        for (int i = 0; i < tenMinutesOfTicks; ++i)
        {
            // grow the reserve as the message thread's timer would
            if (i % (zarpo::AutomationSource::recordingChunk / 2) == 0)
                automation->startRecording();
            target->setBaseValue (0.5f + 0.5f * (float) std::sin (i * 0.0005));
            matrix.processAutomationSources (beatOf (i), tempoBpm);
        }
    }

    static double beatOf (int tick) noexcept { return tick * tickSeconds * tempoBpm / 60.0; }

    zarpo::ModulationMatrix matrix;
    std::shared_ptr<zarpo::ModTarget> target = std::make_shared<zarpo::ModTarget> ("node:p", "p", 0.0f, 1.0f, 0.5f);
    zarpo::AutomationSource* automation = nullptr;
};

// Playback of ten minutes of recorded points (unthinned): the drive step and the route evaluation.
void BM_AutomationPlaybackTick (benchmark::State& state)
{
    static RecordedAutomation recorded;
    auto& m = recorded;
    if (m.automation->isRecording())
    {
        // Stop without thinning, so the whole recording is played back.
        m.matrix.setState (m.matrix.getState());
        m.automation = static_cast<zarpo::AutomationSource*> (m.matrix.getSourcesUnlocked().front().get());
    }
    state.counters["points"] = (double) m.automation->getNumBreakpoints();

    int tick = 0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        m.matrix.processAutomationSources (RecordedAutomation::beatOf (tick), tempoBpm);
        m.matrix.process (tickSeconds);
        tick = (tick + 7919) % tenMinutesOfTicks;
    }
    state.counters["allocs_per_tick"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}
BENCHMARK (BM_AutomationPlaybackTick);

// Baseline: an automation source with two points, the same per-tick calls.
void BM_BaselineTwoPointPlaybackTick (benchmark::State& state)
{
    zarpo::ModulationMatrix matrix;
    auto target = std::make_shared<zarpo::ModTarget> ("node:p", "p", 0.0f, 1.0f, 0.5f);
    matrix.registerTarget (target);
    auto* automation = matrix.addAutomation ("a");
    automation->addBreakpoint (0.0, 0.0f);
    automation->addBreakpoint (1200.0, 1.0f);
    matrix.addRoute (automation->id, "node:p", 0.0f);
    int tick = 0;
    for (auto _ : state)
    {
        matrix.processAutomationSources (RecordedAutomation::beatOf (tick), tempoBpm);
        matrix.process (tickSeconds);
        tick = (tick + 7919) % tenMinutesOfTicks;
    }
}
BENCHMARK (BM_BaselineTwoPointPlaybackTick);

// Recording one point per tick into the reserved storage.
void BM_AutomationRecordTick (benchmark::State& state)
{
    zarpo::ModulationMatrix matrix;
    auto target = std::make_shared<zarpo::ModTarget> ("node:p", "p", 0.0f, 1.0f, 0.5f);
    matrix.registerTarget (target);
    auto* automation = matrix.addAutomation ("a");
    matrix.addRoute (automation->id, "node:p", 0.0f);
    automation->startRecording();

    int tick = 0;
    std::int64_t topUpAllocations = 0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        matrix.processAutomationSources (RecordedAutomation::beatOf (tick++), tempoBpm);
        if (tick % (zarpo::AutomationSource::recordingChunk / 2) == 0)
        {
            // The message thread tops the reserve up; its allocations are not the tick's.
            state.PauseTiming();
            const auto before = allocations.get().total();
            automation->startRecording();
            topUpAllocations += allocations.get().total() - before;
            state.ResumeTiming();
        }
    }
    state.counters["allocs_per_tick"] = benchmark::Counter (double (allocations.get().total() - topUpAllocations) / double (state.iterations()));
}
BENCHMARK (BM_AutomationRecordTick);

// Stopping a ten-minute recording: the simplification of every point.
void BM_StopRecordingThinsTenMinutes (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        RecordedAutomation recorded;
        state.ResumeTiming();
        recorded.automation->stopRecording();
        benchmark::DoNotOptimize (recorded.automation->getNumBreakpoints());
    }
}
BENCHMARK (BM_StopRecordingThinsTenMinutes)->Unit (benchmark::kMillisecond)->Iterations (3);
// The longest the clock waits for the matrix lock while the message thread tops the recording
// storage up, with the given number of points already recorded (1,000 is the baseline; the two
// should be equal within noise). A watcher thread stands in for the clock: it takes the lock over
// and over and keeps the longest wait seen during a top-up.
void BM_TopUpLockHold (benchmark::State& state)
{
    const auto recorded = (int) state.range (0);
    juce::SpinLock lock;
    zarpo::AutomationSource automation;
    automation.matrixLock = &lock;
    automation.startRecording();

    int tick = 0;
    const auto record = [&] (int count)
    {
        for (int i = 0; i < count; ++i, ++tick)
        {
            if (tick % (zarpo::AutomationSource::recordingChunk / 2) == 0)
                automation.startRecording();
            const juce::SpinLock::ScopedLockType sl (lock);
            automation.recordValue (RecordedAutomation::beatOf (tick), 0.5f);
        }
    };
    record (recorded);

    std::atomic<bool> measuring { false }, stop { false };
    std::atomic<std::int64_t> longestWaitNs { 0 }, samplesDuringTopUps { 0 };
    std::thread watcher ([&]
    {
        while (! stop.load())
        {
            const auto during = measuring.load();
            const auto before = std::chrono::steady_clock::now();
            {
                const juce::SpinLock::ScopedLockType sl (lock);
            }
            const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - before).count();
            if (during && measuring.load())
            {
                samplesDuringTopUps.fetch_add (1);
                if (waited > longestWaitNs.load())
                    longestWaitNs.store (waited);
            }
        }
    });

    for (auto _ : state)
    {
        state.PauseTiming();
        record (zarpo::AutomationSource::recordingChunk);   // use up the spare room
        state.ResumeTiming();
        measuring.store (true);
        automation.startRecording();                        // the top-up
        measuring.store (false);
    }
    stop.store (true);
    watcher.join();
    automation.stopRecording();

    state.counters["points"] = (double) recorded;
    state.counters["longest_lock_wait_us"] = (double) longestWaitNs.load() / 1000.0;
    state.counters["lock_samples"] = (double) samplesDuringTopUps.load();   // 0: the watcher never ran during a top-up
}
BENCHMARK (BM_TopUpLockHold)->Arg (1000)->Arg (1000000)->Iterations (20)->Unit (benchmark::kMicrosecond);
} // namespace
