// A built-in instrument's or effect's settings, set by a preset, an editor or a patch, are what a
// route modulates around and what is left when the route goes.
#include "core/ZarpoProject.h"

#include "audio/MeliskPlugin.h"
#include "audio/TulloxPlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "audio/ZelzelPlugin.h"
#include "composition/PluginNode.h"
#include "core/ModulationWiring.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace zarpo
{
namespace
{
// A project with the built-in plugin types registered and a clock that moves only when a test
// steps it. The member order matters: the temporary home is made before the engine and outlives
// it, and the project is made last.
struct BuiltInProject
{
    BuiltInProject()
    {
        // Both registrations come before the project, so every type is known by the time a test
        // loads a node by its word.
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());
    }

    // The project refers to the engine, so it has to go while the engine still exists.
    ~BuiltInProject() { project.reset(); }

    // One round of the project by hand: the clock moves first, then the modulation is applied to
    // the plugins. Tests run two rounds after changing a route, so the result need not arrive in
    // the first.
    void step()
    {
        project->getClock().advanceManually (8.0);
        project->applyPluginModulationOnMessageThread();
    }

    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
};

// Direct access to a value inside the plugin, past the node's own parameter. The functions hold
// raw pointers into the plugin, so they may be used only while the node lives. Both are empty when
// no setting was found.
struct Setting
{
    std::function<void (float)> set;
    std::function<float()> live;
};

// Finds the plugin's own storage for a node parameter. The wavetable instrument is searched by id
// in its table of member pointers, the drum kit has one setting here, and other plugins are asked
// for an automatable parameter.
Setting settingOf (PluginNode& node, const juce::String& paramId)
{
    if (auto* zelzel = dynamic_cast<ZelzelPlugin*> (node.plugin.get()))
        for (const auto& setting : ZelzelPlugin::modulatedSettings)
            if (paramId == setting.id)
                return { [zelzel, field = setting.field] (float v) { (zelzel->*field).store (v); },
                         [zelzel, field = setting.field] { return (zelzel->*field).load(); } };
    // The id is not looked at: for this plugin the answer is the master level whatever was asked
    // for.
    if (auto* drums = dynamic_cast<TulloxPlugin*> (node.plugin.get()))
        return { [drums] (float v) { drums->masterLevel.store (v); }, [drums] { return drums->masterLevel.load(); } };
    // The node's id carries a prefix that the plugin's own id lacks: "plugin:room size" is looked
    // up as "room size".
    if (auto* parameter = node.plugin->getAutomatableParameterByID (paramId.fromFirstOccurrenceOf ("plugin:", false, false)))
        return { [parameter] (float v) { parameter->setParameter (v, juce::sendNotificationSync); },
                 [parameter] { return parameter->getCurrentValue(); } };
    return {};
}
} // namespace

