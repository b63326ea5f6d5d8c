/*
 * Times adding, pasting and importing nodes in a real main window whose outside contacts are
 * replaced. The fixture installs its hooks before it opens the window, so clipboard text stays in
 * a member and file choosers answer at once with one patch file. Copying and exporting happen once
 * before the loops; the timed passes then read what these left behind. Passes add to the same
 * window, which is why the number of iterations is fixed.
 */
#include "composition/Pattern.h"
#include "core/ZarpoProject.h"
#include "modulation/LFOSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/BenchMainWindow.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/common/AlertLauncher.h"
#include "ui/common/FileChooserLauncher.h"
#include "ui/common/TextClipboard.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** The main window with 50 chained Patterns selected, a clipboard of its own and choosers that
    answer with one patch file. */
struct WindowWithFiftyNodes : bench::BenchMainWindow
{
    // The base is told false so that the window is opened by the open() call below, after the
    // hooks are in place.
    WindowWithFiftyNodes() : BenchMainWindow (false)
    {
        home.createDirectory();
        MainComponent::postStartupStep = [] (std::function<void()>) {};
        AlertLauncher::setInterceptor ([] (const AlertLauncher::Request&, AlertLauncher::ResultCallback) {});
        TextClipboard::setReplacement ({ [this] (const juce::String& t) { clipboard = t; }, [this] { return clipboard; } });
        // Export and import get the same file within the launching call, so an import reads what
        // the earlier export wrote.
        FileChooserLauncher::setInterceptor ([this] (const FileChooserLauncher::Request&, FileChooserLauncher::ResultCallback answer)
        { answer (patchFile); });
        open();
        auto& project = *main->getProject();
        auto& canvas = *main->getCanvas();
        CompositionNode* previous = nullptr;
        for (int i = 0; i < 50; ++i)
        {
            auto pattern = std::make_unique<Pattern>();
            pattern->name = "Pattern " + juce::String (i + 1);
            pattern->posX = (float) (i % 10) * 160.0f;
            pattern->posY = (float) (i / 10) * 120.0f;
            // The raw pointer stays valid after the move below, because moving a unique_ptr leaves
            // the object where it is.
            auto* raw = pattern.get();
            canvas.addNode (raw);
            project.addNode (std::move (pattern));
            if (previous != nullptr)
            {
                // The edge is recorded at both ends. The first Pattern has no predecessor, so 50
                // Patterns give 49 connections.
                const NodeConnection c { previous->id, raw->id, 0, 0 };
                previous->addOutput (c);
                raw->addInput (c);
            }
            previous = raw;
            nodes.push_back (raw);
        }
    }

    ~WindowWithFiftyNodes()
    {
        // The window goes first, while the hooks and the members they capture still exist. It
        // belongs to the base, so without this reset it would outlive the clipboard string and
        // patch file.
        main.reset();
        FileChooserLauncher::setInterceptor ({});
        TextClipboard::setReplacement ({});
        AlertLauncher::setInterceptor ({});
        MainComponent::postStartupStep = nullptr;
    }

    // Replaces the selection with the first count nodes in chain order. The count must not exceed
    // the 50 nodes, as the index is unchecked.
    void select (int count)
    {
        auto& canvas = *main->getCanvas();
        canvas.deselectAll();
        for (int i = 0; i < count; ++i)
            canvas.addToSelection (canvas.findNodeComponentForNode (nodes[(size_t) i]));
    }

    juce::File patchFile = home.getChildFile ("bench.zppatch");
    std::vector<CompositionNode*> nodes;
    juce::String clipboard;
};

/** Baseline: 50 Patterns made and shown directly, without the clipboard. */
void BM_AddFiftyPatternsDirectly (benchmark::State& state)
{
    WindowWithFiftyNodes window;
    for (auto _ : state)
    {
        for (int i = 0; i < 50; ++i)
        {
            auto pattern = std::make_unique<Pattern>();
            pattern->name = window.main->getNumberedName ("Pattern");
            window.main->getCanvas()->addNode (pattern.get());
            window.main->getProject()->addNode (std::move (pattern));
        }
    }
}
// Each pass leaves 50 more Patterns behind, so five passes end at 300. A fixed count keeps that
// growth the same from run to run.
BENCHMARK (BM_AddFiftyPatternsDirectly)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_PasteFiftyNodes (benchmark::State& state)
{
    WindowWithFiftyNodes window;
    window.select (50);
    window.main->copySelectedNode();
    for (auto _ : state)
        window.main->pasteNode();
}
BENCHMARK (BM_PasteFiftyNodes)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_ImportPatchOfTwentyNodesAndThirtyTwoRoutes (benchmark::State& state)
{
    WindowWithFiftyNodes window;
    auto& matrix = window.main->getProject()->getModulationMatrix();
    for (int r = 0; r < 32; ++r)
    {
        // The targets wrap over the 20 nodes exported below: routes 0 to 19 take one each, and
        // routes 20 to 31 give nodes 0 to 11 a second one.
        auto* lfo = matrix.addLFO ("LFO " + juce::String (r + 1));
        matrix.addRoute (lfo->id, window.nodes[(size_t) (r % 20)]->id.toString() + ":velocity", 0.3f);
    }
    window.select (20);
    window.main->exportPatch();
    for (auto _ : state)
        window.main->importPatch();
}
BENCHMARK (BM_ImportPatchOfTwentyNodesAndThirtyTwoRoutes)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
