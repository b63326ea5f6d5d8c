#include "composition/LiveCode.h"
#include "ui/canvas/ConnectionComponent.h"
#include "ui/canvas/NodeComponent.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace zarpo;

// Hit tests on a cable 1400 pixels long and 700 high, at zoom 1 and 4: a point on the curve
// (found early or late along it) and a point inside the bounds far from it (every segment).
void BM_CableHitTest (benchmark::State& state)
{
    const float zoom = (float) state.range (0);
    const bool onCurve = state.range (1) != 0;
    LiveCode a, b;
    juce::Component parent;
    parent.setSize (1600, 1000);
    NodeComponent from (&a), to (&b);
    from.setTopLeftPosition (20, 20);
    to.setTopLeftPosition (1420, 720);
    ConnectionComponent cable;
    parent.addAndMakeVisible (cable);
    parent.addAndMakeVisible (from);
    parent.addAndMakeVisible (to);
    cable.setZoom (zoom);
    cable.setSourceNode (&from, 0);
    cable.setTargetNode (&to, 0);
    const auto p = onCurve ? cable.getPointOnPath (0.8f).toInt() : juce::Point<int> (cable.getWidth() - 20, 20);
    bool hit = false;
    for (auto _ : state)
    {
        hit = cable.hitTest (p.x, p.y);
        benchmark::DoNotOptimize (hit);
    }
    if (hit != onCurve)
        state.SkipWithError ("the hit test answered wrongly");
}
BENCHMARK (BM_CableHitTest)->Args ({ 1, 1 })->Args ({ 1, 0 })->Args ({ 4, 1 })->Args ({ 4, 0 })->Unit (benchmark::kMicrosecond);
} // namespace
