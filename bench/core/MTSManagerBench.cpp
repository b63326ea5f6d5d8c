/*
 * Measures the two questions an internal plug-in asks about a note in master mode: its retuning
 * and whether to filter it out. Each query is timed once with the tuning at rest and once while a
 * second thread keeps replacing it, which shows what contention costs. The tuning manager is a
 * single shared instance, so a fixture sets it up and puts it back after each run. A plain array
 * lookup serves as the floor.
 */
#include "core/MTSManager.h"
#include "core/MTSMaster.h"
#include "support/AllocationCounter.h"
#include "support/TuningFiles.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
/** Master mode with the just scale on the white keys, loaded from files of a temporary folder. */
struct MasterTuning
{
    MasterTuning()
    {
        folder.createDirectory();
        scl = zarpo::testing::writeTuningFile (folder, "just.scl", zarpo::testing::justMajorScaleText());
        kbm = zarpo::testing::writeTuningFile (folder, "white.kbm", zarpo::testing::whiteKeysMappingText());
        auto& tuning = zarpo::MTSManager::getInstance();
        tuning.setMode (zarpo::MTSMode::Master);
        tuning.loadSCLFile (scl);
        tuning.loadKBMFile (kbm);
    }
    // Clears the shared manager's tuning and mode, so the next benchmark does not inherit them.
    ~MasterTuning()
    {
        auto& tuning = zarpo::MTSManager::getInstance();
        tuning.resetTuning();
        tuning.setMode (zarpo::MTSMode::Off);
        folder.deleteRecursively();
    }

    juce::File folder = juce::File::createTempFile ("zarpo_mts_bench");
    juce::File scl, kbm;
};

/** While alive, another thread replaces the master's tuning again and again, as loads on the
    message thread do. */
struct ConcurrentReloads
{
    // The thread keeps references to this object and to the tuning files, so both must stay alive
    // until it is joined.
    explicit ConcurrentReloads (const MasterTuning& files)
        : thread ([this, &files] {
              auto& tuning = zarpo::MTSManager::getInstance();
              while (! stop.load())
              {
                  tuning.loadSCLFile (files.scl);
                  tuning.loadKBMFile (files.kbm);
                  tuning.resetTuning();
                  // Counts whole rounds of two loads and a reset, not single calls.
                  ++reloads;
              }
          })
    {
    }
    ~ConcurrentReloads()
    {
        stop.store (true);
        // The thread must be joined before the members go, since destroying a running std::thread
        // ends the program.
        thread.join();
    }

    std::atomic<bool> stop { false };
    std::atomic<int> reloads { 0 };
    // Declared last so that the flag and the counter exist before the thread starts using them.
    std::thread thread;
};

// Baseline: the same per-note work on a plain table of retunings.
void BM_RetuningFromAPlainTable (benchmark::State& state)
{
    std::array<double, 128> table {};
    for (int note = 0; note < 128; ++note)
        table[(size_t) note] = std::sin (note) * 0.2;
    int note = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (table[(size_t) note]);
        // Since 7 is odd, stepping by it modulo 128 reaches every note before repeating; 126 is
        // followed by 133 & 127 = 5.
        note = (note + 7) & 127;
    }
}
BENCHMARK (BM_RetuningFromAPlainTable);

template <bool withReloads, bool filter>
void BM_MasterQuery (benchmark::State& state)
{
    MasterTuning files;
    // Declared after the files, so it is destroyed first: the reloading stops before the tuning is
    // reset and the folder deleted.
    std::unique_ptr<ConcurrentReloads> reloads;
    if (withReloads)
        reloads = std::make_unique<ConcurrentReloads> (files);

    auto& tuning = zarpo::MTSManager::getInstance();
    int note = 0;
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
    {
        // Chosen at compile time, so the timed loop carries no branch on the kind of query.
        if constexpr (filter)
            benchmark::DoNotOptimize (tuning.shouldFilterNoteForInternalPlugin (note));
        else
            benchmark::DoNotOptimize (tuning.getRetuningForInternalPlugin (note));
        note = (note + 7) & 127;
    }
    state.counters["allocs_per_call"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
    // The other thread is still running here, so this is a snapshot of an atomic that goes on
    // counting.
    if (reloads != nullptr)
        state.counters["reloads"] = (double) reloads->reloads.load();
}
BENCHMARK_TEMPLATE (BM_MasterQuery, false, false)->Name ("BM_GetRetuningForInternalPlugin");
BENCHMARK_TEMPLATE (BM_MasterQuery, false, true)->Name ("BM_ShouldFilterNoteForInternalPlugin");
BENCHMARK_TEMPLATE (BM_MasterQuery, true, false)->Name ("BM_GetRetuningForInternalPlugin_DuringReloads");
BENCHMARK_TEMPLATE (BM_MasterQuery, true, true)->Name ("BM_ShouldFilterNoteForInternalPlugin_DuringReloads");
} // namespace
