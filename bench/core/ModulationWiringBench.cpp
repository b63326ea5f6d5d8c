/*
 * Measures the modulation path at three levels, each with a baseline or a cost to set it against.
 * A bare matrix with simple nodes gives the cost of one tick's modulation section and of
 * rebuilding its caches. A project full of effects gives the cost of writing modulation into
 * plug-in parameters, compared with setting them directly. A small pattern and instrument compare
 * pre-rendering notes into clips with just stepping the clock over the same music. The project
 * clocks have no timer, so time moves only when a benchmark asks for it.
 */
#include "core/ModulationWiring.h"

#include "composition/CompositionNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/LFOSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int nodesInGraph = 64;
constexpr int paramsPerNode = 8;    // 512 targets
constexpr int routedTargets = 256;
constexpr double stepSeconds = 0.008;

// Supplies eight parameters to modulate and does nothing when processed, so the nodes add no work
// of their own to the timings.
class EightParamNode : public zarpo::CompositionNode
{
public:
    EightParamNode() : CompositionNode (Type::Transformer)
    {
        for (int i = 0; i < paramsPerNode; ++i)
            addModulatableParam ("p" + juce::String (i), "P" + juce::String (i), 0.0f, 1.0f, 0.5f);
    }
    void process (double) override {}
    void reset() override {}
};

// Handed to the cache rebuild as its way to find a node's plug-in. Returning null for every node
// leaves just the node parameters as targets.
zarpo::engine::Plugin* noPlugin (zarpo::CompositionNode&) { return nullptr; }

/** 512 node-parameter targets, 256 of them reached by routes from eight LFOs. */
struct RoutedGraph
{
    zarpo::ModulationMatrix matrix;
    std::vector<std::unique_ptr<zarpo::CompositionNode>> nodes;
    zarpo::ModulationWiring wiring;
    // Holds the matrix version the caches were built from; -1 stands for caches that are not built
    // yet.
    int routingVersion = -1;

    RoutedGraph()
    {
        for (int i = 0; i < nodesInGraph; ++i)
        {
            nodes.push_back (std::make_unique<EightParamNode>());
            // Targets are registered before the routes below, which name them by their id text.
            zarpo::ModulationWiring::registerNodeTargets (matrix, *nodes.back(), nullptr);
        }
        std::vector<juce::Uuid> lfos;
        for (int i = 0; i < 8; ++i)
        {
            auto* lfo = matrix.addLFO ("LFO " + juce::String (i));
            // The eight LFOs run at different rates, from 0.5 to 7.5.
            lfo->frequency = 0.5f + (float) i;
            lfos.push_back (lfo->id);
        }
        for (int r = 0; r < routedTargets; ++r)
        {
            // Spreads the routes over distinct targets: r * 2 picks the even nodes 0 to 62, and
            // each full pass over them moves on to the next parameter. For r = 33, 66 % 64 gives
            // node 2 and 66 / 64 gives p1. The 256 routes thus fill all eight parameters of 32
            // nodes, and the odd nodes stay unrouted.
            const auto& node = *nodes[(size_t) (r * 2 % nodesInGraph)];
            const auto targetId = zarpo::ModulationWiring::nodeIdText (node) + ":p" + juce::String ((r * 2 / nodesInGraph) % paramsPerNode);
            matrix.addRoute (lfos[(size_t) r % lfos.size()], targetId, 0.3f);
        }
    }

    void rebuildIfNeeded()
    {
        // Compares version numbers, so a tick with unchanged routing pays for one comparison and
        // no rebuild.
        if (routingVersion != matrix.getRoutingVersion())
        {
            wiring.rebuildCaches (matrix, nodes, noPlugin);
            routingVersion = matrix.getRoutingVersion();
        }
    }

    /** The modulation section of one tick, in the tick's order. */
    void modulationSection()
    {
        // Clears the previous step's modulation first, so that a parameter without a route doesn't
        // keep an old offset.
        for (auto& node : nodes)
            node->clearModulation();
        // Comes before the sync and the final write, which both work through the caches and would
        // otherwise use stale ones after a routing change.
        rebuildIfNeeded();
        wiring.syncBaseValues();
        matrix.syncSourceParamBaseValues();
        matrix.processAutomationSources (0.0, 120.0);
        matrix.setSourceTempo (120.0);
        matrix.process (stepSeconds);
        // Has to follow the matrix's processing, because it passes on the values just computed
        // there.
        wiring.writeModulationToNodes();
    }
};

// The tick's modulation section with 256 routes over 512 targets, caches current.
void BM_TickModulationSection (benchmark::State& state)
{
    RoutedGraph graph;
    // An untimed first pass builds the caches, so neither the timing nor the allocation count
    // includes the rebuild.
    graph.modulationSection();
    zarpo::testing::ScopedAllocationCount allocations;
    for (auto _ : state)
        graph.modulationSection();
    state.counters["allocs_per_step"] = benchmark::Counter (double (allocations.get().total()) / double (state.iterations()));
}
BENCHMARK (BM_TickModulationSection);

// Baseline: the matrix's own part of the section, without the node caches.
void BM_BaselineMatrixOnly (benchmark::State& state)
{
    RoutedGraph graph;
    graph.modulationSection();
    for (auto _ : state)
    {
        graph.matrix.syncSourceParamBaseValues();
        graph.matrix.processAutomationSources (0.0, 120.0);
        graph.matrix.setSourceTempo (120.0);
        graph.matrix.process (stepSeconds);
    }
}
BENCHMARK (BM_BaselineMatrixOnly);

