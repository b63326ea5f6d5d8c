#include "core/Logger.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
juce::File benchFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zarpo_logger_bench");
        f.deleteRecursively();
        f.createDirectory();
        return f;
    }();
    return folder;
}

zarpo::Logger& benchLogger()
{
    static zarpo::Logger logger (benchFolder());
    return logger;
}

// What a caller pays for one Debug line, from one or two threads at once.
void BM_LoggerLog (benchmark::State& state)
{
    auto& logger = benchLogger();
    zarpo::testing::ScopedAllocationCount allocations;
    int line = 0;
    for (auto _ : state)
        logger.log (zarpo::LogLevel::Debug, __FILE__, ++line, "Routed note 60 vel 0.80 to Pravino 1");
    state.counters["allocs_per_line"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}
BENCHMARK (BM_LoggerLog)->Threads (1)->Threads (2)->UseRealTime();

// The baseline: the same text written and flushed straight to a file, one line per call.
void BM_DirectFwriteFlush (benchmark::State& state)
{
    static std::FILE* file = std::fopen (benchFolder().getChildFile ("direct.txt").getFullPathName().toRawUTF8(), "a");
    static std::mutex mutex;
    const char text[] = "12:00:00.000 DEBUG [LoggerBench.cpp:1] Routed note 60 vel 0.80 to Pravino 1\n";
    for (auto _ : state)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::fwrite (text, 1, sizeof (text) - 1, file);
        std::fflush (file);
    }
}
BENCHMARK (BM_DirectFwriteFlush)->Threads (1)->Threads (2)->UseRealTime();
} // namespace
