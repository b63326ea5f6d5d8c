/*
 * Times painting the canvas's minimap into a software image, once for an empty canvas and once
 * with 200 nodes, so the difference between the two runs is the cost of the boxes.
 */
#include "composition/LiveCode.h"
#include "ui/canvas/MinimapOverlay.h"
#include "ui/canvas/NodeCanvas.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace zarpo;

// One minimap paint over 200 boxes (every tenth selected) against the empty canvas's map.
void BM_MinimapPaint (benchmark::State& state)
{
    // Declared before the canvas, which gets raw pointers to these nodes, so that they are
    // destroyed after it.
    std::vector<std::unique_ptr<LiveCode>> nodes;
    NodeCanvas canvas (nullptr, nullptr);
    for (int i = 0; i < state.range (0); ++i)
    {
        auto& n = nodes.emplace_back (std::make_unique<LiveCode>());
        // Twenty columns to a row: node 47 lands at x 1260, y 260.
        n->posX = 180.0f * (float) (i % 20);
        n->posY = 130.0f * (float) (i / 20);
        canvas.addNode (n.get());
        if (i % 10 == 0)
            canvas.addToSelection (canvas.findNodeComponentForNode (n.get()));
    }
    auto& map = *canvas.getMinimap();
    juce::Image image (juce::Image::ARGB, map.getWidth(), map.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        map.paint (g);
    }
}
BENCHMARK (BM_MinimapPaint)->Arg (0)->Arg (200)->Unit (benchmark::kMicrosecond);
} // namespace
