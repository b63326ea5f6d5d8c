#include "modulation/ModulationMatrix.h"

#include "core/ZarpoProject.h"
#include "engine/Engine.h"

#include "modulation/AudioSidechainSource.h"
#include "modulation/AutomationSource.h"
#include "modulation/EnvelopeFollowerSource.h"
#include "modulation/EnvelopeSource.h"
#include "modulation/LFOSource.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/MidiSource.h"
#include "modulation/MiniNotationSource.h"
#include "modulation/OscSource.h"
#include "modulation/RandomSource.h"
#include "modulation/StepSequencerSource.h"
#include "support/AllocationCounter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zarpo;

namespace
{
/** A source whose value the test sets; with a rate multiplier it reads ten times the value. */
class FixedSource : public ModSource
{
public:
    explicit FixedSource (float v = 0.0f) : ModSource (Type::MacroKnob), value (v) {}
    float getValue() const noexcept override { return value; }
    float getValueWithRateMultiplier (float) const noexcept override { return value * 10.0f; }
    void process (double) noexcept override {}
    void reset() noexcept override {}
    juce::ValueTree getState() const override { return createBaseState(); }
    // A plain float, so a test may change it only while no other thread ticks the matrix.
    float value;
};

// The lower bound serves as the default value and the base is set afterwards, so a base outside
// the range ends up clamped. The caller can keep the shared pointer and read the target after the
// matrix has let go of it.
std::shared_ptr<ModTarget> makeTarget (const juce::String& id, float lo = 0.0f, float hi = 1.0f, float base = 0.0f)
{
    auto t = std::make_shared<ModTarget> (id, id, lo, hi, lo);
    t->setBaseValue (base);
    return t;
}

// Supplies the smallest useful setup: one registered target "node:p" and one source, without a
// route, so each test adds the routes it needs.
struct MatrixWithTarget
{
    MatrixWithTarget (float lo = 0.0f, float hi = 1.0f, float base = 0.0f) : target (makeTarget ("node:p", lo, hi, base))
    {
        matrix.registerTarget (target);
        source = static_cast<FixedSource*> (matrix.addSource (std::make_unique<FixedSource>()));
    }

    ModulationMatrix matrix;
    std::shared_ptr<ModTarget> target;
    // Owned by the matrix. The pointer dangles once the source is removed or a state is loaded, so
    // tests that do either must not use it afterwards.
    FixedSource* source = nullptr;
};
} // namespace

