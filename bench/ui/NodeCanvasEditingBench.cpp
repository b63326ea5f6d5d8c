#include "audio/ZarpoPluginTypes.h"
#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
#include "composition/LiveCode.h"
#include "core/ZarpoProject.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "ui/canvas/NodeCanvas.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** A mouse event on the canvas as its own handlers get it. */
juce::MouseEvent eventOn (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, true);
}

struct SilentEngine : engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A project of 200 plain boxes in a 20 x 10 grid on a 1600 x 1000 canvas, with `cableCount`
    cables between neighbours and, when asked, every tenth box a group holding the nine after it
    (with its two pins), each group crossed by one cable in and one out. */
struct BusyCanvas
{
    BusyCanvas (int cableCount, bool grouped)
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, zarpo::testing::handDrivenClock());
        canvas = std::make_unique<NodeCanvas> (project.get(), nullptr);

        std::vector<CompositionNode*> nodes;
        GroupNode* group = nullptr;
        for (int i = 0; i < 200; ++i)
        {
            std::unique_ptr<CompositionNode> n;
            if (grouped && i % 10 == 0)
                n = std::make_unique<GroupNode>();
            else
                n = std::make_unique<LiveCode>();
            n->name = "Node " + juce::String (i);
            n->posX = 180.0f * (float) (i % 20);
            n->posY = 130.0f * (float) (i / 20);
            auto* added = project->addNode (std::move (n));
            if (auto* g = dynamic_cast<GroupNode*> (added))
                group = g;
            else if (group != nullptr)
            {
                added->groupId = group->id.toString();
                group->addChild (added->id.toString());
            }
            nodes.push_back (added);
        }
        if (grouped)
            for (int i = 0; i < 200; i += 10)
            {
                auto* g = static_cast<GroupNode*> (nodes[(size_t) i]);
                auto* in = project->addNode (std::make_unique<GroupInputNode>());
                auto* out = project->addNode (std::make_unique<GroupOutputNode>());
                for (auto* pin : { in, out })
                {
                    pin->groupId = g->id.toString();
                    g->addChild (pin->id.toString());
                }
                // The cable in comes from the box before the group, the cable out goes to the
                // group after it; both outside nodes are at top level only when they are groups.
                const auto cross = [] (CompositionNode& a, CompositionNode& b) {
                    const NodeConnection c { a.id, b.id, 0, 0 };
                    a.addOutput (c);
                    b.addInput (c);
                };
                cross (*nodes[(size_t) (i + 10) % 200], *in);
                cross (*out, *nodes[(size_t) (i + 20) % 200]);
            }
        for (auto& n : project->getNodes())
            canvas->addNode (n.get());
        for (int k = 0; k < cableCount; ++k)
        {
            const int from = k % 200, to = (k * 7 + 1) % 200;
            canvas->createVisualConnection (canvas->findNodeComponentForNode (nodes[(size_t) from]),
                                            canvas->findNodeComponentForNode (nodes[(size_t) (to == from ? (to + 1) % 200 : to)]), 0, 0);
        }
        canvas->onVBlank (1.0);
    }

    ~BusyCanvas()
    {
        canvas.reset();
        project.reset();
    }

    engine::Engine audioEngine { "ZarpoBench", nullptr, std::make_unique<SilentEngine>() };
    std::unique_ptr<ZarpoProject> project;
    std::unique_ptr<NodeCanvas> canvas;
};

// One middle-button drag event: every box placed again and every cable re-placed. The run with 0
// cables is the baseline for the cables' share.
void BM_MiddleButtonPanEvent200Boxes (benchmark::State& state)
{
    BusyCanvas setup ((int) state.range (0), false);
    auto& canvas = *setup.canvas;
    const juce::Point<float> start (800.0f, 500.0f);
    const auto middle = juce::ModifierKeys::middleButtonModifier;
    canvas.mouseDown (eventOn (canvas, start, middle, start));
    float x = 800.0f;
    for (auto _ : state)
    {
        x = x > 900.0f ? 700.0f : x + 1.0f;
        canvas.mouseDrag (eventOn (canvas, { x, 500.0f }, middle, start));
    }
    canvas.mouseUp (eventOn (canvas, { x, 500.0f }, middle, start));
    if (! juce::approximatelyEqual (canvas.getPanOffset().x, x - 800.0f))
        state.SkipWithError ("the drag did not pan");
}
BENCHMARK (BM_MiddleButtonPanEvent200Boxes)->Arg (0)->Arg (300)->Unit (benchmark::kMicrosecond);

// Group visibility at top level over 200 nodes: with 20 groups it also rebuilds every group's
// external ports and its proxy cables; the run without groups is the baseline.
void BM_ApplyGroupVisibility200Nodes (benchmark::State& state)
{
    const bool grouped = state.range (0) != 0;
    BusyCanvas setup (0, grouped);
    for (auto _ : state)
        setup.canvas->applyGroupVisibility();
    state.counters["proxies"] = (double) setup.canvas->getProxyCables().size();
    if (grouped && setup.canvas->getProxyCables().empty())
        state.SkipWithError ("no proxy cable was built");
}
BENCHMARK (BM_ApplyGroupVisibility200Nodes)->Arg (0)->Arg (20)->Unit (benchmark::kMicrosecond);

// One frame with 300 cables whose sources play (flowing dots, a dot-sized repaint each) against
// the same 300 cables idle.
void BM_OnVBlank300Cables (benchmark::State& state)
{
    const bool active = state.range (0) != 0;
    BusyCanvas setup (300, false);
    double now = 2.0;
    for (int warm = 0; warm < 120; ++warm)
    {
        for (auto& box : setup.canvas->getNodeComponents())
            box->setActivityPulse (active ? 1.0f : 0.0f);
        setup.canvas->onVBlank (now += 1.0 / 60.0);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& box : setup.canvas->getNodeComponents())
            box->setActivityPulse (active ? 1.0f : 0.0f);
        state.ResumeTiming();
        setup.canvas->onVBlank (now += 1.0 / 60.0);
    }
}
BENCHMARK (BM_OnVBlank300Cables)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
