#include "composition/Pattern.h"
#include "composition/transformers/TransposeTransformer.h"
#include "core/ZarpoProject.h"
#include "support/BenchMainWindow.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** The main window over n nodes: Patterns each feeding a Transpose, the Transposes in one chain,
    so there are about as many cables as nodes. In a home of its own. */
struct GraphWindow : bench::BenchMainWindow
{
    explicit GraphWindow (int nodeCount)
    {
        main->setSize (1600, 1000);
        auto* project = main->getProject();
        CompositionNode* previous = nullptr;
        for (int i = 0; i < nodeCount / 2; ++i)
        {
            auto p = std::make_unique<Pattern>();
            p->posX = 360.0f * (float) (i % 20);
            p->posY = 130.0f * (float) (i / 20);
            auto t = std::make_unique<TransposeTransformer>();
            t->posX = p->posX + 180.0f;
            t->posY = p->posY;
            auto* pattern = project->addNode (std::move (p));
            auto* transpose = project->addNode (std::move (t));
            project->connectNodes (pattern, transpose);
            if (previous != nullptr)
                project->connectNodes (previous, transpose);
            previous = transpose;
        }
        state = project->getState();
        main->restoreFromState (state);
    }

    juce::ValueTree state;
};

// An undo in the window over 200 and 1,000 nodes: the project, its engine side and the canvas
// rebuilt from the snapshot. The cost should grow with the node count, not its square.
void BM_WindowUndo (benchmark::State& state)
{
    GraphWindow w ((int) state.range (0));
    for (auto _ : state)
        w.main->restoreFromState (w.state);
    state.counters["cables"] = (double) w.main->getCanvas()->getCables().size();
}
BENCHMARK (BM_WindowUndo)->Arg (200)->Arg (1000)->Unit (benchmark::kMillisecond);

// Loading the same graph from a file in the window.
void BM_WindowLoad (benchmark::State& state)
{
    GraphWindow w ((int) state.range (0));
    const auto file = w.home.getChildFile ("graph.zarpo");
    w.home.createDirectory();
    if (! w.main->getProject()->saveToFile (file))
    {
        state.SkipWithError ("the project could not be saved");
        return;
    }
    for (auto _ : state)
        w.main->loadProject (file);
    state.counters["cables"] = (double) w.main->getCanvas()->getCables().size();
}
BENCHMARK (BM_WindowLoad)->Arg (200)->Arg (1000)->Unit (benchmark::kMillisecond);

// The canvas alone filled again with n boxes and n cables, as an undo or a load fills it.
void BM_CanvasRefill (benchmark::State& state)
{
    const int n = (int) state.range (0);
    std::vector<std::unique_ptr<Pattern>> nodes;
    for (int i = 0; i < n; ++i)
    {
        auto p = std::make_unique<Pattern>();
        p->posX = 180.0f * (float) (i % 20);
        p->posY = 130.0f * (float) (i / 20);
        nodes.push_back (std::move (p));
    }
    NodeCanvas canvas { nullptr, nullptr };
    for (auto _ : state)
    {
        canvas.clearNodes();
        for (auto& p : nodes)
            canvas.addNode (p.get());
        for (int i = 1; i < n; ++i)
            canvas.createVisualConnection (canvas.findNodeComponentForNode (nodes[(size_t) i - 1].get()),
                                           canvas.findNodeComponentForNode (nodes[(size_t) i].get()), 0, 0);
        canvas.applyGroupVisibility();
    }
}
BENCHMARK (BM_CanvasRefill)->Arg (200)->Arg (1000)->Unit (benchmark::kMillisecond);
} // namespace
