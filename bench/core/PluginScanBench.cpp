#include "core/scan/ZarpoPluginScanner.h"
#include "core/scan/ZarpoScanChildProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
/** The installed LADSPA and LV2 files, each with its format. */
struct InstalledFiles
{
    InstalledFiles()
    {
        zarpo::ZarpoScanChildProcess::addScanFormats (formats);
        for (auto* format : formats.getFormats())
            if (format->getName() == "LADSPA" || format->getName() == "LV2")
                for (const auto& file : format->searchPathsForPlugins (format->getDefaultLocationsToSearch(), true, false))
                    files.push_back ({ format, file });
    }

    juce::AudioPluginFormatManager formats;
    std::vector<std::pair<juce::AudioPluginFormat*, juce::String>> files;
};

// One scan of every installed file through one worker, the worker's start and end included.
void BM_ScanThroughWorker (benchmark::State& state)
{
    InstalledFiles installed;
    if (installed.files.empty())
    {
        state.SkipWithError ("no LADSPA or LV2 plug-ins installed");
        return;
    }
    for (auto _ : state)
    {
        zarpo::ZarpoPluginScanner scanner;
        for (auto& [format, file] : installed.files)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            benchmark::DoNotOptimize (scanner.findPluginTypesFor (*format, found, file));
        }
        scanner.scanFinished();
    }
    state.counters["files/s"] = benchmark::Counter ((double) installed.files.size() * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ScanThroughWorker)->Unit (benchmark::kMillisecond)->UseRealTime();

// The same files examined in this process: the baseline the worker's cost is measured against.
void BM_ScanInProcess (benchmark::State& state)
{
    InstalledFiles installed;
    for (auto _ : state)
        for (auto& [format, file] : installed.files)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, file);
            benchmark::DoNotOptimize (found.size());
        }
    state.counters["files/s"] = benchmark::Counter ((double) installed.files.size() * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ScanInProcess)->Unit (benchmark::kMillisecond)->UseRealTime();

/** One file examined on a scan job of a thread pool, as the plug-in list dialog scans; the time
    from the dialog's Cancel (the job is asked to exit, and waited for) until the job has ended. */
double cancelSeconds (const char* file, juce::AudioPluginFormat& format, const juce::File& mark, bool whileExamined)
{
    zarpo::ZarpoPluginScanner scanner;
    scanner.setReplyTimeoutMs (60000);
    mark.deleteFile();
    juce::ThreadPool pool (1);
    pool.addJob ([&]
    {
        juce::OwnedArray<juce::PluginDescription> found;
        scanner.findPluginTypesFor (format, found, file);
    });
    // Cancel once the file is being examined (the hanging fixture leaves its mark) or, for the
    // baseline, once the worker is up and idle after the file.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while ((whileExamined ? ! mark.existsAsFile() : scanner.getWorkerProcessId() == 0) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    juce::Thread::sleep (20);

    const auto start = std::chrono::steady_clock::now();
    pool.removeAllJobs (true, 60000);
    scanner.scanFinished();   // ends the worker, as the end of the dialog's scan does
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Target: the dialog answers within 0.5 s of Cancel while a plug-in hangs in its scan.
void BM_CancelDuringAHangingPlugin (benchmark::State& state)
{
    juce::LADSPAPluginFormat ladspa;
    const auto mark = juce::File::createTempFile ("scan-mark");
    ::setenv ("ZARPO_SCAN_FIXTURE_MARK", mark.getFullPathName().toRawUTF8(), 1);
    for (auto _ : state)
        state.SetIterationTime (cancelSeconds (ZARPO_SCAN_FIXTURE_HANG, ladspa, mark, true));
    ::unsetenv ("ZARPO_SCAN_FIXTURE_MARK");
    mark.deleteFile();
}
BENCHMARK (BM_CancelDuringAHangingPlugin)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);

// Baseline: the same end of a scan whose worker is idle (its file answered at once).
void BM_CancelWithAnIdleWorker (benchmark::State& state)
{
    juce::LADSPAPluginFormat ladspa;
    const auto mark = juce::File::createTempFile ("scan-mark-unused");
    for (auto _ : state)
        state.SetIterationTime (cancelSeconds (ZARPO_SCAN_FIXTURE_EMPTY, ladspa, mark, false));
}
BENCHMARK (BM_CancelWithAnIdleWorker)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
} // namespace
