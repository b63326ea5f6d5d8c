#include "core/KeyboardShortcutManager.h"
#include "core/PresetManager.h"
#include "ui/dialogs/PresetBrowserPanel.h"
#include "ui/dialogs/ShortcutEditorPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** A library of 1,000 presets in four categories, each with two of eight tags, in a temporary folder. */
struct BenchLibrary
{
    BenchLibrary()
    {
        const char* categories[] = { "Keys", "Bass", "Lead", "Drums" };
        const char* tags[] = { "warm", "dark", "pad", "bright", "lofi", "wide", "mono", "soft" };
        for (int i = 0; i < 1000; ++i)
        {
            juce::XmlElement xml ("ZarpoPreset");
            auto* meta = xml.createNewChildElement ("Metadata");
            meta->setAttribute ("name", "Preset " + juce::String (i));
            meta->setAttribute ("category", categories[i % 4]);
            meta->setAttribute ("tags", juce::String (tags[i % 8]) + ", " + tags[(i / 8) % 8]);
            meta->setAttribute ("description", i % 3 == 0 ? "a warm pad" : "a plain sound");
            xml.createNewChildElement ("NodeState");
            const auto file = root.getChildFile (categories[i % 4]).getChildFile ("p" + juce::String (i) + ".zpp");
            file.getParentDirectory().createDirectory();
            xml.writeTo (file);
        }
        library.scanPresets();
    }
    ~BenchLibrary() { folder.deleteRecursively(); }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zarpo-bench-" + juce::Uuid().toDashedString()) };
    juce::File root { folder.getChildFile ("Presets") };
    PresetManager library { root };
};

// The browser's filter pass with a search text and two active tags over 1,000 presets.
void BM_PresetBrowserApplyFilters (benchmark::State& state)
{
    BenchLibrary bench;
    PresetBrowserPanel panel (&bench.library);
    panel.setSize (900, 300);
    panel.searchField.setText ("preset", juce::dontSendNotification);
    panel.applyFilters();
    // Both chips switched on as a click would, before the rebuild their click schedules.
    auto* warm = panel.findChip ("warm");
    auto* dark = panel.findChip ("dark");
    if (warm == nullptr || dark == nullptr)
    {
        state.SkipWithError ("the chips are missing");
        return;
    }
    warm->setToggleState (true, juce::sendNotificationSync);
    dark->setToggleState (true, juce::sendNotificationSync);
    panel.applyFilters();
    if (panel.getActiveTags().size() != 2 || panel.getShownPresets().empty())
    {
        state.SkipWithError ("the two tags did not take");
        return;
    }
    for (auto _ : state)
        panel.applyFilters();
    benchmark::DoNotOptimize (panel.getShownPresets().size());
}
BENCHMARK (BM_PresetBrowserApplyFilters)->Unit (benchmark::kMicrosecond);

// The library's own search over the same presets: what any filter pass must at least do.
void BM_PresetSearchBaseline (benchmark::State& state)
{
    BenchLibrary bench;
    for (auto _ : state)
        benchmark::DoNotOptimize (bench.library.searchPresets ("preset").size());
}
BENCHMARK (BM_PresetSearchBaseline)->Unit (benchmark::kMicrosecond);

// The shortcut editor's rows rebuilt from the whole command table.
void BM_ShortcutEditorRebuildRows (benchmark::State& state)
{
    KeyboardShortcutManager shortcuts;
    ShortcutEditorPanel panel (shortcuts);
    for (auto _ : state)
    {
        panel.rebuildRows();
        benchmark::DoNotOptimize (panel.getRows().size());
    }
}
BENCHMARK (BM_ShortcutEditorRebuildRows)->Unit (benchmark::kMicrosecond);

// Walking the same categories and commands without keeping rows, as the baseline.
void BM_ShortcutTableWalkBaseline (benchmark::State& state)
{
    KeyboardShortcutManager shortcuts;
    for (auto _ : state)
    {
        size_t count = 0;
        for (const auto& category : shortcuts.getCategories())
            count += shortcuts.getCommandsForCategory (category).size() + 1;
        benchmark::DoNotOptimize (count);
    }
}
BENCHMARK (BM_ShortcutTableWalkBaseline)->Unit (benchmark::kMicrosecond);
} // namespace
