#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#if ZARPO_SCAN_WORKER_BENCH_PROGRAM
#include "core/scan/ZarpoScanChildProcess.h"
#endif

// The framework lives for exactly the run, as in the program: started before the first benchmark,
// shut down after the last one and before any static object of ours is destroyed.
int main (int argc, char** argv)
{
#if ZARPO_SCAN_WORKER_BENCH_PROGRAM
    // The scan benchmark starts this program again as its worker process.
    if (const auto workerResult = zarpo::ZarpoScanChildProcess::runIfWorkerCommandLine (argc, argv))
        return *workerResult;
#endif
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