// Follows one setting through its whole life: set in the plugin, moved by a route, restored when
// the route goes, edited, then moved and restored again. Each row gets a project of its own, so no
// route or setting carries over.
TEST (BuiltInNodeParameters, ARouteModulatesAroundTheSettingThePluginHoldsAndLeavesItWhenItGoes)
{
    struct Row
    {
        const char* name;
        const char* word;
        bool effect;
        const char* paramId;
        float setTo, depth, rangeWidth;   // setTo NaN: the value the instrument came with
    };
    constexpr auto cameWith = std::numeric_limits<float>::quiet_NaN();
    // The expected value is the setting plus macro * depth * range width. For the first row that
    // is 5000 + 0.5 * 0.05 * 19980 = 5499.5. For the delay's mix the depth is negative: 0.7 - 0.5
    // * 0.1 = 0.65.
    const Row rows[] = {
        { "a wavetable preset's cutoff", "zelzel", false, "filterFreq", 5000.0f, 0.05f, 19980.0f },
        { "the cutoff the wavetable instrument came with", "zelzel", false, "filterFreq", cameWith, 0.05f, 19980.0f },
        { "a wavetable preset's morph", "zelzel", false, "osc2Morph", 0.1f, 0.2f, 1.0f },
        { "a drum kit's master level", "tullox", false, "masterLevel", 0.3f, 0.05f, 1.0f },
        { "the master level the drum kit came with", "tullox", false, "masterLevel", cameWith, 0.05f, 1.0f },
        { "a reverb's room size", "reverb", true, "plugin:room size", 0.2f, 0.05f, 1.0f },
        { "a delay's mix", "delay", true, "plugin:mix proportion", 0.7f, -0.1f, 1.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        BuiltInProject p;
        auto* node = row.effect ? p.project->loadInternalEffectAsNode (row.word) : p.project->loadInternalPluginAsNode (row.word);
        ASSERT_NE (node, nullptr);
        const auto setting = settingOf (*node, row.paramId);
        ASSERT_TRUE (setting.set != nullptr);

        // The preset arrives after the node's targets were registered, and a step goes by.
        p.step();
        // NaN never equals itself, so the marker is found with isnan. The value the instrument
        // came with is read here, before any route can move it.
        const auto setTo = std::isnan (row.setTo) ? setting.live() : row.setTo;
        setting.set (setTo);
        p.step();
        EXPECT_NEAR (setting.live(), setTo, 1.0e-4f);

        auto& matrix = p.project->getModulationMatrix();
        auto* macro = matrix.addMacroKnob ("Macro");
        macro->value = 0.5f;
        // A route's target is the node's id, a colon and the parameter id. An effect's parameter
        // id has a colon of its own, which stays in the text.
        const auto route = matrix.addRoute (macro->id, ModulationWiring::nodeIdText (*node) + ":" + row.paramId, row.depth);
        ASSERT_FALSE (route.isNull());
        p.step();
        p.step();
        // The tolerance grows with the range: about 2 for the cutoff, 0.0001 for settings that
        // span 0 to 1.
        const auto tolerance = 1.0e-4f * row.rangeWidth;
        EXPECT_NEAR (setting.live(), setTo + 0.5f * row.depth * row.rangeWidth, tolerance);

        matrix.removeRoute (route);
        p.step();
        p.step();
        EXPECT_NEAR (setting.live(), setTo, tolerance);

        // An editor's change after the route went is where the next route starts from.
        const auto edited = setTo * 0.5f;
        setting.set (edited);
        p.step();
        const auto again = matrix.addRoute (macro->id, ModulationWiring::nodeIdText (*node) + ":" + row.paramId, row.depth);
        p.step();
        p.step();
        // With the first row's edit to 2500 this expects 2999.5. A base remembered from the first
        // route would give 5499.5.
        EXPECT_NEAR (setting.live(), edited + 0.5f * row.depth * row.rangeWidth, tolerance);
        matrix.removeRoute (again);
        p.step();
        p.step();
        EXPECT_NEAR (setting.live(), edited, tolerance);
    }
}

TEST (BuiltInNodeParameters, ANewNodeStartsFromTheSettingsItsInstrumentCameWith)
{
    // Each instrument is made with a preset of its own (picked at random for the wavetable and
    // vocal instruments); before any step, every node parameter already holds its setting.
    for (const char* word : { "zelzel", "melisk", "tullox" })
    {
        SCOPED_TRACE (word);
        BuiltInProject p;
        auto* node = p.project->loadInternalPluginAsNode (word);
        ASSERT_NE (node, nullptr);
        auto expectSame = [node] (const char* paramId, float live)
        {
            SCOPED_TRACE (paramId);
            const auto* parameter = node->findParam (paramId);
            ASSERT_NE (parameter, nullptr);
            // The instrument may hold a value outside the node parameter's range, so the live
            // value is clamped before the comparison.
            EXPECT_NEAR (parameter->value, parameter->clampToRange (live), 1.0e-6f * (parameter->maxValue - parameter->minValue));
        };
        if (auto* zelzel = dynamic_cast<ZelzelPlugin*> (node->plugin.get()))
            for (const auto& setting : ZelzelPlugin::modulatedSettings)
                expectSame (setting.id, (zelzel->*setting.field).load());
        else if (auto* melisk = dynamic_cast<MeliskPlugin*> (node->plugin.get()))
            for (const auto& setting : MeliskPlugin::modulatedSettings)
                expectSame (setting.id, (melisk->*setting.field).load());
        else if (auto* drums = dynamic_cast<TulloxPlugin*> (node->plugin.get()))
            expectSame ("masterLevel", drums->masterLevel.load());
        else
            ADD_FAILURE() << "no built-in instrument";
    }
}
TEST (BuiltInNodeParameters, ASaveHoldsTheInstrumentsSettingAndNotAModulatedOne)
{
    BuiltInProject p;
    auto* node = p.project->loadInternalPluginAsNode ("zelzel");
    ASSERT_NE (node, nullptr);
    auto& zelzel = dynamic_cast<ZelzelPlugin&> (*node->plugin);
    // Takes a new state on each call, so it shows what a save at that moment would hold. If the
    // parameter were absent, the lookup would give 0 and the comparisons would fail.
    auto savedCutoff = [node]
    {
        return (float) node->getState().getChildWithName ("Parameters").getChildWithProperty ("id", "filterFreq")["value"];
    };

    // An editor's change while no step ran yet is saved.
    zelzel.filterFreq.store (4321.0f);
    // No step has copied the change to the node, so taking the state must itself pick up the
    // plugin's value.
    EXPECT_FLOAT_EQ (savedCutoff(), 4321.0f);

    // While a route moves the instrument, the save keeps the value it moves around.
    p.step();
    auto& matrix = p.project->getModulationMatrix();
    auto* macro = matrix.addMacroKnob ("Macro");
    macro->value = 0.5f;
    ASSERT_FALSE (matrix.addRoute (macro->id, ModulationWiring::nodeIdText (*node) + ":filterFreq", 0.05f).isNull());
    p.step();
    p.step();
    // The route adds 0.5 * 0.05 * 19980 = 499.5, giving about 4820. Passing 4500 proves the
    // instrument has really moved, without which the next check would mean little.
    EXPECT_GT (zelzel.filterFreq.load(), 4500.0f);
    EXPECT_FLOAT_EQ (savedCutoff(), 4321.0f);
}
} // namespace zarpo
