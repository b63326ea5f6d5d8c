#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "support/BenchMainWindow.h"
#include "ui/MainComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/common/PopupMenuLauncher.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace zarpo;

/** A main window whose menus are answered at once with the id the benchmark sets. */
struct AnsweringWindow : bench::BenchMainWindow
{
    AnsweringWindow()
    {
        PopupMenuLauncher::setInterceptor ([this] (const juce::PopupMenu&, const juce::PopupMenu::Options&, PopupMenuLauncher::ResultCallback answer)
                                           { answer (answerId); });
    }

    ~AnsweringWindow()
    {
        PopupMenuLauncher::setInterceptor ({});
    }

    /** 197 Patterns and a chain of a Pattern into a synth on the Mixer: 200 nodes with the Mixer. */
    PluginNode* build200Nodes()
    {
        auto& project = *main->getProject();
        CompositionNode* last = nullptr;
        for (int i = 0; i < 197; ++i)
        {
            auto node = std::make_unique<Pattern>();
            node->name = "Pattern " + juce::String (i + 1);
            node->posX = (float) (i % 20) * 200.0f;
            node->posY = (float) (i / 20) * 150.0f;
            main->getCanvas()->addNode (node.get());
            last = project.addNode (std::move (node));
        }
        auto* synth = project.loadInternalPluginAsNode ("zelzel");
        synth->name = "Synth";
        main->getCanvas()->addNode (synth);
        project.connectNodes (last, synth, 0, 0);
        main->connectToMixer (synth);
        return synth;
    }

    int answerId = 0;
};

// The node feeding the synth becomes a Generator, then a Pattern again, and so on: each a full
// replacement with its engine work, cable and snapshot.
void BM_ReplaceNodeIn200NodeProject (benchmark::State& state)
{
    AnsweringWindow w;
    auto* synth = w.build200Nodes();
    auto& project = *w.main->getProject();
    bool toGenerator = true;
    for (auto _ : state)
    {
        auto* source = project.findNodeById (synth->getInputs().front().sourceId);
        w.answerId = toGenerator ? 5002 : 5001;
        toGenerator = ! toGenerator;
        w.main->nodeContextMenuRequested (source);
    }
}
BENCHMARK (BM_ReplaceNodeIn200NodeProject)->Unit (benchmark::kMillisecond);

// Baseline: one node added to the same project through the toolbar creator (name, canvas, snapshot).
void BM_AddPatternIn200NodeProjectBaseline (benchmark::State& state)
{
    AnsweringWindow w;
    w.build200Nodes();
    for (auto _ : state)
        w.main->addPattern();
}
BENCHMARK (BM_AddPatternIn200NodeProjectBaseline)->Unit (benchmark::kMillisecond);

// One generation: clearing, two chains with their engine plug-ins, the fresh undo history.
void BM_RandomizeProject (benchmark::State& state)
{
    AnsweringWindow w;
    juce::Random random (1);
    w.main->randomSource = &random;
    for (auto _ : state)
        w.main->randomizeProject();
}
BENCHMARK (BM_RandomizeProject)->Unit (benchmark::kMillisecond);

// The node menu of an instrument as a right click builds it with 2,000 known plug-ins: the
// copied lists and the filed, sorted Replace submenu. Dismissed at once.
void BM_InstrumentNodeMenuFrom2000Plugins (benchmark::State& state)
{
    AnsweringWindow w;
    auto& known = w.main->getTracktionEngine().getPluginManager().knownPluginList;
    known.clear();
    for (int i = 0; i < 2000; ++i)
    {
        juce::PluginDescription d;
        d.name = (i % 3 == 0 ? "synth " : "Synth ") + juce::String (2000 - i);
        d.pluginFormatName = i % 2 == 0 ? "VST3" : "LV2";
        d.manufacturerName = i % 41 == 0 ? juce::String() : "Maker " + juce::String (i % 40);
        d.isInstrument = i % 10 < 7 || i % 10 == 9;
        d.numInputChannels = d.numOutputChannels = i % 10 == 7 ? 0 : 2;
        d.fileOrIdentifier = "/plugins/" + juce::String (i);
        d.uniqueId = d.deprecatedUid = i + 1;
        known.addType (d);
    }
    auto* synth = w.build200Nodes();
    for (auto _ : state)
        w.main->nodeContextMenuRequested (synth);
}
BENCHMARK (BM_InstrumentNodeMenuFrom2000Plugins)->Unit (benchmark::kMillisecond);
} // namespace
