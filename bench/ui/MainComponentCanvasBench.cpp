#include "composition/ContentCreator.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "support/BenchMainWindow.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** The main window over 200 Patterns (and the Mixer), in a home of its own. */
struct GraphWindow : bench::BenchMainWindow
{
    GraphWindow()
    {
        for (int i = 0; i < 200; ++i)
            patterns.push_back (add (std::make_unique<Pattern>(), "Pattern " + juce::String (i + 1)));
        mixer = dynamic_cast<MixerNode*> (ContentCreator::findMixerNode (*main->getProject()));
        main->setSize (1600, 1000);
    }

    CompositionNode* add (std::unique_ptr<CompositionNode> node, const juce::String& name)
    {
        node->name = name;
        auto* added = main->getProject()->addNode (std::move (node));
        main->getCanvas()->addNode (added);
        return added;
    }

    std::vector<CompositionNode*> patterns;
    MixerNode* mixer = nullptr;
};

// Deleting a node between two upstream and two downstream Patterns: four bridges, the engine
// side of its four connections, the canvas, the project and the undo snapshot of 200 nodes.
void BM_NodeDeleteRequestedWithBridging (benchmark::State& state)
{
    GraphWindow w;
    auto& project = *w.main->getProject();
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* middle = w.add (std::make_unique<Pattern>(), "Middle");
        const int a = round % 50, b = 50 + round % 50;
        for (auto* from : { w.patterns[(size_t) a], w.patterns[(size_t) b] })
            project.connectNodes (from, middle);
        for (auto* to : { w.patterns[(size_t) (100 + a)], w.patterns[(size_t) (150 + round % 50)] })
            project.connectNodes (middle, to);
        ++round;
        state.ResumeTiming();
        w.main->nodeDeleteRequested (middle);
    }
}
BENCHMARK (BM_NodeDeleteRequestedWithBridging)->Unit (benchmark::kMicrosecond);

// The same deletion of a node without connections: what the bridging adds is the difference.
void BM_NodeDeleteRequestedAloneBaseline (benchmark::State& state)
{
    GraphWindow w;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* middle = w.add (std::make_unique<Pattern>(), "Middle");
        state.ResumeTiming();
        w.main->nodeDeleteRequested (middle);
    }
}
BENCHMARK (BM_NodeDeleteRequestedAloneBaseline)->Unit (benchmark::kMicrosecond);

// An instrument's cable into a Mixer channel: the channel plug-in and its slot, the sends, the
// routing, the Mixer box and the undo snapshot.
void BM_ConnectionCreatedIntoMixer (benchmark::State& state)
{
    GraphWindow w;
    auto& project = *w.main->getProject();
    auto* synth = project.loadInternalPluginAsNode ("zelzel");
    w.main->getCanvas()->addNode (synth);
    for (auto _ : state)
    {
        state.PauseTiming();
        const NodeConnection edge { synth->id, w.mixer->id, 0, 3 };
        synth->addOutput (edge);
        w.mixer->addInput (edge);
        project.wireConnection (synth, w.mixer);
        state.ResumeTiming();
        w.main->connectionCreated (synth, w.mixer);
        state.PauseTiming();
        project.disconnectNodes (synth, w.mixer);
        project.removeBusSendPlugins (synth);
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ConnectionCreatedIntoMixer)->Unit (benchmark::kMicrosecond);

// The undo snapshot that every connection ends with, alone.
void BM_ConnectionSnapshotBaseline (benchmark::State& state)
{
    GraphWindow w;
    for (auto _ : state)
        w.main->pushUndoSnapshot();
}
BENCHMARK (BM_ConnectionSnapshotBaseline)->Unit (benchmark::kMicrosecond);
} // namespace
