/*
 * These tests drive the code that links modulation routes to node and plug-in parameters, through
 * a real project on an engine kept off the audio hardware. Most tests build a fresh WiredProject,
 * set a parameter value and a macro knob, add a route and run step(), which takes the values
 * through the wiring and the matrix in a fixed order. Node parameters then carry an offset beside
 * their own value. Plug-in parameters are overwritten instead, by a separate collect and write
 * pair that the tests call after step(). The id parsing test needs no project.
 */
#include "core/ModulationWiring.h"

#include "composition/CompositionNode.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "modulation/PluginParameterTarget.h"
#include "support/AllocationCounter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using zarpo::CompositionNode;
using zarpo::ModTarget;
using zarpo::ModulationMatrix;
using zarpo::ModulationWiring;
using zarpo::PluginNode;

namespace
{
namespace engine = zarpo::engine;
using Kind = ModulationWiring::ResolvedId::Kind;

// The two ranges differ on purpose: 0 to 1 leaves an offset equal to knob times depth, while -24
// to 24 shows whether the offset is scaled by the span of 48. Processing does nothing, so the
// tests read the modulation from the parameters themselves.
class TwoParamNode : public CompositionNode
{
public:
    TwoParamNode() : CompositionNode (Type::Transformer)
    {
        name = "Probe";
        addModulatableParam ("depth", "Depth", 0.0f, 1.0f, 0.5f);
        addModulatableParam ("pitch", "Pitch", -24.0f, 24.0f, 0.0f);
    }
    void process (double) override {}
    void reset() override {}
};

// Handed to rebuildCaches() as the way to get from a node to its plug-in. It gives null for a node
// that is no PluginNode, such as the probe, and the wiring must then make no plug-in entry.
engine::Plugin* pluginOf (CompositionNode& node)
{
    auto* pluginNode = dynamic_cast<PluginNode*> (&node);
    return pluginNode != nullptr ? pluginNode->plugin.get() : nullptr;
}

// Both answers are false so that the engine sets up no audio devices by itself and the tests run
// on a machine without sound hardware.
struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A project with one plain node and one built-in reverb node, and a macro knob to route from. */
struct WiredProject
{
    // Declared first, so it is constructed before the engine and destroyed after it.
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::ZarpoProject> project;
    // The three raw pointers are borrowed from the project and its matrix; they are valid only
    // while the project lives.
    CompositionNode* probe = nullptr;
    PluginNode* reverb = nullptr;
    zarpo::MacroKnobSource* macro = nullptr;
    ModulationWiring wiring;

    WiredProject()
    {
        // Registration comes before the project is asked for its reverb by name further down.
        zarpo::engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        // The clock gets a time that stands at 0, a timer that never starts and a message post
        // that drops its callback. Nothing therefore runs between two lines of a test, and
        // modulation advances only when the test asks for it.
        zarpo::PolyrhythmClock::Environment env;
        env.nowMs = [] { return std::int64_t (0); };
        env.postToMessageThread = [] (std::function<void()>) {};
        env.startTimerThread = [] (int) {};
        env.stopTimerThread = [] {};
        project = std::make_unique<zarpo::ZarpoProject> (engine, std::move (env));
        probe = project->addNode (std::make_unique<TwoParamNode>());
        reverb = project->loadInternalEffectAsNode ("reverb");
        macro = matrix().addMacroKnob ("Macro");
    }

    // Ends the project while the wiring and the engine both still exist. Left to member order, the
    // wiring would be destroyed before the project.
    ~WiredProject() { project.reset(); }

    ModulationMatrix& matrix() { return project->getModulationMatrix(); }
    juce::String idOf (const CompositionNode& node) const { return ModulationWiring::nodeIdText (node); }
    juce::Uuid routeTo (const juce::String& targetId, float depth = 1.0f) { return matrix().addRoute (macro->id, targetId, depth); }
    void rebuild() { wiring.rebuildCaches (matrix(), project->getNodes(), pluginOf); }

