#include "modulation/LFOSource.h"
#include "modulation/ModTarget.h"
#include "modulation/ModulationMatrix.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** A matrix with the asked sources (every kind in turn), routes spread over them and targets in
    node groups, under a panel; menus go nowhere. */
struct BenchPanel
{
    BenchPanel (int sources, int routes, int targets, int width = 520, int height = 900)
    {
        PopupMenuLauncher::setInterceptor ([] (const juce::PopupMenu&, const juce::PopupMenu::Options&, PopupMenuLauncher::ResultCallback) {});
        for (int i = 0; i < targets; ++i)
            matrix.registerTarget (std::make_shared<ModTarget> ("node" + juce::String (i / 10) + ":p" + juce::String (i),
                                                                "Node " + juce::String (i / 10) + ":Param " + juce::String (i), 0.0f, 1.0f, 0.5f));
        for (int i = 0; i < sources; ++i)
            panel->addSourceOfType ((ModSource::Type) (i % 11));
        const auto& list = matrix.getSourcesUnlocked();
        const auto ids = matrix.getTargetIds();
        for (int i = 0; i < routes && ! list.empty() && ! ids.isEmpty(); ++i)
            matrix.addRoute (list[(size_t) i % list.size()]->id, ids[i % ids.size()], 0.5f);
        panel->setSize (width, height);
        panel->refresh();
    }
    ~BenchPanel()
    {
        panel.reset();
        PopupMenuLauncher::setInterceptor ({});
    }

    testing::ScopedLookAndFeel lookAndFeel;
    ModulationMatrix matrix;
    std::unique_ptr<ModulationMatrixPanel> panel = std::make_unique<ModulationMatrixPanel> (&matrix);
};

// Baseline: the rebuild of a panel over an empty matrix (labels and layout only).
void BM_PanelRebuildEmpty (benchmark::State& state)
{
    BenchPanel b (0, 0, 0);
    for (auto _ : state)
        b.panel->rebuildContent();
}
BENCHMARK (BM_PanelRebuildEmpty);

// Every card and pill destroyed and made again: 32 sources of all kinds, 128 routes.
void BM_PanelRebuild32Sources128Routes (benchmark::State& state)
{
    BenchPanel b (32, 128, 200);
    for (auto _ : state)
        b.panel->rebuildContent();
    benchmark::DoNotOptimize (b.panel->getPills().size());
}
BENCHMARK (BM_PanelRebuild32Sources128Routes)->Unit (benchmark::kMillisecond);

// Baseline: a pop-up menu of 1,000 plain items, as the framework builds it.
void BM_PopupMenu1000PlainItems (benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::PopupMenu menu;
        for (int i = 1; i <= 1000; ++i)
            menu.addItem (i, "Param " + juce::String (i));
        benchmark::DoNotOptimize (menu.getNumItems());
    }
}
BENCHMARK (BM_PopupMenu1000PlainItems);

// The target menu of one source over 1,000 targets in 100 node groups (grouping, sorting, building).
void BM_TargetMenu1000Targets (benchmark::State& state)
{
    BenchPanel b (0, 0, 1000);
    const auto source = b.matrix.addLFO ("LFO")->id; // adds its own parameters as targets too
    for (auto _ : state)
        b.panel->showTargetMenuForSource (source, b.panel.get());
}
BENCHMARK (BM_TargetMenu1000Targets);

// Baseline: the same panel size painted with no cards.
void BM_PanelPaintEmpty (benchmark::State& state)
{
    BenchPanel b (0, 0, 0, 520, 4000);
    juce::Image image (juce::Image::ARGB, 520, 4000, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        b.panel->paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_PanelPaintEmpty)->Unit (benchmark::kMillisecond);

// One paint of the whole panel with 20 cards of every kind visible and a pill per card.
void BM_PanelPaint20Cards (benchmark::State& state)
{
    BenchPanel b (20, 20, 40, 520, 4000);
    juce::Image image (juce::Image::ARGB, 520, 4000, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        b.panel->paintEntireComponent (g, false);
    }
    benchmark::DoNotOptimize (b.panel->getCards().size());
}
BENCHMARK (BM_PanelPaint20Cards)->Unit (benchmark::kMillisecond);
} // namespace
