/*
 * Measures how long a preset manager takes to scan a folder tree, against the bare cost of listing
 * the same files. Each benchmark builds its own tree on disk before the timed loop and deletes it
 * on leaving, so neither the writing nor the deleting is timed. The gap between the two results is
 * what the scan costs beyond finding the files.
 */
#include "core/PresetManager.h"

#include <benchmark/benchmark.h>

namespace
{
/** 1000 preset files in 20 category folders under a temporary root. */
struct PresetFolder
{
    PresetFolder()
    {
        root.createDirectory();
        for (int i = 0; i < 1000; ++i)
        {
            juce::XmlElement xml ("ZarpoPreset");
            xml.setAttribute ("formatVersion", 1);
            auto* meta = xml.createNewChildElement ("Metadata");
            // The remainder spreads the presets evenly: 0, 20, 40 and so on up to 980 share
            // "Category 0", which gives each folder 50 files.
            const auto category = "Category " + juce::String (i % 20);
            meta->setAttribute ("name", "Preset " + juce::String (i));
            meta->setAttribute ("category", category);
            meta->setAttribute ("tags", "warm, pad, bench");
            meta->setAttribute ("description", "A benchmark preset");
            auto* state = xml.createNewChildElement ("NodeState");
            state->setAttribute ("type", 0);
            for (int p = 0; p < 8; ++p)
                state->createNewChildElement ("Param")->setAttribute ("value", p);
            const auto file = root.getChildFile (category).getChildFile ("Preset " + juce::String (i) + ".zpp");
            // The category folder must exist before the file is written; from preset 20 on it is
            // already there and the call changes nothing.
            file.getParentDirectory().createDirectory();
            xml.writeTo (file);
        }
    }

    ~PresetFolder() { root.deleteRecursively(); }

    // An unused name is picked, so the recursive delete in the destructor can't take away a folder
    // that was there before.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("preset-bench", {});
};

/** Baseline: only listing the 1000 files, without reading them. */
void BM_PresetManager_BaselineListFiles (benchmark::State& state)
{
    PresetFolder folder;
    for (auto _ : state)
        benchmark::DoNotOptimize (folder.root.findChildFiles (juce::File::findFiles, true, "*.zpp").size());
}
BENCHMARK (BM_PresetManager_BaselineListFiles)->Unit (benchmark::kMillisecond);

void BM_PresetManager_Scan1000In20Categories (benchmark::State& state)
{
    PresetFolder folder;
    zarpo::PresetManager manager (folder.root);
    for (auto _ : state)
    {
        manager.scanPresets();
        benchmark::DoNotOptimize (manager.getPresets().size());
    }
}
BENCHMARK (BM_PresetManager_Scan1000In20Categories)->Unit (benchmark::kMillisecond);
} // namespace