    /** One clock step of the modulation section, as the tick runs it. */
    void step()
    {
        // The order matters. The caches must match the current routes before anything walks them,
        // the base values must reach the targets before the matrix computes with them, and the
        // nodes can only receive offsets that process() has already worked out.
        rebuild();
        wiring.syncBaseValues();
        matrix().process (0.008);
        wiring.writeModulationToNodes();
    }

    // The plug-in's own id has no prefix; the matrix knows the same parameter as node id +
    // ":plugin:room size".
    engine::AutomatableParameter* roomSize() const { return reverb->plugin->getAutomatableParameterByID ("room size"); }
};
} // namespace

TEST (ModulationWiring, ResolvesIdsByTheirFirstSeparator)
{
    struct Case { const char* name; const char* id; Kind kind; const char* node; const char* parameter; };
    // Only the first colon splits, so "abc:a:b" gives node "abc" and parameter "a:b". If "plugin:"
    // follows that colon in exactly this case, it is dropped and the kind changes. An empty node
    // text gives Nothing, with both texts empty. Global and source ids parse as node parameters
    // here; they are sorted out later, when no node matches them.
    const Case cases[] = {
        { "node parameter", "abc:depth", Kind::NodeParameter, "abc", "depth" },
        { "parameter id holding a colon", "abc:a:b", Kind::NodeParameter, "abc", "a:b" },
        { "plug-in parameter", "abc:plugin:room size", Kind::PluginParameter, "abc", "room size" },
        { "global tempo names the node text global", "global:tempo", Kind::NodeParameter, "global", "tempo" },
        { "source parameter names the node text mod", "mod:1234:rate", Kind::NodeParameter, "mod", "1234:rate" },
        { "leading colon", ":depth", Kind::Nothing, "", "" },
        { "leading plug-in infix", ":plugin:gain", Kind::Nothing, "", "" },
        { "no colon", "abc", Kind::Nothing, "", "" },
        { "empty", "", Kind::Nothing, "", "" },
        { "case counts", "abc:PLUGIN:gain", Kind::NodeParameter, "abc", "PLUGIN:gain" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto resolved = ModulationWiring::resolve (c.id);
        EXPECT_EQ (resolved.kind, c.kind);
        EXPECT_EQ (resolved.nodeIdText, juce::String (c.node));
        EXPECT_EQ (resolved.parameterId, juce::String (c.parameter));
    }
}

TEST (ModulationWiring, RegistersNodeAndPluginParametersUnderTheirFixedIds)
{
    WiredProject p;
    const auto probeId = p.idOf (*p.probe);
    // A node id is written as 32 lower-case hex digits without dashes. Routes refer to targets by
    // this text, so another spelling of the same id would not match.
    ASSERT_EQ (probeId.length(), 32);
    EXPECT_FALSE (probeId.containsChar ('-'));
    EXPECT_EQ (probeId, probeId.toLowerCase());

    // Set before registering, so that the base value (7) can be told apart from the declared
    // default (0).
    p.probe->setParamValue ("pitch", 7.0f);
    ModulationWiring::registerNodeTargets (p.matrix(), *p.probe, nullptr);
    auto* pitch = p.matrix().getTarget (probeId + ":pitch");
    ASSERT_NE (pitch, nullptr);
    EXPECT_EQ (pitch->getDisplayName(), "Probe:Pitch");
    EXPECT_EQ (pitch->getMinimum(), -24.0f);
    EXPECT_EQ (pitch->getMaximum(), 24.0f);
    EXPECT_EQ (pitch->getDefaultValue(), 0.0f);
    EXPECT_EQ (pitch->getBaseValue(), 7.0f);

    // For a plug-in parameter the value held at registration serves as both default and base,
    // hence 0.25 in both checks below.
    p.roomSize()->setParameter (0.25f, juce::dontSendNotification);
    ModulationWiring::registerNodeTargets (p.matrix(), *p.reverb, p.reverb->plugin.get());
    auto* room = dynamic_cast<zarpo::PluginParameterTarget*> (p.matrix().getTarget (p.idOf (*p.reverb) + ":plugin:room size"));
    ASSERT_NE (room, nullptr);
    EXPECT_EQ (room->getDisplayName(), p.reverb->name + ":Room Size");
    EXPECT_EQ (room->getMinimum(), 0.0f);
    EXPECT_EQ (room->getMaximum(), 1.0f);
    EXPECT_EQ (room->getDefaultValue(), 0.25f);
    EXPECT_EQ (room->getBaseValue(), 0.25f);
    EXPECT_EQ (room->paramId, "plugin:room size");

    // Registering again gives fresh targets; the routes stay, as they name ids.
    p.routeTo (probeId + ":pitch");
    p.step();
    ModulationWiring::registerNodeTargets (p.matrix(), *p.probe, nullptr);
    EXPECT_NE (p.matrix().getTarget (probeId + ":pitch"), pitch);
    // A new target starts with a sum of 0 until the matrix processes again.
    EXPECT_EQ (p.matrix().getTarget (probeId + ":pitch")->getModulationSum(), 0.0f);
    EXPECT_EQ (p.matrix().getRoutesForTarget (probeId + ":pitch").size(), 1u);

    // Unregistering takes the targets and the routes to them.
    p.routeTo (p.idOf (*p.reverb) + ":plugin:room size");
    ModulationWiring::unregisterNodeTargets (p.matrix(), *p.reverb, p.reverb->plugin.get());
    ModulationWiring::unregisterNodeTargets (p.matrix(), *p.probe, nullptr);
    EXPECT_EQ (p.matrix().getTarget (probeId + ":pitch"), nullptr);
    EXPECT_EQ (p.matrix().getTarget (p.idOf (*p.reverb) + ":plugin:room size"), nullptr);
    EXPECT_TRUE (p.matrix().getRoutesCopy().empty());
}

TEST (ModulationWiring, CachesHoldOnlyRoutedTargetsThatNameSomething)
{
    // The counts are the cache entries expected after one rebuild. The two kinds differ: a node
    // entry is made even if the node lacks the parameter, and a bypassed route still counts, but a
    // plug-in entry needs a plug-in that really has the parameter.
    struct Case { const char* name; int nodeEntries; int pluginEntries; };
    const Case cases[] = {
        { "node parameter", 1, 0 },
        { "parameter the node lacks", 1, 0 },
        { "bypassed route", 1, 0 },
        { "global tempo", 0, 0 },
        { "source parameter", 0, 0 },
        { "plug-in parameter", 0, 1 },
        { "plug-in id on a node without a plug-in", 0, 0 },
        { "plug-in id the plug-in lacks", 0, 0 },
        { "node that is gone", 0, 0 },
        { "no route", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WiredProject p;
        const auto probeId = p.idOf (*p.probe), reverbId = p.idOf (*p.reverb);
        // Registers a target the project would not offer by itself, then routes to it. The id is
        // taken first because the move leaves the pointer empty.
        auto byHand = [&] (std::shared_ptr<ModTarget> target)
        {
            const auto id = target->getId();
            p.matrix().registerTarget (std::move (target));
            p.routeTo (id);
        };
        // Held as a juce::String so that == compares text, not addresses. "no route" matches no
        // branch below and leaves the matrix without routes.
        const juce::String name (c.name);
        if (name == "node parameter")
            p.routeTo (probeId + ":depth");
        else if (name == "parameter the node lacks")
            byHand (std::make_shared<ModTarget> (probeId + ":missing", "x", 0.0f, 1.0f, 0.0f));
        else if (name == "bypassed route")
            p.matrix().setRouteBypassed (p.routeTo (probeId + ":depth"), true);
        else if (name == "global tempo")
            p.routeTo ("global:tempo");
        else if (name == "source parameter")
            p.routeTo ("mod:" + p.macro->id.toString() + ":value");
        else if (name == "plug-in parameter")
            p.routeTo (reverbId + ":plugin:room size");
        else if (name == "plug-in id on a node without a plug-in")
            byHand (std::make_shared<zarpo::PluginParameterTarget> (probeId, "plugin:depth", "x", 0.0f, 1.0f, 0.0f));
        else if (name == "plug-in id the plug-in lacks")
            byHand (std::make_shared<zarpo::PluginParameterTarget> (reverbId, "plugin:nothing", "x", 0.0f, 1.0f, 0.0f));
        else if (name == "node that is gone")
            byHand (std::make_shared<ModTarget> (juce::Uuid().toString() + ":depth", "x", 0.0f, 1.0f, 0.0f));

        p.rebuild();
        EXPECT_EQ ((int) p.wiring.getNodeEntries().size(), c.nodeEntries);
        EXPECT_EQ ((int) p.wiring.getPluginEntries().size(), c.pluginEntries);
        if (c.pluginEntries == 1)
        {
            EXPECT_EQ (p.wiring.getPluginEntries()[0].parameter, p.roomSize());
        }
    }
}

TEST (ModulationWiring, NodeParameterReceivesTheClampedOffsetOfItsTarget)
{
    // The expected offset is knob x depth x span, cut so that value plus offset stays in range.
    // For "pitch" at -20, 0.5 x -1 x 48 is -24; the sum of -44 is held at -24, which leaves -4.
    // For "depth" at 0.8, a full offset of 1 is cut to 0.2.
    struct Case { const char* name; const char* param; float value; float knob; float depth; float expectedModulation; };
    const Case cases[] = {
        { "inside the range", "depth", 0.2f, 0.5f, 0.5f, 0.25f },
        { "clamped at the top", "depth", 0.8f, 1.0f, 1.0f, 0.2f },
        { "clamped at the bottom", "pitch", -20.0f, 0.5f, -1.0f, -4.0f },
        { "no modulation", "pitch", 3.0f, 0.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WiredProject p;
        p.probe->setParamValue (c.param, c.value);
        p.macro->value = c.knob;
        p.routeTo (p.idOf (*p.probe) + ":" + c.param, c.depth);
        p.step();

        const auto* param = p.probe->findParam (c.param);
        EXPECT_NEAR (param->modulation, c.expectedModulation, 1.0e-5f);
        // The base must stay the value that was set; if the offset leaked into it, modulation
        // would pile up with each step.
        EXPECT_EQ (p.matrix().getTarget (p.idOf (*p.probe) + ":" + c.param)->getBaseValue(), c.value);
    }
}

TEST (ModulationWiring, SyncAndWriteAllocateNothing)
{
    WiredProject p;
    p.routeTo (p.idOf (*p.probe) + ":depth", 0.3f);
    p.routeTo (p.idOf (*p.probe) + ":pitch", 0.3f);
    p.step();

    // Counting starts after the routes and the first step, so building the caches may allocate.
    // Only the two calls repeated on each clock step are held to zero.
    const zarpo::testing::ScopedAllocationCount count;
    for (int i = 0; i < 100; ++i)
    {
        p.wiring.syncBaseValues();
        p.wiring.writeModulationToNodes();
    }
    EXPECT_EQ (count.get().total(), 0);
}

TEST (ModulationWiring, PluginParameterGetsItsUnmodulatedValueBackOnceModulationStops)
{
    // Each case ends the modulation in another way: the route disappears, stays but is bypassed,
    // or stays active with no depth. All three must lead to the same return of the value.
    struct Case { const char* name; std::function<void (WiredProject&, const juce::Uuid&)> stop; };
    const Case cases[] = {
        { "route removed", [] (WiredProject& p, const juce::Uuid& r) { p.matrix().removeRoute (r); } },
        { "route bypassed", [] (WiredProject& p, const juce::Uuid& r) { p.matrix().setRouteBypassed (r, true); } },
        { "depth 0", [] (WiredProject& p, const juce::Uuid& r) { p.matrix().setRouteDepth (r, 0.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WiredProject p;
        auto* room = p.roomSize();
        room->setParameter (0.3f, juce::dontSendNotification);
        p.macro->value = 0.5f;
        // The target was registered with the plug-in's value then; modulation adds 0.2 to it.
        ModulationWiring::registerNodeTargets (p.matrix(), *p.reverb, p.reverb->plugin.get());
        const auto route = p.routeTo (p.idOf (*p.reverb) + ":plugin:room size", 0.4f);

        p.step();
        p.wiring.collectPluginWrites (true);
        p.wiring.writeCollectedPluginValues();
        EXPECT_NEAR (room->getCurrentValue(), 0.5f, 1.0e-6f);

        // Every writer tick writes the value again, changed or not.
        room->setParameter (0.9f, juce::dontSendNotification);
        p.wiring.collectPluginWrites (true);
        p.wiring.writeCollectedPluginValues();
        EXPECT_NEAR (room->getCurrentValue(), 0.5f, 1.0e-6f);

        c.stop (p, route);
        // With false the parameter keeps 0.5 although the route has already stopped; the return
        // waits for a collect with true after the rebuild.
        p.wiring.collectPluginWrites (false);   // the cache is stale until the clock rebuilds it
        p.wiring.writeCollectedPluginValues();
        EXPECT_NEAR (room->getCurrentValue(), 0.5f, 1.0e-6f);

        // The parameter still holds 0.5 while this step syncs base values, yet 0.3 must come back,
        // so the modulated value may not be mistaken for the base. A removed route no longer has a
        // cache entry, so the wiring has to remember that it still owes this parameter a value.
        p.step();
        p.wiring.collectPluginWrites (true);
        p.wiring.writeCollectedPluginValues();
        EXPECT_NEAR (room->getCurrentValue(), 0.3f, 1.0e-6f);

        // Written back once: the user's later value stays.
        room->setParameter (0.7f, juce::dontSendNotification);
        p.wiring.collectPluginWrites (true);
        p.wiring.writeCollectedPluginValues();
        EXPECT_NEAR (room->getCurrentValue(), 0.7f, 1.0e-6f);
    }
}

TEST (ModulationWiring, ParametersMovedSinceTheRebuildAreStillFoundById)
{
    WiredProject p;
    p.probe->setParamValue ("pitch", 2.0f);
    p.macro->value = 0.5f;
    p.routeTo (p.idOf (*p.probe) + ":pitch", 0.25f);   // half a knob at a quarter of the 48 semitones: +6
    p.step();

    // A parameter put in front of the others moves "pitch" to another place in the list.
    zarpo::ModulatableParameter extra;
    extra.id = "extra";
    extra.name = "Extra";
    // The order becomes extra, depth, pitch. Position 1, which was "pitch" at the rebuild, is now
    // "depth", and the insert may also have moved the elements in memory.
    auto& params = p.probe->getParameters();
    params.insert (params.begin(), extra);
    // Wipes the 6 left by the first step, so the value checked below can only come from the write
    // that follows. The step is spelled out here because step() would rebuild the caches and hide
    // the case under test.
    p.probe->clearModulation();
    p.wiring.syncBaseValues();
    p.matrix().process (0.008);
    p.wiring.writeModulationToNodes();

    EXPECT_NEAR (p.probe->findParam ("pitch")->modulation, 6.0f, 1.0e-5f);
    EXPECT_EQ (p.probe->findParam ("extra")->modulation, 0.0f);
    // "depth" now sits in the old place of "pitch", so a write by position would show up here.
    EXPECT_EQ (p.probe->findParam ("depth")->modulation, 0.0f);
}
