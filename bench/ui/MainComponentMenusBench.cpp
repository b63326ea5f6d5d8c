#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "support/BenchMainWindow.h"
#include "ui/MainComponent.h"
#include "ui/common/PopupMenuLauncher.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** The main window whose engine knows 2,000 plug-ins: 1,500 instruments, 300 effects and 200 MIDI
    effects from 40 makers in two formats. Menus are swallowed, not shown. */
struct WindowWithManyPlugins : bench::BenchMainWindow
{
    WindowWithManyPlugins()
    {
        auto& known = main->getTracktionEngine().getPluginManager().knownPluginList;
        known.clear();
        for (int i = 0; i < 2000; ++i)
        {
            juce::PluginDescription d;
            d.name = (i % 3 == 0 ? "synth " : "Synth ") + juce::String (2000 - i);
            d.pluginFormatName = i % 2 == 0 ? "VST3" : "LV2";
            d.manufacturerName = i % 41 == 0 ? juce::String() : "Maker " + juce::String (i % 40);
            d.isInstrument = i % 10 < 7 || i % 10 == 9;
            const bool midi = i % 10 == 7;
            d.numInputChannels = d.numOutputChannels = midi ? 0 : 2;
            d.category = midi ? "Fx|MIDI" : "Synth";
            d.fileOrIdentifier = "/plugins/" + juce::String (i);
            d.uniqueId = d.deprecatedUid = i + 1;
            types.add (d);
        }
        for (const auto& d : types)
            known.addType (d);
        PopupMenuLauncher::setInterceptor ([] (const juce::PopupMenu& menu, const juce::PopupMenu::Options&, PopupMenuLauncher::ResultCallback)
                                           { benchmark::DoNotOptimize (&menu); });
    }

    ~WindowWithManyPlugins()
    {
        PopupMenuLauncher::setInterceptor ({});
    }

    juce::Array<juce::PluginDescription> types;
};

// The Instruments menu as a click builds it: the copied list, the filed and sorted tree, the captured names.
void BM_InstrumentsMenuFrom2000Plugins (benchmark::State& state)
{
    WindowWithManyPlugins w;
    for (auto _ : state)
        w.main->showInstrumentSelector();
}
BENCHMARK (BM_InstrumentsMenuFrom2000Plugins)->Unit (benchmark::kMillisecond);

// The canvas's add-node menu as a right-click builds it: every fixed entry, both passes over the
// copied list (instruments and MIDI effects, then effects), both filed and sorted trees.
void BM_CanvasMenuFrom2000Plugins (benchmark::State& state)
{
    WindowWithManyPlugins w;
    for (auto _ : state)
        w.main->showCanvasContextMenu ({ 100.0f, 100.0f });
}
BENCHMARK (BM_CanvasMenuFrom2000Plugins)->Unit (benchmark::kMillisecond);

// Baseline: the same list copied and put into one flat menu, unfiled and unsorted.
void BM_FlatMenuOf2000PluginsBaseline (benchmark::State& state)
{
    WindowWithManyPlugins w;
    auto& known = w.main->getTracktionEngine().getPluginManager().knownPluginList;
    for (auto _ : state)
    {
        const auto copy = known.getTypes();
        juce::PopupMenu menu;
        int id = 100;
        for (const auto& d : copy)
            menu.addItem (id++, d.name);
        benchmark::DoNotOptimize (&menu);
    }
}
BENCHMARK (BM_FlatMenuOf2000PluginsBaseline)->Unit (benchmark::kMillisecond);
} // namespace
