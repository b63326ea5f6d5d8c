#include "core/scan/ZarpoPluginScanner.h"
#include "core/scan/ZarpoScanChildProcess.h"

#include <benchmark/benchmark.h>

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
} // namespace