// The source value is first mapped by (v + 1) / 2 if the route is unipolar, then curved, then
// multiplied by depth and the width of the target's range. The curves keep the sign: -0.5 becomes
// -0.25 when squared and -0.707 as a root, and the s-curve is 3x² - 2x³, so 0.25 gives 0.15625.
// With depth -0.5 over 20..300, 0.5 gives 0.5 × -0.5 × 280 = -70.
TEST (ModulationMatrix, RoutesShapeTheSourceValueByBipolarCurveAndDepth)
{
    struct Case { const char* name; float source, depth; bool bipolar; CurveType curve; float lo, hi, expected; };
    const Case cases[] = {
        { "unipolar mapping, depth 0.5, 0..100", 1.0f, 0.5f, false, CurveType::Linear, 0.0f, 100.0f, 50.0f },
        { "unipolar -1 maps to 0", -1.0f, 1.0f, false, CurveType::Linear, 0.0f, 1.0f, 0.0f },
        { "linear", -0.5f, 1.0f, true, CurveType::Linear, 0.0f, 1.0f, -0.5f },
        { "exponential", -0.5f, 1.0f, true, CurveType::Exponential, 0.0f, 1.0f, -0.25f },
        { "logarithmic", -0.5f, 1.0f, true, CurveType::Logarithmic, 0.0f, 1.0f, -0.70710678f },
        { "s-curve", -0.5f, 1.0f, true, CurveType::SCurve, 0.0f, 1.0f, -0.5f },
        { "s-curve positive", 0.25f, 1.0f, true, CurveType::SCurve, 0.0f, 1.0f, 0.15625f },
        { "unknown curve number is linear", -0.5f, 1.0f, true, (CurveType) 9, 0.0f, 1.0f, -0.5f },
        { "negative depth, range 20..300", 0.5f, -0.5f, true, CurveType::Linear, 20.0f, 300.0f, -70.0f },
        { "empty range gets nothing", 1.0f, 1.0f, true, CurveType::Linear, 5.0f, 5.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MatrixWithTarget m (c.lo, c.hi, c.lo);
        m.source->value = c.source;
        const auto route = m.matrix.addRoute (m.source->id, "node:p", c.depth);
        m.matrix.setRouteBipolar (route, c.bipolar);
        m.matrix.setRouteCurveType (route, c.curve);
        m.matrix.process (0.001);
        // The sum is compared and not the value, because the value's clamp to the range would hide
        // the negative results.
        EXPECT_NEAR (m.target->getModulationSum(), c.expected, 1e-5f);
    }
}

// A second route between the same source and target is kept as a route of its own. The sum becomes
// 0.3, and 0.9 + 0.3 is limited to 1 on reading, while the base stays untouched.
TEST (ModulationMatrix, TwoRoutesAddAndTheValueIsClampedOnlyWhenRead)
{
    MatrixWithTarget m (0.0f, 1.0f, 0.9f);
    m.source->value = 0.15f;
    m.matrix.addRoute (m.source->id, "node:p", 1.0f);
    m.matrix.addRoute (m.source->id, "node:p", 1.0f);
    m.matrix.process (0.001);
    EXPECT_NEAR (m.target->getModulationSum(), 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ (m.target->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (m.target->getBaseValue(), 0.9f);
}

// The test source returns ten times its value through the multiplier call whatever the multiplier
// is, so 0.5 against 0.05 tells which of the two read functions the matrix used.
TEST (ModulationMatrix, ARateMultiplierOtherThanOneReadsTheFastValue)
{
    struct Case { const char* name; float multiplier, expected; };
    for (auto c : { Case { "exactly 1 reads the plain value", 1.0f, 0.05f }, Case { "2 reads the multiplied value", 2.0f, 0.5f } })
    {
        SCOPED_TRACE (c.name);
        MatrixWithTarget m;
        m.source->value = 0.05f;
        const auto route = m.matrix.addRoute (m.source->id, "node:p", 1.0f);
        m.matrix.setRouteRateMultiplier (route, c.multiplier);
        m.matrix.process (0.001);
        EXPECT_NEAR (m.target->getModulationSum(), c.expected, 1e-6f);
    }
}

// Depth is limited to -1..1 and the rate multiplier to 0.25..4 when set through the matrix.
// Loading skips those limits, so code that reads a route can't assume that its depth is in range.
TEST (ModulationMatrix, SettersAndAddRouteClampButLoadedValuesStayAsStored)
{
    MatrixWithTarget m;
    const auto route = m.matrix.addRoute (m.source->id, "node:p", -3.0f);
    ASSERT_NE (m.matrix.getRoute (route), nullptr);
    EXPECT_FLOAT_EQ (m.matrix.getRoute (route)->depth, -1.0f);
    m.matrix.setRouteDepth (route, 2.0f);
    EXPECT_FLOAT_EQ (m.matrix.getRoute (route)->depth, 1.0f);
    m.matrix.setRouteRateMultiplier (route, 0.1f);
    EXPECT_FLOAT_EQ (m.matrix.getRoute (route)->rateMultiplier, 0.25f);
    m.matrix.setRouteRateMultiplier (route, 9.0f);
    EXPECT_FLOAT_EQ (m.matrix.getRoute (route)->rateMultiplier, 4.0f);

    auto state = m.matrix.getState();
    state.getChildWithName ("Routes").getChild (0).setProperty ("depth", 5.0, nullptr);
    // The load replaces the sources and routes, so the route is read back through a fresh copy and
    // not through an earlier pointer.
    m.matrix.setState (state);
    EXPECT_FLOAT_EQ (m.matrix.getRoutesCopy().at (0).depth, 5.0f);
}

// An id comes back even when no route was made, so a caller can't tell failure from the return
// value and has to ask getRoute. A refused route also leaves the routing version as it was.
TEST (ModulationMatrix, AddRouteNeedsAnOwnedSourceAndARegisteredTarget)
{
    MatrixWithTarget m;
    const auto version = m.matrix.getRoutingVersion();
    const auto noSource = m.matrix.addRoute (juce::Uuid(), "node:p", 1.0f);
    const auto noTarget = m.matrix.addRoute (m.source->id, "node:missing", 1.0f);
    EXPECT_FALSE (noSource.isNull());
    EXPECT_EQ (m.matrix.getRoute (noSource), nullptr);
    EXPECT_EQ (m.matrix.getRoute (noTarget), nullptr);
    EXPECT_TRUE (m.matrix.getRoutesCopy().empty());
    EXPECT_EQ (m.matrix.getRoutingVersion(), version);
}

// The first tick makes the matrix cache its routes, so a change that failed to raise the routing
// version would go on playing the old setting. The expected sums start from a source value of 0.5:
// squared it is 0.25, made unipolar 0.75, and with a multiplier the test source reads 5, which the
// sum keeps unclamped.
TEST (ModulationMatrix, EveryRouteChangeIsReflectedOnTheNextTick)
{
    struct Case { const char* name; std::function<void (ModulationMatrix&, const juce::Uuid&)> change; float expected; };
    const Case cases[] = {
        { "bypassed", [] (ModulationMatrix& m, const juce::Uuid& r) { m.setRouteBypassed (r, true); }, 0.0f },
        { "re-curved", [] (ModulationMatrix& m, const juce::Uuid& r) { m.setRouteCurveType (r, CurveType::Exponential); }, 0.25f },
        { "made unipolar", [] (ModulationMatrix& m, const juce::Uuid& r) { m.setRouteBipolar (r, false); }, 0.75f },
        { "depth", [] (ModulationMatrix& m, const juce::Uuid& r) { m.setRouteDepth (r, 0.5f); }, 0.25f },
        { "rate multiplier", [] (ModulationMatrix& m, const juce::Uuid& r) { m.setRouteRateMultiplier (r, 2.0f); }, 5.0f },
        { "removed", [] (ModulationMatrix& m, const juce::Uuid& r) { m.removeRoute (r); }, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MatrixWithTarget m (0.0f, 1.0f, 0.0f);
        m.source->value = 0.5f;
        const auto route = m.matrix.addRoute (m.source->id, "node:p", 1.0f);
        m.matrix.process (0.001);
        ASSERT_FLOAT_EQ (m.target->getModulationSum(), 0.5f);

        const auto version = m.matrix.getRoutingVersion();
        c.change (m.matrix, route);
        EXPECT_GT (m.matrix.getRoutingVersion(), version);
        m.matrix.process (0.001);
        EXPECT_NEAR (m.target->getModulationSum(), c.expected, 1e-6f);
    }
}

TEST (ModulationMatrix, ARouteAddedIsReflectedOnTheNextTick)
{
    MatrixWithTarget m;
    m.source->value = 0.4f;
    // Ticking before the route exists makes the matrix cache an empty routing first, which the
    // later addRoute has to invalidate.
    m.matrix.process (0.001);
    EXPECT_FLOAT_EQ (m.target->getValue(), 0.0f);
    m.matrix.addRoute (m.source->id, "node:p", 1.0f);
    m.matrix.process (0.001);
    EXPECT_FLOAT_EQ (m.target->getValue(), 0.4f);
}

TEST (ModulationMatrix, SettersWithAnUnknownIdChangeNothing)
{
    MatrixWithTarget m;
    m.matrix.addRoute (m.source->id, "node:p", 1.0f);
    const auto version = m.matrix.getRoutingVersion();
    // A default-constructed Uuid is random, so it matches no route; the null id would be a
    // different case, since loaded routes can carry it.
    const juce::Uuid stranger;
    m.matrix.setRouteDepth (stranger, 0.1f);
    m.matrix.setRouteBypassed (stranger, true);
    EXPECT_EQ (m.matrix.getRoutingVersion(), version);
    m.matrix.removeRoute (stranger);                    // still counts up
    EXPECT_EQ (m.matrix.getRoutingVersion(), version + 1);
    EXPECT_EQ (m.matrix.getRoutesCopy().size(), 1u);
}

// Routes are deleted along with the target, not parked. Registering a new target under the same id
// therefore doesn't bring them back.
TEST (ModulationMatrix, UnregisteringATargetDeletesItsRoutesForGood)
{
    MatrixWithTarget m;
    m.source->value = 0.5f;
    m.matrix.addRoute (m.source->id, "node:p", 1.0f);
    m.matrix.unregisterTarget ("node:p");
    EXPECT_TRUE (m.matrix.getRoutesCopy().empty());
    EXPECT_EQ (m.matrix.getTarget ("node:p"), nullptr);

    auto again = makeTarget ("node:p");
    m.matrix.registerTarget (again);
    m.matrix.process (0.001);
    EXPECT_FLOAT_EQ (again->getModulationSum(), 0.0f);
}

// Loading keeps a route whose target is not registered yet, where addRoute would refuse it. This
// lets a state be loaded before the nodes that own the targets exist. Registration alone doesn't
// modulate: the sum stays 0 until a tick runs.
TEST (ModulationMatrix, ARouteToATargetRegisteredLaterStartsAtTheNextTick)
{
    ModulationMatrix matrix;
    auto* macro = matrix.addMacroKnob ("m");
    macro->value = 0.25f;

    juce::ValueTree state ("ModulationMatrix");
    juce::ValueTree sources ("Sources");
    sources.appendChild (macro->getState(), nullptr);
    juce::ValueTree routes ("Routes");
    ModulationRoute r;
    r.sourceId = macro->id;
    r.targetId = "node:late";
    r.id = juce::Uuid();
    routes.appendChild (r.toValueTree(), nullptr);
    state.appendChild (sources, nullptr);
    state.appendChild (routes, nullptr);
    // This load replaces the macro that the pointer above refers to; its value and id were already
    // copied into the tree.
    matrix.setState (state);
    matrix.process (0.001);

    auto late = makeTarget ("node:late");
    matrix.registerTarget (late);
    EXPECT_FLOAT_EQ (late->getModulationSum(), 0.0f);
    matrix.process (0.001);
    EXPECT_FLOAT_EQ (late->getModulationSum(), 0.25f);
    // The route is still saved, so a late target costs nothing on the next save.
    EXPECT_EQ (matrix.getState().getChildWithName ("Routes").getNumChildren(), 1);
}

// Several routes can share the null id after loading, and the calls treat that differently: a
// setter changes the first match, while removeRoute deletes all three.
TEST (ModulationMatrix, LoadedRoutesWithoutIdsShareTheNullId)
{
    ModulationMatrix matrix;
    matrix.registerTarget (makeTarget ("node:p"));
    juce::ValueTree state ("ModulationMatrix");
    juce::ValueTree routes ("Routes");
    for (int i = 0; i < 3; ++i)
        routes.appendChild (juce::ValueTree ("Route", { { "targetId", "node:p" }, { "depth", 0.5 } }), nullptr);
    state.appendChild (routes, nullptr);
    matrix.setState (state);

    matrix.setRouteDepth (juce::Uuid::null(), 0.1f);
    const auto copy = matrix.getRoutesCopy();
    ASSERT_EQ (copy.size(), 3u);
    EXPECT_FLOAT_EQ (copy[0].depth, 0.1f);
    EXPECT_FLOAT_EQ (copy[1].depth, 0.5f);
    matrix.removeRoute (juce::Uuid::null());
    EXPECT_TRUE (matrix.getRoutesCopy().empty());
}

// Adds one source of each of the eleven kinds with some settings away from their defaults, then
// compares whole trees after a save and load. One route targets a source's own parameter and
// another a target registered from outside.
TEST (ModulationMatrix, SavedTreeRoundTripsUnchanged)
{
    ModulationMatrix matrix;
    matrix.registerTarget (makeTarget ("node:p"));
    auto* lfo = matrix.addLFO ("Wobble");
    lfo->waveform = 2;
    lfo->syncMode = 1;
    auto* env = matrix.addEnvelope ("");
    env->triggerNodeId = "0123456789abcdef0123456789abcdef";
    auto* steps = matrix.addStepSequencer ("Steps", 4);
    steps->setStepValue (1, 0.5f);
    matrix.addRandom ("R")->mode = 2;
    matrix.addEnvelopeFollower ("F");
    matrix.addAudioSidechain ("S");
    matrix.addMacroKnob ("M")->value = 0.3f;
    matrix.addMidi ("Mi")->setCCNumber (7);
    matrix.addMiniNotation ("N")->setPatternText ("sine");
    matrix.addOsc ("O")->address = "/x";
    auto* automation = matrix.addAutomation ("A");
    automation->addBreakpoint (1.0, 0.5f);
    const auto route = matrix.addRoute (lfo->id, "node:p", 0.5f);
    matrix.setRouteCurveType (route, CurveType::SCurve);
    matrix.setRouteBypassed (route, true);
    // The target exists already because adding the oscillator registered its parameters.
    matrix.addRoute (steps->id, "mod:" + lfo->id.toString() + ":frequency", -0.25f);

    const auto saved = matrix.getState();
    EXPECT_EQ (saved.getChildWithName ("Sources").getNumChildren(), 11);

    ModulationMatrix loaded;
    loaded.setState (saved);
    // The new matrix has no "node:p" registered, yet the trees match, so the route to it must
    // survive loading and be written again.
    EXPECT_TRUE (loaded.getState().isEquivalentTo (saved));
    ASSERT_NE (loaded.getSource (lfo->id), nullptr);
    EXPECT_EQ (loaded.getSource (lfo->id)->name, "Wobble");
    // Parameter targets are not restored from the tree as targets; they come back because each
    // loaded source keeps its id and registers them again.
    EXPECT_NE (loaded.getTarget ("mod:" + lfo->id.toString() + ":frequency"), nullptr);
}

// The matrix starts with a source and a route, so the counts also show that a load clears what was
// there, even from an invalid tree. The kind is read from the sourceType property and the tag of
// the child doesn't matter. Entries of unknown kind are skipped without failing the rest.
TEST (ModulationMatrix, DamagedTreesLoadWhatTheyCanAndClearTheRest)
{
    struct Case { const char* name; juce::ValueTree tree; int sources, routes; };
    auto withSources = [] (std::initializer_list<juce::ValueTree> children)
    {
        juce::ValueTree state ("ModulationMatrix");
        juce::ValueTree sources ("Sources");
        for (auto c : children)
            sources.appendChild (c, nullptr);
        state.appendChild (sources, nullptr);
        return state;
    };
    const Case cases[] = {
        { "not a matrix at all", juce::ValueTree ("Nonsense"), 0, 0 },
        { "invalid tree", juce::ValueTree(), 0, 0 },
        { "unknown and missing kinds are skipped", withSources ({ juce::ValueTree ("ModSource", { { "sourceType", "Theremin" } }),
                                                                    juce::ValueTree ("ModSource") }), 0, 0 },
        { "Pattern loads a mini-notation source, any tag", withSources ({ juce::ValueTree ("Whatever", { { "sourceType", "Pattern" } }) }), 1, 0 },
        { "bad numbers load as stored", withSources ({ juce::ValueTree ("ModSource", { { "sourceType", "StepSequencer" }, { "numSteps", -40 },
                                                                                         { "steps", "a,,1e9" }, { "rate", "x" } }) }), 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MatrixWithTarget m;
        m.matrix.addRoute (m.source->id, "node:p", 1.0f);
        const auto version = m.matrix.getRoutingVersion();
        m.matrix.setState (c.tree);
        EXPECT_EQ ((int) m.matrix.getSourcesUnlocked().size(), c.sources);
        EXPECT_EQ ((int) m.matrix.getRoutesCopy().size(), c.routes);
        EXPECT_GT (m.matrix.getRoutingVersion(), version);
        EXPECT_NE (m.matrix.getTarget ("node:p"), nullptr);      // targets of others stay
        // Runs a tick on whatever was loaded: a negative step count or unreadable numbers must not
        // break processing, and no route may still lead to a replaced source.
        m.matrix.process (0.01);
    }
}

// The sourceType "Pattern" is accepted as another name for the mini-notation kind, and its text is
// parsed during the load, so the pattern is ready before the first tick.
TEST (ModulationMatrix, LoadedMiniNotationKindAndStepsComeBack)
{
    ModulationMatrix matrix;
    juce::ValueTree state ("ModulationMatrix");
    juce::ValueTree sources ("Sources");
    sources.appendChild (juce::ValueTree ("ModSource", { { "sourceType", "Pattern" }, { "patternText", "saw" } }), nullptr);
    state.appendChild (sources, nullptr);
    matrix.setState (state);
    ASSERT_EQ (matrix.getSourcesUnlocked().size(), 1u);
    EXPECT_EQ (matrix.getSourcesUnlocked()[0]->type, ModSource::Type::MiniNotation);
    EXPECT_TRUE (static_cast<MiniNotationSource&> (*matrix.getSourcesUnlocked()[0]).hasPattern());
}

// After twelve sources all indices are used once, so the thirteenth gets 0 again. A source that
// arrives with an index of its own keeps it.
TEST (ModulationMatrix, NewSourcesTakeTheLeastUsedPaletteIndex)
{
    ModulationMatrix matrix;
    std::vector<int> picked;
    for (int i = 0; i < 13; ++i)
        picked.push_back (matrix.addMacroKnob ("m")->colourPaletteIndex);
    EXPECT_EQ (picked, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0 }));

    auto own = std::make_unique<FixedSource>();
    own->colourPaletteIndex = 7;
    EXPECT_EQ (matrix.addSource (std::move (own))->colourPaletteIndex, 7);
}

// One route leads into the removed source's parameter, one starts at it, and one has nothing to do
// with it; the first two must go and the third stay.
TEST (ModulationMatrix, RemovingASourceTakesItsTargetsAndRoutes)
{
    MatrixWithTarget m;
    auto* lfo = m.matrix.addLFO ("l");
    const auto modTarget = "mod:" + lfo->id.toString() + ":frequency";
    ASSERT_NE (m.matrix.getTarget (modTarget), nullptr);
    m.matrix.addRoute (m.source->id, modTarget, 1.0f);
    m.matrix.addRoute (lfo->id, "node:p", 1.0f);
    m.matrix.addRoute (m.source->id, "node:p", 1.0f);

    m.matrix.removeSource (lfo->id);
    EXPECT_EQ (m.matrix.getTarget (modTarget), nullptr);
    EXPECT_EQ (m.matrix.getSource (lfo->id), nullptr);
    ASSERT_EQ (m.matrix.getRoutesCopy().size(), 1u);
    EXPECT_EQ (m.matrix.getRoutesCopy()[0].sourceId, m.source->id);
    // The tick would touch freed memory if the matrix still held a cached route to the removed
    // source.
    m.matrix.process (0.01);
}

// Sources advance before routes are evaluated, so an offset written in one tick changes the rate
// in the next. The first tick moves the phase by 0.01 at 1 Hz and the second by 0.01 × 4.999. The
// oscillator's own frequency remains the base value and isn't overwritten by the offset.
TEST (ModulationMatrix, ASourceParameterOffsetActsOneTickLater)
{
    ModulationMatrix matrix;
    auto* macro = matrix.addMacroKnob ("driver");
    auto* lfo = matrix.addLFO ("lfo");
    lfo->waveform = 3;                          // saw: the phase is visible in the value
    lfo->frequency = 1.0f;
    macro->value = 1.0f;
    const auto target = "mod:" + lfo->id.toString() + ":frequency";
    matrix.addRoute (macro->id, target, 0.1f);  // +0.1 × (40 − 0.01) ≈ +4 Hz

    matrix.syncSourceParamBaseValues();
    matrix.process (0.01);                      // the lfo ran at 1 Hz; the offset is written now
    EXPECT_NEAR (lfo->phase.load(), 0.01, 1e-9);
    EXPECT_NEAR (lfo->frequencyMod, 3.999f, 1e-3f);
    matrix.syncSourceParamBaseValues();
    matrix.process (0.01);                      // ...and acts here
    EXPECT_NEAR (lfo->phase.load(), 0.01 + 0.04999, 1e-4);
    EXPECT_FLOAT_EQ (matrix.getTarget (target)->getBaseValue(), 1.0f);
}

// While sources are learning, a controller message goes to the first learner in the order they
// were added and to nobody else. That source takes the number and stops learning, and the second
// learner keeps waiting for the next message.
TEST (ModulationMatrix, MidiControllersGoOnlyToTheLearningSourceWhileOneLearns)
{
    ModulationMatrix matrix;
    auto* a = matrix.addMidi ("a");
    auto* b = matrix.addMidi ("b");
    auto* c = matrix.addMidi ("c");
    for (auto* m : { a, b, c })
        m->setCCNumber (1);
    b->startLearning();
    c->startLearning();

    matrix.processMidiCC (7, 127, 1);
    EXPECT_EQ (b->ccNumber.load(), 7);
    EXPECT_FALSE (b->learning.load());
    EXPECT_EQ (c->ccNumber.load(), 1);
    EXPECT_TRUE (c->learning.load());
    EXPECT_FLOAT_EQ (a->targetValue.load(), 0.0f);

    // Without this the next message would be taken as the controller for c and a would get
    // nothing.
    c->stopLearning();
    matrix.processMidiCC (1, 127, 3);
    EXPECT_FLOAT_EQ (a->targetValue.load(), 1.0f);
    EXPECT_FLOAT_EQ (b->targetValue.load(), 0.0f);     // b learned controller 7
    EXPECT_FLOAT_EQ (c->targetValue.load(), 1.0f);
}

// The first message teaches b the address and is withheld from a, although a already listens to
// it. Once nobody is learning, the same message reaches both.
TEST (ModulationMatrix, OscValuesGoOnlyToTheLearningSourceWhileOneLearns)
{
    ModulationMatrix matrix;
    auto* a = matrix.addOsc ("a");
    auto* b = matrix.addOsc ("b");
    a->address = "/fader";
    b->startLearning();
    matrix.processOscValue ("/fader", 0.5f);
    EXPECT_EQ (b->address, "/fader");
    EXPECT_FLOAT_EQ (a->targetValue.load(), 0.0f);
    matrix.processOscValue ("/fader", 0.5f);
    EXPECT_FLOAT_EQ (a->targetValue.load(), 0.5f);
    EXPECT_FLOAT_EQ (b->targetValue.load(), 0.5f);
}

// An envelope without a node id doesn't count as belonging to the empty id, so an event with an
// empty id leaves it idle. The flag starts the envelope when true and releases it when false.
TEST (ModulationMatrix, EnvelopesFollowTheNotesOfTheirNodeOnly)
{
    ModulationMatrix matrix;
    auto* keyed = matrix.addEnvelope ("k");
    auto* unkeyed = matrix.addEnvelope ("u");
    keyed->setTriggerNodeId ("aaaa");
    matrix.triggerEnvelopeSources ("aaaa", true);
    EXPECT_EQ (keyed->stage.load(), EnvelopeSource::attack);
    matrix.triggerEnvelopeSources ("", true);
    EXPECT_EQ (unkeyed->stage.load(), EnvelopeSource::idle);
    matrix.triggerEnvelopeSources ("aaaa", false);
    EXPECT_EQ (keyed->stage.load(), EnvelopeSource::releasing);
}

// Mixing the source id into the seed gives each random source its own sequence from one shared
// seed. Reseeding twice with the same number restores the same value, which makes playback
// repeatable.
TEST (ModulationMatrix, ReseedingDependsOnlyOnTheSeedAndTheSourceId)
{
    ModulationMatrix matrix;
    auto* a = matrix.addRandom ("a");
    auto* b = matrix.addRandom ("b");

    matrix.reseedSources (42);
    const float first = a->getValue();
    const float other = b->getValue();
    matrix.reseedSources (42);
    EXPECT_EQ (a->getValue(), first);
    EXPECT_NE (first, other);

    // The seed a source receives is the seed XOR the 64-bit hash of its id text.
    RandomSource probe;
    probe.setSeed (42ull ^ (std::uint64_t) a->id.toString().hashCode64());
    // The value is comparable without a tick, so seeding alone must already settle the first
    // output.
    EXPECT_EQ (probe.getValue(), first);
}

// Clearing also drops targets that others registered, such as the tempo. Until the owner registers
// them again, addRoute refuses routes to them, which shows up as a null result from looking up the
// returned id.
TEST (ModulationMatrix, ClearRemovesEveryTargetUntilTheOwnerRegistersAgain)
{
    MatrixWithTarget m;
    m.matrix.registerTarget (makeTarget ("global:tempo", 20.0f, 300.0f, 120.0f));
    m.matrix.clear();
    EXPECT_EQ (m.matrix.getNumTargets(), 0);
    auto* macro = m.matrix.addMacroKnob ("m");
    EXPECT_EQ (m.matrix.getRoute (m.matrix.addRoute (macro->id, "global:tempo", 1.0f)), nullptr);
    m.matrix.registerTarget (makeTarget ("global:tempo", 20.0f, 300.0f, 120.0f));
    EXPECT_NE (m.matrix.getRoute (m.matrix.addRoute (macro->id, "global:tempo", 1.0f)), nullptr);
}

// Automation writes the base value of the target of its first route, scaled over the range, and
// does so even at depth 0. While recording it goes the other way and stores the base as a fraction
// of the range: 50 of 0..200 becomes 0.25.
TEST (ModulationMatrix, AutomationDrivesItsFirstRoutesTargetAndRecordsIt)
{
    MatrixWithTarget m (0.0f, 200.0f, 50.0f);
    auto* automation = m.matrix.addAutomation ("a");
    m.matrix.addRoute (automation->id, "node:p", 0.0f);

    // Nothing drawn: the base value stays.
    m.matrix.processAutomationSources (0.0, 120.0);
    EXPECT_FLOAT_EQ (m.target->getBaseValue(), 50.0f);

    automation->startRecording();
    for (int i = 0; i < 4; ++i)
        m.matrix.processAutomationSources (i * 0.5, 120.0);
    automation->stopRecording();
    const auto points = automation->getBreakpointsCopy();
    ASSERT_EQ (points.size(), 2u);                  // four constant points thin to the two ends
    EXPECT_DOUBLE_EQ (points[1].beat, 1.5);
    EXPECT_FLOAT_EQ (points[0].value, 0.25f);

    automation->clearBreakpoints();
    automation->addBreakpoint (0.0, 0.0f);
    automation->addBreakpoint (4.0, 1.0f);
    // Beat 2 lies halfway between the points at 0 and 4, so 0.5 × 200 is written. Before the first
    // point the value of that point holds.
    m.matrix.processAutomationSources (2.0, 120.0);
    EXPECT_FLOAT_EQ (m.target->getBaseValue(), 100.0f);
    m.matrix.processAutomationSources (-3.0, 120.0);
    EXPECT_FLOAT_EQ (m.target->getBaseValue(), 0.0f);
}

// With equal bounds a fraction of the range can't be formed, since it would divide by zero, so no
// point may be recorded.
TEST (ModulationMatrix, AutomationOfAnEmptyRangeNeitherRecordsNorMoves)
{
    MatrixWithTarget m (3.0f, 3.0f, 3.0f);
    auto* automation = m.matrix.addAutomation ("a");
    m.matrix.addRoute (automation->id, "node:p", 1.0f);
    automation->startRecording();
    m.matrix.processAutomationSources (0.0, 120.0);
    EXPECT_EQ (automation->getNumBreakpoints(), 0);
}

// At 90 BPM a quarter note passes 1.5 times per second, so 125 ticks of 8 ms end half a cycle in.
// The tempo is handed over on each tick, which must change the rate without moving the phase.
TEST (ModulationMatrix, ATempoSyncedQuarterLfoCyclesAtOneAndAHalfHertzAt90Bpm)
{
    ModulationMatrix matrix;
    auto* lfo = matrix.addLFO ("l");
    lfo->syncMode = 1;
    lfo->noteDivision = 3;      // "1/4"
    lfo->frequency = 7.0f;      // has no effect under sync

    // One second of 8 ms ticks as the project runs them, the tempo handed over every tick.
    for (int i = 0; i < 125; ++i)
    {
        matrix.setSourceTempo (90.0);
        matrix.process (0.008);
    }
    // 1.5 cycles: the phase is back at one half.
    EXPECT_NEAR (lfo->phase.load(), 0.5, 1e-9);

    // A jump derives the phase from the position: 2.25 beats at one beat per cycle leave 0.25.
    matrix.syncToPosition (2.25, 90.0);
    EXPECT_NEAR (lfo->phase.load(), 0.25, 1e-12);
}

// Runs one source of each kind through what the clock thread may do between ticks and requires
// zero allocations, because an allocation there could block playback. The occasional route edits,
// reseeds and jumps belong to that path too and must also work on memory that already exists.
TEST (ModulationMatrix, ATickAllocatesNothingOnceTheCacheIsBuilt)
{
    ModulationMatrix matrix;
    std::vector<std::shared_ptr<ModTarget>> targets;
    for (int i = 0; i < 8; ++i)
    {
        targets.push_back (makeTarget ("node:" + juce::String (i)));
        matrix.registerTarget (targets.back());
    }
    std::vector<juce::Uuid> routes;
    // The casts below pick sources by position in this list, so a new source has to be added at
    // the end or the indices adjusted.
    std::vector<ModSource*> sources { matrix.addLFO ("l"), matrix.addEnvelope ("e"), matrix.addStepSequencer ("s", 16),
                                      matrix.addRandom ("r"), matrix.addEnvelopeFollower ("f"), matrix.addAudioSidechain ("c"),
                                      matrix.addMacroKnob ("m"), matrix.addMidi ("mi"), matrix.addMiniNotation ("n"),
                                      matrix.addOsc ("o"), matrix.addAutomation ("a") };
    static_cast<MiniNotationSource*> (sources[8])->setPatternText ("<0 0.5 [1 0.25]>");
    static_cast<EnvelopeSource*> (sources[1])->setTriggerNodeId ("node");
    auto* automation = static_cast<AutomationSource*> (sources[10]);
    // Eleven sources share eight targets, so the first three targets sum two routes each.
    for (size_t i = 0; i < sources.size(); ++i)
        routes.push_back (matrix.addRoute (sources[i]->id, "node:" + juce::String ((int) i % 8), 0.3f));
    matrix.addRoute (sources[6]->id, "mod:" + sources[0]->id.toString() + ":frequency", 0.5f);
    static_cast<MacroKnobSource*> (sources[6])->value = 0.7f;
    // Recording stays on during the counted ticks, so storing points has to do without allocation
    // as well.
    automation->startRecording();

    matrix.process (0.001);                 // the first tick builds the cache
    zarpo::testing::ScopedAllocationCount count;
    for (int i = 0; i < 500; ++i)
    {
        matrix.syncSourceParamBaseValues();
        matrix.setSourceTempo (100.0);
        matrix.processAutomationSources (i * 0.01, 100.0);
        matrix.triggerEnvelopeSources ("node", i % 2 == 0);
        matrix.processMidiNote (60, 0.5f, true);
        if (i % 50 == 0)
        {
            matrix.setRouteDepth (routes[0], 0.1f * (float) (i % 7));       // a crossfade frame
            matrix.setRouteBypassed (routes[1], i % 100 == 0);
            matrix.reseedSources ((std::uint64_t) i);
            matrix.syncToPosition (i * 0.01, 100.0);
        }
        matrix.process (0.008);
    }
    EXPECT_EQ (count.get().total(), 0);
    // Stopping thins out the recorded points; it comes after the count has been read so that this
    // work isn't measured.
    automation->stopRecording();
}

TEST (ModulationMatrix, RegisteringAnotherTargetLeavesRunningModulationAlone)
{
    // A node added while modulation plays must not make routed values jump back to their base
    // before the next tick recomputes them (hosted plug-in parameters are read in between).
    MatrixWithTarget m;
    m.source->value = 0.5f;
    m.matrix.addRoute (m.source->id, "node:p", 1.0f);
    m.matrix.process (0.001);
    m.matrix.registerTarget (makeTarget ("node:new"));
    // Unregistering an id that was never registered must also leave the current sums alone.
    m.matrix.unregisterTarget ("node:other");
    EXPECT_FLOAT_EQ (m.target->getValue(), 0.5f);
    m.matrix.process (0.001);
    EXPECT_FLOAT_EQ (m.target->getValue(), 0.5f);
}

TEST (ModulationMatrix, ASourceRoutedToItsOwnParameterSeesTheOffsetOneTickLater)
{
    ModulationMatrix matrix;
    auto* seq = matrix.addStepSequencer ("s", 2);
    // Both steps hold 1, so the output stays 1 wherever the phase stands and the rate offset is
    // the same on each tick.
    seq->setStepValue (0, 1.0f);
    seq->setStepValue (1, 1.0f);
    const auto rateTarget = "mod:" + seq->id.toString() + ":rate";
    // A source may feed its own parameter without endless recursion, because the offset is stored
    // at the end of one tick and used in the next.
    matrix.addRoute (seq->id, rateTarget, 1.0f);        // +15.75 steps per beat while the value is 1

    matrix.syncSourceParamBaseValues();
    matrix.process (0.1);                               // 0.1 s × 2 beats/s × 1 = 0.2 steps
    EXPECT_NEAR (seq->stepPhase.load(), 0.2, 1e-9);
    matrix.syncSourceParamBaseValues();
    matrix.process (0.01);                              // rate clamped to 16: 0.32 steps more
    EXPECT_NEAR (seq->stepPhase.load(), 0.52, 1e-6);
}

// One thread ticks, dispatches notes and reads a value while this one adds, reroutes, reloads and
// removes. The final bounds are a weak check; the main demand is that no tick meets a half-made
// change or a deleted object.
TEST (ModulationMatrix, EditsOnOneThreadWhileAnotherTicksStayConsistent)
{
    ModulationMatrix matrix;
    auto shared = makeTarget ("node:shared");
    matrix.registerTarget (shared);
    std::atomic<bool> done { false };

    std::thread clock ([&]
    {
        int ticks = 0;
        // The minimum of 100 ticks makes the clock thread do real work even if the edits finish
        // first.
        while (! done.load() || ticks < 100)
        {
            matrix.syncSourceParamBaseValues();
            matrix.processAutomationSources (ticks * 0.01, 120.0);
            matrix.process (0.001);
            matrix.triggerEnvelopeSources ("n", (ticks & 1) != 0);
            (void) shared->getValue();
            ++ticks;
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        auto* lfo = matrix.addLFO ("l");
        // The id is copied early because a state load further down replaces the source and leaves
        // the pointer dangling, whereas the id survives the load.
        const auto lfoId = lfo->id;
        auto* env = matrix.addEnvelope ("e");
        env->setTriggerNodeId ("n");
        auto* automation = matrix.addAutomation ("a");
        automation->addBreakpoint (0.0, 0.5f);
        const auto route = matrix.addRoute (lfo->id, "node:shared", 0.5f);
        matrix.addRoute (env->id, "mod:" + lfo->id.toString() + ":frequency", 1.0f);
        matrix.addRoute (automation->id, "node:shared", 0.1f);
        // Three names are reused in turn, so registration also meets ids that are still registered
        // from an earlier round.
        auto temp = makeTarget ("node:temp" + juce::String (i % 3));
        matrix.registerTarget (temp);
        matrix.addRoute (lfo->id, temp->getId(), 1.0f);
        matrix.setRouteCurveType (route, CurveType::SCurve);
        if (i % 3 == 0)
            matrix.unregisterTarget (temp->getId());
        if (i % 5 == 0)
            matrix.setState (matrix.getState());
        if (i % 2 == 0)
            matrix.removeSource (lfoId);            // the pointers are gone after a state load
        if (i % 50 == 0)
            matrix.clear();
        // Clearing removes the shared target, so it is registered again each round; doing so while
        // it is still registered is allowed. The test's own shared pointer keeps it alive for the
        // reads on the clock thread.
        matrix.registerTarget (shared);
    }
    done = true;
    clock.join();
    EXPECT_GE (shared->getValue(), 0.0f);
    EXPECT_LE (shared->getValue(), 1.0f);
}

// The sums drop to 0 within reset itself, so a target shows its base value at once and not after
// the next tick.
TEST (ModulationMatrix, ResetRestartsSourcesAndEmptiesEveryModulationSum)
{
    MatrixWithTarget m;
    auto* lfo = m.matrix.addLFO ("l");
    auto* env = m.matrix.addEnvelope ("e");
    env->trigger();
    m.matrix.addRoute (lfo->id, "node:p", 1.0f);
    m.matrix.process (0.3);
    // Makes sure there is modulation to remove; without it the zero after the reset would prove
    // nothing.
    ASSERT_NE (m.target->getModulationSum(), 0.0f);
    m.matrix.reset();
    EXPECT_FLOAT_EQ (m.target->getModulationSum(), 0.0f);
    EXPECT_DOUBLE_EQ (lfo->phase.load(), 0.0);
    EXPECT_EQ (env->stage.load(), EnvelopeSource::idle);
}

// The matrix offers each message to all MIDI sources and each source's mode decides whether to
// accept it. The target values change on arrival, so no tick is needed before checking.
TEST (ModulationMatrix, PressureAndPitchWheelReachEveryMidiSource)
{
    ModulationMatrix matrix;
    auto* pressure = matrix.addMidi ("p");
    auto* wheel = matrix.addMidi ("w");
    pressure->setMode (MidiSource::Mode::Aftertouch);
    wheel->setMode (MidiSource::Mode::PitchWheel);
    matrix.processMidiAftertouch (127, 1);
    matrix.processMidiPitchWheel (0, 1);
    EXPECT_FLOAT_EQ (pressure->targetValue.load(), 1.0f);
    EXPECT_FLOAT_EQ (wheel->targetValue.load(), -1.0f);
}

namespace
{
// Keeps the engine from opening audio devices or listing the system's device types, so the test
// also runs on a machine without sound hardware.
struct HeadlessEngine : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};
} // namespace

// Follows a route all the way to the clock: 0.1 of the 280 BPM range adds 28 to the base tempo of
// 120. When the macro returns to 0 the tempo does too, since modulation never changed the base.
TEST (ModulationMatrix, ARouteToTheTempoMovesTheProjectClock)
{
    zarpo::testing::TempHome home;
    zarpo::engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<HeadlessEngine>() };
    PolyrhythmClock::Environment env;
    // The empty timer callbacks keep a real clock thread from starting, so time moves when the
    // test calls advanceManually and the results don't depend on scheduling.
    env.startTimerThread = [] (int) {};
    env.stopTimerThread = [] {};
    auto project = std::make_unique<ZarpoProject> (engine, std::move (env));

    auto& matrix = project->getModulationMatrix();
    auto* macro = matrix.addMacroKnob ("Tempo push");
    macro->value = 1.0f;
    matrix.addRoute (macro->id, "global:tempo", 0.1f);      // +0.1 of the 20..300 BPM range
    project->getClock().advanceManually (8.0);
    EXPECT_NEAR (project->getClock().getMasterTempo(), 148.0, 1e-3);

    macro->value = 0.0f;                                      // back to the base tempo
    project->getClock().advanceManually (8.0);
    EXPECT_NEAR (project->getClock().getMasterTempo(), 120.0, 1e-3);
    // The project refers to the engine and has to be destroyed before it.
    project.reset();
}