// The first step after a routing change: both caches rebuilt from the routes.
void BM_ModulationCacheRebuild (benchmark::State& state)
{
    RoutedGraph graph;
    for (auto _ : state)
    {
        // Spoils the remembered version so that the next call rebuilds even though no route has
        // changed.
        graph.routingVersion = -1;
        graph.rebuildIfNeeded();
    }
}
BENCHMARK (BM_ModulationCacheRebuild);

//==============================================================================
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

// The time source stays at 0 and the timer callbacks do nothing, so no thread ticks the clock
// behind a benchmark's back.
zarpo::PolyrhythmClock::Environment handDrivenClock()
{
    zarpo::PolyrhythmClock::Environment env;
    env.nowMs = [] { return std::int64_t (0); };
    env.startTimerThread = [] (int) {};
    env.stopTimerThread = [] {};
    return env;
}

/** A project whose built-in effects carry 200 plug-in parameters, each modulated by an LFO. */
struct ModulatedPlugins
{
    // Declared before the project so that it is destroyed after it.
    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::ZarpoProject> project;
    std::vector<zarpo::engine::AutomatableParameter*> parameters;

    explicit ModulatedPlugins (int count)
    {
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        project = std::make_unique<zarpo::ZarpoProject> (engine, handDrivenClock());
        auto& matrix = project->getModulationMatrix();
        auto* lfo = matrix.addLFO ("LFO");
        // Adds one reverb after another until enough parameters are routed. The inner check stops
        // partway through a plug-in when the count is reached, so the total never exceeds it. If
        // an effect can't be loaded the loop ends early with fewer.
        while ((int) parameters.size() < count)
        {
            auto* node = project->loadInternalEffectAsNode ("reverb");
            if (node == nullptr)
                break;
            for (auto* parameter : node->plugin->getAutomatableParameters())
            {
                if ((int) parameters.size() == count)
                    break;
                matrix.addRoute (lfo->id, zarpo::ModulationWiring::nodeIdText (*node) + ":plugin:" + parameter->paramID, 0.2f);
                // These pointers belong to the plug-ins in the project and are valid only as long
                // as it lives.
                parameters.push_back (parameter);
            }
        }
        project->getClock().advanceManually (100.0);   // the LFO moves and the clock builds the caches
    }

    ~ModulatedPlugins() { project.reset(); }
};

// The 60 Hz writer with 200 modulated plug-in parameters.
void BM_PluginModulationWriter (benchmark::State& state)
{
    ModulatedPlugins plugins ((int) state.range (0));
    for (auto _ : state)
        plugins.project->applyPluginModulationOnMessageThread();
    // Reports the number really reached, which shows whether the fixture fell short of the
    // requested 200.
    state.counters["parameters"] = (double) plugins.parameters.size();
}
BENCHMARK (BM_PluginModulationWriter)->Arg (200);

// Baseline: the same 200 values written straight into the parameters.
void BM_BaselineDirectParameterWrites (benchmark::State& state)
{
    ModulatedPlugins plugins ((int) state.range (0));
    float value = 0.3f;
    for (auto _ : state)
    {
        for (auto* parameter : plugins.parameters)
            parameter->setParameter (value, juce::sendNotificationSync);
        // Climbs from 0.3 to just above 0.5 in steps of 0.001 and then falls back, so each pass
        // writes a value that differs from the one before.
        value = value > 0.5f ? 0.3f : value + 0.001f;
    }
}
BENCHMARK (BM_BaselineDirectParameterWrites)->Arg (200);

//==============================================================================
/** A 4-beat, 16-note pattern playing an instrument. */
struct PatternIntoInstrument
{
    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::ZarpoProject> project;

    PatternIntoInstrument()
    {
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        project = std::make_unique<zarpo::ZarpoProject> (engine, handDrivenClock());
        auto pattern = std::make_unique<zarpo::Pattern>();
        for (int i = 0; i < 16; ++i)
        {
            zarpo::Note n;
            // The 16 notes start a quarter beat apart, from 0 to 3.75, and last 0.2 beats, so each
            // ends before the next begins.
            n.start = i * 0.25;
            n.duration = 0.2;
            n.pitch = 48 + i;
            pattern->states[0].notes.push_back (n);
        }
        pattern->reserveStorage();
        auto* source = project->addNode (std::move (pattern));
        project->connectNodes (source, project->loadInternalPluginAsNode ("pravino"));
    }

    ~PatternIntoInstrument() { project.reset(); }
};

// Pre-render speed: seconds of music rendered into export clips per second.
void BM_PrerenderMidiToClips (benchmark::State& state)
{
    PatternIntoInstrument graph;
    const double seconds = 10.0;
    for (auto _ : state)
    {
        graph.project->prerenderMidiToClips (seconds);
        // Part of the timed work: without it the clips of earlier iterations would pile up in the
        // edit.
        graph.project->clearTemporaryMidiClips();
    }
    // A rate counter is divided by the measured time, so 50 iterations of 10 seconds in 2 seconds
    // read as 250.
    state.counters["music_seconds_per_second"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_PrerenderMidiToClips)->Unit (benchmark::kMillisecond);

// Baseline: the same music played by the clock in 8 ms steps, nothing recorded.
void BM_BaselineClockSteps (benchmark::State& state)
{
    PatternIntoInstrument graph;
    const double seconds = 10.0;
    for (auto _ : state)
    {
        // Returns the clock to its start so that every iteration plays the same stretch of music.
        graph.project->getClock().reset();
        // The clock takes milliseconds: 10 seconds become 10,000 ms, or 1250 steps of 8 ms.
        graph.project->getClock().advanceManually (seconds * 1000.0);
    }
    state.counters["music_seconds_per_second"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_BaselineClockSteps)->Unit (benchmark::kMillisecond);
} // namespace
