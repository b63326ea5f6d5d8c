/*
 * Drives a Generator step by step through process and checks the notes it sends, the tree it saves
 * and loads, and the patterns and rhythms it learns from or writes. Most playing tests use a
 * Recording, which collects the events in order, and fix the outcome with a seed or with a density
 * of 1. Small builders make saved trees by hand, including ones the node itself would not write.
 * Rules live in each state while some values also exist as node parameters, and several tests pin
 * down which copy wins.
 */
#include "composition/Generator.h"
#include "composition/GeneratorStyle.h"
#include "composition/MusicalAnalyzer.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "core/ConductorState.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using zarpo::Generator;
using zarpo::GeneratorState;
using zarpo::Note;
using zarpo::NoteEvent;

namespace
{
constexpr double clockStepBeats = 0.016;    // 8 ms at 120 BPM

/** A Generator whose events are written down in order. */
struct Recording
{
    Generator generator;
    std::vector<NoteEvent> events;
    int loops = 0;

    // The callbacks capture this, so a Recording must stay where it was built. Tests that set
    // their own callbacks on the generator bypass these counters.
    Recording()
    {
        generator.onNoteEvent = [this] (const NoteEvent& e) { events.push_back (e); };
        generator.onLoopComplete = [this] { ++loops; };
    }

    int noteOns() const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.noteOn ? 1 : 0;
        return n;
    }

    int noteOffs() const { return int (events.size()) - noteOns(); }

    void run (double beats, double step = clockStepBeats)
    {
        // The tolerance keeps rounding from adding a step: thirteen steps of 0.1 may sum to just
        // under 1.3, and without it a fourteenth would run. A length that is not a multiple of the
        // step is overshot by part of one step.
        for (double done = 0.0; done < beats - 1e-9; done += step)
            generator.process (step);
    }
};

std::string describe (const NoteEvent& e)
{
    // to_string prints six decimals, so events compared through this text may differ by less than
    // about a millionth and still count as equal.
    return std::string (e.noteOn ? "on " : "off ") + std::to_string (e.note.pitch) + " v" + std::to_string (e.note.velocity)
         + " d" + std::to_string (e.note.duration) + " @" + std::to_string (e.beat);
}

juce::ValueTree statesOf (const juce::ValueTree& tree) { return tree.getChildWithName ("States"); }

// The counts are written as given and need not match the children, which lets tests build trees
// that contradict themselves.
juce::ValueTree stateTree (int numStates, int activeState, std::vector<juce::ValueTree> children)
{
    juce::ValueTree node ("CompositionNode");
    node.setProperty ("type", 1, nullptr);
    juce::ValueTree states ("States");
    states.setProperty ("numStates", numStates, nullptr);
    states.setProperty ("activeState", activeState, nullptr);
    for (auto& c : children)
        states.appendChild (c, nullptr);
    node.appendChild (states, nullptr);
    return node;
}

juce::ValueTree rule (const char* tag, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree t (tag);
    for (const auto& [key, value] : properties)
        t.setProperty (key, value, nullptr);
    return t;
}

// The index property decides which state the rules belong to, not the place in the list, so gaps
// are possible.
juce::ValueTree indexed (int index, std::vector<juce::ValueTree> rules)
{
    juce::ValueTree t ("State");
    t.setProperty ("index", index, nullptr);
    for (auto& r : rules)
        t.appendChild (r, nullptr);
    return t;
}
} // namespace

//==============================================================================
TEST (Generator, NewNodeWritesTheDefaultTree)
{
    Generator g;
    const auto tree = g.getState();
    EXPECT_EQ (tree["nodeType"].toString(), "Generator");
    EXPECT_EQ ((double) tree["loopLength"], 4.0);
    EXPECT_FALSE ((bool) tree["followConductor"]);
    EXPECT_EQ ((int) tree["type"], 1);

    const auto states = statesOf (tree);
    ASSERT_TRUE (states.isValid());
    EXPECT_EQ ((int) states["numStates"], 1);
    EXPECT_EQ ((int) states["activeState"], 0);
    ASSERT_EQ (states.getNumChildren(), 1);
    const auto state = states.getChild (0);
    EXPECT_EQ ((int) state["index"], 0);

    // The order of the rule children is part of the saved form and is checked one by one.
    const char* order[] = { "ScaleRule", "RhythmRule", "HarmonyRule", "DynamicsRule", "ContourRule", "MotiveRule", "PhraseRule" };
    ASSERT_EQ (state.getNumChildren(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (state.getChild (i).getType().toString(), order[i]);

    // Weights are saved as text with three decimals, which limits the values that survive a round
    // trip exactly.
    EXPECT_EQ (state.getChildWithName ("ScaleRule")["degreeWeights"].toString(), "1.000,0.500,0.700,0.600,0.800,0.500,0.300");
    const auto dynamics = state.getChildWithName ("DynamicsRule");
    // With no expression range set, the rule has just its four basic properties; the next test
    // covers the optional ones.
    EXPECT_EQ (dynamics.getNumProperties(), 4);
    EXPECT_EQ (g.getParameters().size(), 12u);
}

TEST (Generator, ExpressionKeysAreWrittenOnlyWhenARangeIsSet)
{
    struct Case { const char* name; float pMin, pMax, sMin, sMax, bMin, bMax; bool pressure, slide, bend; };
    // A pair of keys is written as soon as one of its bounds counts. For pressure and slide that
    // means above zero; for pitch bend, which goes both ways, a negative bound counts as well.
    const Case cases[] = {
        { "none",                   0, 0,    0, 0,   0, 0,       false, false, false },
        { "pressure min only",      0.2f, 0, 0, 0,   0, 0,       true,  false, false },
        { "slide max only",         0, 0,    0, 0.4f, 0, 0,      false, true,  false },
        { "negative bend min only", 0, 0,    0, 0,   -0.5f, 0,   false, false, true },
        { "negative pressure",      -0.3f, 0, 0, 0,  0, 0,       false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Generator g;
        zarpo::DynamicsRule d;
        d.pressureMin = c.pMin; d.pressureMax = c.pMax;
        d.slideMin = c.sMin; d.slideMax = c.sMax;
        d.pitchBendMin = c.bMin; d.pitchBendMax = c.bMax;
        g.setDynamicsRule (d);
        const auto t = statesOf (g.getState()).getChild (0).getChildWithName ("DynamicsRule");
        EXPECT_EQ (t.hasProperty ("pressureMin") && t.hasProperty ("pressureMax"), c.pressure);
        EXPECT_EQ (t.hasProperty ("slideMin") && t.hasProperty ("slideMax"), c.slide);
        EXPECT_EQ (t.hasProperty ("pitchBendMin") && t.hasProperty ("pitchBendMax"), c.bend);
    }
}

TEST (Generator, SavedTreeRoundTripsEveryStateAndTheFactoryBuildsIt)
{
    Generator g;
    g.loopLength = 8.0;
    g.followConductor = true;
    g.addState();
    g.addState();
    auto& s = g.states[2];
    // The weights have at most three decimals and are exact in binary, so they come back from the
    // text unchanged and can be compared for equality.
    s.scaleRule = { "Dorian", 62, 3, 5, { 1.0f, 0.25f, 0.125f } };
    s.rhythmRule.source = 3;
    s.rhythmRule.outerSteps = 12;
    s.rhythmRule.lSystemPreset = "Koch";
    s.harmonyRule.useChordProgression = true;
    s.harmonyRule.templateIndex = 3;
    s.dynamicsRule.pitchBendMin = -0.25f;
    s.dynamicsRule.pitchBendMax = 0.5f;
    s.contourRule.shape = 4;
    s.motiveRule.developmentMode = zarpo::MotiveRule::Retrograde;
    s.phraseRule.restBetweenPhrases = 1.5;
    s.humanization = 0.25f;
    g.setActiveState (2);

    const auto tree = g.getState();
    // The factory has to pick the class from the tree alone, hence the cast and the check before
    // the copy is used.
    auto rebuilt = zarpo::CompositionNode::createFromState (tree);
    auto* copy = dynamic_cast<Generator*> (rebuilt.get());
    ASSERT_NE (copy, nullptr);
    // Comparing whole trees covers the saved fields at once; the checks after it name a few, so
    // that a failure is easier to place.
    EXPECT_TRUE (copy->getState().isEquivalentTo (tree));
    EXPECT_EQ (copy->numStates, 3);
    EXPECT_EQ (copy->activeState, 2);
    EXPECT_EQ (copy->states[2].scaleRule.degreeWeights, (std::vector<float> { 1.0f, 0.25f, 0.125f }));
    EXPECT_EQ (copy->states[2].rhythmRule.lSystemPreset, "Koch");
    EXPECT_EQ (copy->id, g.id);
}

TEST (Generator, SetStateClampsCountsAndLeavesMissingPartsAlone)
{
    Generator g;
    // State 1 lies beyond the single state in use, but its slot exists already. It later shows
    // whether loading touches a state for which the tree has no entry.
    g.states[1].contourRule.shape = 5;          // marks what must survive
    g.states[1].scaleRule.rootNote = 67;
    g.states[0].rhythmRule.durations = { 3.0 };

    // Too many states, an active index beyond them, no "State" for index 1, a state without contour.
    g.setState (stateTree (40, 9, { indexed (0, { rule ("ContourRule", { { "shape", 2 } }) }),
                                    indexed (2, { rule ("ScaleRule", { { "rootNote", 50 } }) }) }));
    // 40 states are cut to the limit of 16, and the active index 9 is valid within those, so it
    // stays.
    EXPECT_EQ (g.numStates, 16);
    EXPECT_EQ (g.activeState, 9);
    EXPECT_EQ (g.states[0].contourRule.shape, 2);
    EXPECT_EQ (g.states[1].contourRule.shape, 5);
    EXPECT_EQ (g.states[1].scaleRule.rootNote, 67);
    EXPECT_EQ (g.states[2].scaleRule.rootNote, 50);
    EXPECT_EQ (g.states[2].scaleRule.scaleName, "Major");  // a present child reads defaults for missing keys
    // The tree holds no RhythmRule for state 0, so the durations set above survive.
    EXPECT_EQ (g.states[0].rhythmRule.durations, std::vector<double> { 3.0 });

    g.setState (stateTree (3, 9, {}));
    EXPECT_EQ (g.numStates, 3);
    // With three states the index 9 comes down to the last one, 2.
    EXPECT_EQ (g.activeState, 2);

    // Counts below one are raised to a single state, and a negative index becomes 0.
    g.setState (stateTree (-5, -2, {}));
    EXPECT_EQ (g.numStates, 1);
    EXPECT_EQ (g.activeState, 0);
}

TEST (Generator, SetStateReadsDegreeWeightsStepBoundsAndParameterCopies)
{
    struct Case { const char* name; juce::ValueTree child; std::function<void (const Generator&)> check; };
    // Each case loads one rule into a fresh generator and then looks at the result. A present but
    // empty list is taken as "keep what is there", while a token that is no number still takes its
    // place as 0, so the later weights do not shift.
    const std::vector<Case> cases = {
        { "empty weights keep the list", rule ("ScaleRule", { { "degreeWeights", "" } }),
          [] (const Generator& g) { EXPECT_EQ (g.states[0].scaleRule.degreeWeights.size(), 7u); } },
        { "a bad token reads 0", rule ("ScaleRule", { { "degreeWeights", "1,x,0.5" } }),
          [] (const Generator& g) { EXPECT_EQ (g.states[0].scaleRule.degreeWeights, (std::vector<float> { 1.0f, 0.0f, 0.5f })); } },
        { "huge step counts stop at 64",
          rule ("RhythmRule", { { "densitySteps", 100000 }, { "outerSteps", 1 << 30 }, { "innerSteps", 65 }, { "outerHits", 500 } }),
          [] (const Generator& g)
          {
              const auto& r = g.states[0].rhythmRule;
              EXPECT_EQ (r.densitySteps, 64);
              EXPECT_EQ (r.outerSteps, 64);
              EXPECT_EQ (r.innerSteps, 64);
              // Only step counts have the upper bound of 64; the number of hits is kept as it was
              // saved.
              EXPECT_EQ (r.outerHits, 500);
          } },
        { "in-range and negative step counts are kept",
          rule ("RhythmRule", { { "densitySteps", 64 }, { "outerSteps", -3 }, { "innerSteps", 0 } }),
          [] (const Generator& g)
          {
              const auto& r = g.states[0].rhythmRule;
              EXPECT_EQ (r.densitySteps, 64);
              // There is no lower bound on loading. Playing has to cope with such values, which
              // the test of damaged trees checks.
              EXPECT_EQ (r.outerSteps, -3);
              EXPECT_EQ (r.innerSteps, 0);
          } },
        { "motive length beyond the parameter range", rule ("MotiveRule", { { "motiveLength", 12 }, { "variationAmount", 0.9 } }),
          [] (const Generator& g)
          {
              EXPECT_EQ (g.states[0].motiveRule.motiveLength, 12);
              // The rule keeps 12 while the parameter stops at its maximum of 8, so the two copies
              // may differ after loading.
              EXPECT_FLOAT_EQ (g.findParam ("motiveLength")->value, 8.0f);
              EXPECT_FLOAT_EQ (g.findParam ("variationAmount")->value, 0.9f);
          } },
        { "voice leading copied into its parameter", rule ("HarmonyRule", { { "voiceLeadingStrength", 0.125 } }),
          [] (const Generator& g) { EXPECT_FLOAT_EQ (g.findParam ("voiceLeadingStrength")->value, 0.125f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Generator g;
        // A ValueTree can have only one parent, so the case's child is copied before it is put
        // into a new tree.
        g.setState (stateTree (1, 0, { indexed (0, { c.child.createCopy() }) }));
        c.check (g);
    }
}

TEST (Generator, AParameterSetAloneReadsBackAsItWasSaved)
{
    struct Case { const char* paramId; float value; float ruleValue; };
    // Each value exists twice, as a parameter and as a field of the active state's rule. The last
    // column is the rule's default, which setting the parameter leaves alone, so the two differ in
    // the saved tree.
    const Case cases[] = { { "voiceLeadingStrength", 0.9f, 0.5f }, { "motiveLength", 7.0f, 4.0f },
                           { "developmentProb", 0.2f, 0.7f }, { "variationAmount", 0.05f, 0.3f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.paramId);
        Generator edited;
        edited.setParamValue (c.paramId, c.value);
        const auto saved = edited.getState();

        Generator loaded;
        loaded.setState (saved);
        // When the tree holds both copies, the parameter's own entry wins over the rule's.
        EXPECT_FLOAT_EQ (loaded.findParam (c.paramId)->value, c.value);
        EXPECT_TRUE (loaded.getState().isEquivalentTo (saved));

        // A tree without the parameter takes the active state's copy.
        auto withoutParameter = saved.createCopy();
        // A ValueTree is a handle to shared data, so removing the child here changes
        // withoutParameter too. The deep copy above keeps the saved tree whole.
        auto parameters = withoutParameter.getChildWithName ("Parameters");
        parameters.removeChild (parameters.getChildWithProperty ("id", c.paramId), nullptr);
        Generator older;
        // The parameter starts at the edited value, so finding the rule's value afterwards shows
        // that loading wrote it and did not just leave a default.
        older.setParamValue (c.paramId, c.value);
        older.setState (withoutParameter);
        EXPECT_FLOAT_EQ (older.findParam (c.paramId)->value, c.ruleValue);
    }
}

TEST (Generator, SingleStateTreeLoadsIntoStateZero)
{
    Generator g;
    g.addState();
    g.setActiveState (1);
    juce::ValueTree node ("CompositionNode");
    node.setProperty ("type", 1, nullptr);
    // Here the rules hang directly under the node, without a States child.
    node.appendChild (rule ("PhraseRule", { { "tensionArc", 3 } }), nullptr);
    node.setProperty ("humanization", 0.5, nullptr);
    g.setState (node);
    // Such a tree stands for one state, so the second state and the active index set above must be
    // given up.
    EXPECT_EQ (g.numStates, 1);
    EXPECT_EQ (g.activeState, 0);
    EXPECT_EQ (g.states[0].phraseRule.tensionArc, 3);
    EXPECT_FLOAT_EQ (g.states[0].humanization, 0.5f);
}

TEST (Generator, RuleSettersCopyIntoTheActiveStateOnly)
{
    Generator g;
    g.addState();
    g.setActiveState (1);
    // This moves the beat away from zero, so that a setter which restarted playing would show at
    // the end.
    g.process (1.0);
    const double beatBefore = g.beat;

    zarpo::ScaleRule scale { "Lydian", 65, 1, 3, {} };
    zarpo::RhythmRule rhythm;
    rhythm.durations = { 0.75 };
    rhythm.durationWeights = { 1.0f };
    rhythm.source = 2;
    zarpo::HarmonyRule harmony;
    harmony.progressionStep = 5;
    zarpo::MotiveRule motive;
    motive.motiveLength = 7;
    motive.variationAmount = 0.9f;
    zarpo::PhraseRule phrase;
    phrase.tensionArc = 4;
    zarpo::ContourRule contour;
    contour.maxLeap = 2;

    g.setScaleRule (scale);
    g.setRhythmRule (rhythm);
    g.setHarmonyRule (harmony);
    g.setMotiveRule (motive);
    g.setPhraseRule (phrase);
    g.setContourRule (contour);

    const auto& s = g.states[1];
    EXPECT_EQ (s.scaleRule.scaleName, "Lydian");
    // Empty weights are copied as they are. This differs from loading a tree, where an empty list
    // keeps the old one.
    EXPECT_TRUE (s.scaleRule.degreeWeights.empty());
    EXPECT_EQ (s.rhythmRule.durations, std::vector<double> { 0.75 });
    EXPECT_EQ (s.harmonyRule.progressionStep, 5);
    EXPECT_EQ (s.motiveRule.motiveLength, 7);
    EXPECT_EQ (s.phraseRule.tensionArc, 4);
    EXPECT_EQ (s.contourRule.maxLeap, 2);
    EXPECT_EQ (g.states[0].scaleRule.scaleName, "Major");
    EXPECT_EQ (g.states[0].rhythmRule.durations.size(), 4u);
    // The rule now says 7 and the parameter still 4: the setters write only the rule.
    EXPECT_FLOAT_EQ (g.findParam ("motiveLength")->value, 4.0f);     // parameters untouched
    EXPECT_FLOAT_EQ (g.findParam ("variationAmount")->value, 0.3f);
    EXPECT_EQ (g.beat, beatBefore);                                   // playing state untouched
}

TEST (Generator, StateOperationsRefuseOutOfRangeAndFullCases)
{
    Generator g;
    // With one state, index 1 does not exist yet. Both functions return the index of the new
    // state, or -1 when they refuse.
    EXPECT_EQ (g.duplicateState (1), -1);
    EXPECT_EQ (g.addState(), 1);
    EXPECT_EQ (g.addState(), 2);
    EXPECT_EQ (g.duplicateState (3), -1);
    EXPECT_EQ (g.duplicateState (-1), -1);
    g.states[2].rhythmRule.durations = { 9.0 };
    EXPECT_EQ (g.duplicateState (2), 3);
    EXPECT_EQ (g.states[3].rhythmRule.durations, std::vector<double> { 9.0 });   // unsaved fields copied too
    // Fills all 16 places, so that the next two calls are refused for lack of room and not for a
    // bad index.
    while (g.numStates < 16)
        g.addState();
    EXPECT_EQ (g.addState(), -1);
    EXPECT_EQ (g.duplicateState (0), -1);

    Generator single;
    // The last remaining state cannot be deleted.
    single.deleteState (0);
    EXPECT_EQ (single.numStates, 1);
    single.setActiveState (1);
    EXPECT_EQ (single.activeState, 0);
}

TEST (Generator, DeletingStatesMovesTheActiveStateAsItShould)
{
    struct Case { const char* name; int active, deleted, expectedActive; bool restarts; };
    // Notes end and the beat rewinds only where another state slides into the active slot. When
    // the active index just moves down, playing goes on.
    const Case cases[] = {
        { "last and active",        2, 2, 1, false },
        { "first and active",       0, 0, 0, true },
        { "before the active",      2, 0, 1, false },
        { "after the active",       0, 1, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Recording r;
        r.generator.addState();
        r.generator.addState();
        for (int i = 0; i < 3; ++i)
        {
            // The root note labels each state, so the states can be told apart after they have
            // moved.
            r.generator.states[(size_t) i].scaleRule.rootNote = 60 + i;
            // Notes of eight beats are still sounding when the state is deleted at beat 1.5.
            r.generator.states[(size_t) i].rhythmRule.durations = { 8.0 };
            r.generator.states[(size_t) i].rhythmRule.durationWeights = { 1.0f };
        }
        r.generator.setParamValue ("density", 1.0f);
        r.generator.setActiveState (c.active);
        r.run (1.5, 0.25);
        const auto sounding = r.generator.activeNotes.size();
        ASSERT_GT (sounding, 0u);
        const auto offsBefore = r.noteOffs();

        r.generator.deleteState (c.deleted);
        EXPECT_EQ (r.generator.numStates, 2);
        EXPECT_EQ (r.generator.activeState, c.expectedActive);
        EXPECT_EQ (r.noteOffs() - offsBefore, c.restarts ? int (sounding) : 0);
        EXPECT_EQ (r.generator.beat == 0.0, c.restarts);
        // States behind the deleted one move down a place, so a slot at or after the deletion now
        // holds the state that was one higher. With state 0 deleted and slot 1 active, that slot
        // holds the old state 2 and its root is 62.
        const int expectedRoot = 60 + (c.deleted <= c.expectedActive ? c.expectedActive + 1 : c.expectedActive);
        EXPECT_EQ (r.generator.states[(size_t) c.expectedActive].scaleRule.rootNote, expectedRoot);
    }
}

//==============================================================================
TEST (Generator, SameSeedAndStatesGiveTheSameNoteStream)
{
    struct Case { const char* name; std::function<void (Generator&)> setUp; };
    // Every rhythm source is covered, and the second case turns on many of the random choices
    // together, since any draw that does not come from the seeded engine would break the match.
    const std::vector<Case> cases = {
        { "defaults", [] (Generator&) {} },
        { "sixteenths with harmony and tension", [] (Generator& g)
          {
              auto& s = g.states[0];
              s.rhythmRule.patternName = "Sixteenths";
              s.harmonyRule.useChordProgression = true;
              s.harmonyRule.chordChangeProb = 0.8f;
              s.harmonyRule.chordToneBias = 0.5f;
              s.phraseRule.tensionArc = 3;
              s.contourRule.shape = 6;
              s.dynamicsRule.slideMax = 0.5f;
              g.setParamValue ("humanize", 0.5f);
          } },
        { "L-system", [] (Generator& g) { g.states[0].rhythmRule.source = 1; } },
        { "density curve", [] (Generator& g) { g.states[0].rhythmRule.source = 2; } },
        { "nested Euclidean with transposing motives", [] (Generator& g)
          {
              g.states[0].rhythmRule.source = 3;
              g.states[0].motiveRule.developmentMode = zarpo::MotiveRule::Transpose;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Recording a, b;
        for (auto* r : { &a, &b })
        {
            c.setUp (r->generator);
            // The seed is set before reset, so that anything drawn during the restart comes from
            // it as well.
            r->generator.setRandomSeed (1234);
            r->generator.reset();
            r->run (32.0);
        }
        // Guards against two empty or nearly empty streams passing as equal.
        ASSERT_GT (a.noteOns(), 8);
        ASSERT_EQ (a.events.size(), b.events.size());
        for (size_t i = 0; i < a.events.size(); ++i)
            ASSERT_EQ (describe (a.events[i]), describe (b.events[i])) << "event " << i;

        Recording other;
        c.setUp (other.generator);
        other.generator.setRandomSeed (99);
        other.generator.reset();
        other.run (32.0);
        // Another seed has to change the stream somewhere, otherwise the comparison above would
        // also pass for a generator that ignores its seed. A different event count is already
        // enough; if not, the events are compared until the first difference.
        bool differs = other.events.size() != a.events.size();
        for (size_t i = 0; ! differs && i < a.events.size(); ++i)
            differs = describe (a.events[i]) != describe (other.events[i]);
        EXPECT_TRUE (differs);
    }
}

TEST (Generator, FrozenNodeRepeatsEveryLoopFromItsSnapshot)
{
    Recording r;
    auto& g = r.generator;
    auto& s = g.states[0];
    s.rhythmRule.patternName = "Straight Eighths";
    s.phraseRule.phraseLength = 1.0e9;              // no phrase end inside the test
    s.motiveRule.phaseSteps = 3;                    // motives renew inside each loop
    g.setParamValue ("registerStability", 0.0f);    // the register history is not restored
    g.setRandomSeed (77);
    g.reset();

    // The search is limited to 64 steps, or 16 beats, so a motive that never advances fails the
    // next check instead of hanging. Freezing in the middle of a motive also tests that the
    // position inside it is restored.
    for (int i = 0; i < 64 && g.motivePosition == 0; ++i)     // freeze in the middle of a motive
        g.process (0.25);
    ASSERT_NE (g.motivePosition, 0);
    g.setFrozen (true);

    std::vector<std::vector<std::string>> loops (5);
    // Starting at -1 drops the rest of the loop in which the node was frozen, since only whole
    // loops can be compared.
    int loop = -1;                                  // the first loop ends at the first wrap
    g.onLoopComplete = [&loop] { ++loop; };
    g.onNoteEvent = [&] (const NoteEvent& e)
    {
        // The beat is folded into the loop, because beats 5 and 9 are the same place in a loop of
        // four.
        if (e.noteOn && loop >= 0 && loop < 5)
            loops[(size_t) loop].push_back (describe (NoteEvent { e.note, true, std::fmod (e.beat, 4.0), 0 }));
    };
    // 24 beats cross six loop ends wherever the count begins, so loops 0 to 4 are complete and the
    // unfinished sixth is not stored.
    for (int i = 0; i < 6 * 16; ++i)
        g.process (0.25);

    ASSERT_GT (loops[0].size(), 3u);
    for (size_t i = 1; i < loops.size(); ++i)
        EXPECT_EQ (loops[i], loops[0]) << "loop " << i;

    // Unfrozen, the loops drift apart again.
    g.setFrozen (false);
    // Recording starts again in the middle of a loop, so entry 0 is only a part. Twelve beats
    // cross three loop ends, which makes entries 1 and 2 complete.
    loop = 0;
    for (auto& l : loops)
        l.clear();
    for (int i = 0; i < 3 * 16; ++i)
        g.process (0.25);
    EXPECT_NE (loops[1], loops[2]);
}

TEST (Generator, DamagedSavedTreesNeverCrashOrStallProcess)
{
    constexpr int big = std::numeric_limits<int>::max();
    // The smallest int has no positive counterpart: negating it, or subtracting from it,
    // overflows.
    constexpr int small = std::numeric_limits<int>::min();
    struct Case { const char* name; std::vector<juce::ValueTree> rules; };
    // The values are taken from both ends of their types, beside zeros, unknown names and indices
    // far past a table. Each case damages one area, so that the trace names the rule at fault.
    const std::vector<Case> cases = {
        { "negative density steps", { rule ("RhythmRule", { { "source", 2 }, { "densitySteps", -40 } }) } },
        { "huge density steps", { rule ("RhythmRule", { { "source", 2 }, { "densitySteps", big } }) } },
        { "negative nested steps", { rule ("RhythmRule", { { "source", 3 }, { "outerSteps", -8 }, { "innerSteps", -4 }, { "outerHits", -3 } }) } },
        { "huge nested steps and hits", { rule ("RhythmRule", { { "source", 3 }, { "outerSteps", big }, { "innerSteps", big }, { "outerHits", 64 }, { "innerHits", 64 } }) } },
        { "huge L-system iterations", { rule ("RhythmRule", { { "source", 1 }, { "lSystemIterations", big }, { "lSystemPreset", "nope" } }) } },
        { "negative L-system iterations", { rule ("RhythmRule", { { "source", 1 }, { "lSystemIterations", small } }) } },
        { "unknown source and names", { rule ("RhythmRule", { { "source", 77 }, { "patternName", "?" } }),
                                        rule ("ScaleRule", { { "scaleName", "?" } }) } },
        { "extreme register", { rule ("ScaleRule", { { "baseOctave", big }, { "octaveRange", big }, { "rootNote", small } }) } },
        { "negative octave range", { rule ("ScaleRule", { { "octaveRange", -9 }, { "baseOctave", small } }) } },
        { "empty and odd weights", { rule ("ScaleRule", { { "degreeWeights", "0,0,0,0,0,0,0" } }) } },
        { "contour without phrase", { rule ("ContourRule", { { "shape", 3 }, { "phraseLength", 0 }, { "maxLeap", small } }) } },
        { "contour negative phrase", { rule ("ContourRule", { { "shape", 6 }, { "phraseLength", -5 }, { "strength", 1.0e30 } }) } },
        { "phrase without length", { rule ("PhraseRule", { { "phraseLength", 0.0 }, { "phraseEndBehavior", 1 }, { "restBetweenPhrases", 0.001 } }) } },
        { "negative phrase and endless rest", { rule ("PhraseRule", { { "phraseLength", -4.0 }, { "phraseEndBehavior", 1 }, { "restBetweenPhrases", 1.0e300 } }) } },
        { "motive phases", { rule ("MotiveRule", { { "phaseSteps", small }, { "developmentMode", 99 } }) } },
        { "huge motive phases", { rule ("MotiveRule", { { "phaseSteps", big }, { "developmentMode", 1 }, { "developmentProbability", 1.0 } }) } },
        { "template beyond the library", { rule ("HarmonyRule", { { "useChordProgression", true }, { "progressionMode", 1 }, { "templateIndex", big }, { "currentChordDegree", small }, { "chordToneBias", 1.0 } }) } },
        { "chord degree out of range", { rule ("HarmonyRule", { { "useChordProgression", true }, { "currentChordDegree", big }, { "chordChangeProb", 1.0 }, { "chordToneBias", 1.0 } }) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Recording r;
        auto tree = stateTree (1, 0, { indexed (0, c.rules) });
        // Each case also gets a negative loop length, on top of its own damage.
        tree.setProperty ("loopLength", -1.0, nullptr);
        r.generator.setState (tree);
        r.generator.reset();
        // 64 beats in steps of 0.016 are 4000 calls. A loop inside process that does not end for
        // one of these values would show as a test that never finishes.
        r.run (64.0);
        for (const auto& e : r.events)
        {
            ASSERT_GE (e.note.pitch, 0);
            ASSERT_LE (e.note.pitch, 127);
            // Written as two conditions that must hold, so that a NaN velocity fails as well.
            ASSERT_TRUE (e.note.velocity >= 0.0f && e.note.velocity <= 1.0f);
        }
    }
}

TEST (Generator, ProcessAllocatesNothingForAnyRhythmSource)
{
    struct Case { const char* name; std::function<void (Generator&)> setUp; };
    const std::vector<Case> cases = {
        { "library sixteenths, frozen", [] (Generator& g)
          {
              g.states[0].rhythmRule.patternName = "Sixteenths";
              g.setFrozen (true);
          } },
        { "L-system", [] (Generator& g) { g.states[0].rhythmRule.source = 1; } },
        { "density curve at its bound", [] (Generator& g)
          {
              // 64 is the largest step count that loading lets through, so this is the longest
              // cycle a saved tree can ask for.
              g.states[0].rhythmRule.source = 2;
              g.states[0].rhythmRule.densitySteps = 64;
              g.states[0].rhythmRule.densityCurveShape = 0.0f;
          } },
        { "nested Euclidean at its bound", [] (Generator& g)
          {
              auto& r = g.states[0].rhythmRule;
              r.source = 3;
              r.outerHits = r.outerSteps = r.innerHits = r.innerSteps = 64;
              g.setParamValue ("duration", 0.125f);
          } },
        { "conductor and progression", [] (Generator& g)
          {
              // The generator keeps only a pointer, so the conductor has to live longer than this
              // function; static gives it that life.
              static zarpo::ConductorState conductor;
              conductor.enabled = true;
              g.conductor = &conductor;
              g.followConductor = true;
              g.states[0].harmonyRule.useChordProgression = true;
              g.states[0].phraseRule.phraseEndBehavior = 1;
              g.states[0].phraseRule.restBetweenPhrases = 1.0;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A plain counter is used here, because a Recording would allocate whenever its vector
        // grows.
        int received = 0;
        Generator g;
        c.setUp (g);
        g.onNoteEvent = [&received] (const NoteEvent&) { ++received; };
        // 50 steps, or 0.8 beats, run before the count begins, which leaves out whatever is set up
        // on the first calls.
        for (int i = 0; i < 50; ++i)
            g.process (clockStepBeats);

        // Counting begins here, so the lines between this and the check must not allocate either.
        zarpo::testing::ScopedAllocationCount allocations;
        for (int i = 0; i < 4000; ++i)
            g.process (clockStepBeats);
        EXPECT_EQ (allocations.get().total(), 0);
        // Shows that notes were really played; a silent generator would pass the allocation check
        // without proving anything.
        EXPECT_GT (received, 10);
    }
}

//==============================================================================
TEST (Generator, OnsetsAreCrossedOnceAndLoopsSignalAtWraps)
{
    Recording r;
    r.generator.setParamValue ("density", 1.0f);
    // A step covers the beats from its start up to but not including its end, so an onset on the
    // border belongs to the next step and is played once.
    r.generator.process (0.25);                 // onset 0 of straight quarters
    EXPECT_EQ (r.noteOns(), 1);
    r.generator.process (0.75);                 // to 1.0: the onset at 1 waits for the next step
    EXPECT_EQ (r.noteOns(), 1);
    r.generator.process (0.01);
    EXPECT_EQ (r.noteOns(), 2);
    EXPECT_EQ (r.loops, 0);

    // 0.25 + 0.75 + 0.01 + 2.89 = 3.9, just short of the loop end at 4, so only the next step may
    // signal.
    r.generator.process (2.89);                 // 3.9
    r.generator.process (0.2);                  // 4.1 crosses the loop end
    EXPECT_EQ (r.loops, 1);

    Recording never;
    // Without a length there is no loop end to cross, so no signal comes however long it runs.
    never.generator.loopLength = 0.0;
    never.run (20.0, 0.5);
    EXPECT_EQ (never.loops, 0);
}

TEST (Generator, NotesWithoutCallbackStayUntilOneIsSet)
{
    Generator g;
    g.setParamValue ("density", 1.0f);
    // Ten beats are much longer than the notes, so most of them are overdue by the end.
    for (int i = 0; i < 40; ++i)
        g.process (0.25);
    const auto kept = g.activeNotes.size();
    EXPECT_GT (kept, 5u);
    // The activity counter counts started notes. That it equals the list size shows that none was
    // removed while there was nobody to receive its end.
    EXPECT_EQ (g.getActivityCounter(), int (kept));

    int offs = 0;
    g.onNoteEvent = [&offs] (const NoteEvent& e) { offs += e.noteOn ? 0 : 1; };
    // Even a tiny step is enough, since overdue notes are ended at the next call and not at a beat
    // of their own.
    g.process (0.001);
    EXPECT_GT (offs, 0);
}

TEST (Generator, NoteWithoutDurationEndsInTheNextStep)
{
    Recording r;
    // With no durations to choose from, a note gets length 0.
    r.generator.states[0].rhythmRule.durations.clear();
    r.generator.setParamValue ("density", 1.0f);
    r.generator.process (0.1);
    ASSERT_EQ (r.noteOns(), 1);
    EXPECT_EQ (r.events[0].note.duration, 0.0);
    // The note is already over but is not ended in the step that started it, so a receiver gets
    // its start and its end from separate calls.
    EXPECT_EQ (r.noteOffs(), 0);
    r.generator.process (0.1);
    EXPECT_EQ (r.noteOffs(), 1);
}

TEST (Generator, MotivesFollowTheTruncatedLengthAndAccentTheirFirstNote)
{
    Generator g;
    // 4.9 has to give 4 notes: the parameter is cut off, not rounded.
    g.setParamValue ("motiveLength", 4.9f);
    for (int round = 0; round < 20; ++round)
    {
        g.generateMotive();
        ASSERT_EQ (g.motive.size(), 4u);
        EXPECT_FLOAT_EQ (g.motive[0].velocityScale, 1.1f);
        // Only the first note has a fixed accent. The others are drawn from 0.85 up to but not
        // including 1.05, so they stay weaker, and twenty rounds sample that range.
        for (size_t i = 1; i < g.motive.size(); ++i)
        {
            EXPECT_GE (g.motive[i].velocityScale, 0.85f);
            EXPECT_LT (g.motive[i].velocityScale, 1.05f);
        }
    }
}

TEST (Generator, TransposeDevelopmentAlternatesDirectionByCycle)
{
    for (int cycles : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE (cycles);
        for (int round = 0; round < 10; ++round)
        {
            Generator g;
            g.setRandomSeed (std::uint64_t (round + 1));
            // The cycle count is set by hand, since its parity decides the direction: odd goes up,
            // even goes down.
            g.motiveCycles = cycles;
            const auto before = g.motive;
            g.developMotiveInPlace (zarpo::MotiveRule::Transpose);
            const int shift = g.sequenceOffset;
            EXPECT_GE (std::abs (shift), 1);
            EXPECT_LE (std::abs (shift), 3);
            EXPECT_EQ (shift > 0, cycles % 2 == 1);
            // A new generator already holds a motive, and the shift of one to three degrees is
            // written into its notes as well as kept in sequenceOffset.
            EXPECT_EQ (g.motive[0].degreeOffset, before[0].degreeOffset + shift);
            // The motive as it was before the change has to stay available.
            EXPECT_EQ (g.previousMotive[0].degreeOffset, before[0].degreeOffset);
        }
    }
}

TEST (Generator, TemplateProgressionMovesToItsSecondChordAtTheFirstBar)
{
    Generator g;
    auto& h = g.states[0].harmonyRule;
    h.useChordProgression = true;
    h.progressionMode = 1;
    h.templateIndex = 0;        // I-IV-V-I
    // Stops just before the bar line at 4, where the first chord must still hold; the step of 0.2
    // then crosses it.
    g.process (3.9);
    EXPECT_EQ (h.currentChordDegree, 1);
    g.process (0.2);
    EXPECT_EQ (h.currentChordDegree, 4);
    // The two notes after a chord change are marked for voice leading. The conductor test finds
    // the same count when the degree comes from outside.
    EXPECT_EQ (g.voiceLeadNotes, 2);
}

TEST (Generator, RestEndingSilencesThePhraseGapWhileChordsMoveOn)
{
    Recording r;
    auto& s = r.generator.states[0];
    s.phraseRule.phraseLength = 4.0;
    s.phraseRule.phraseEndBehavior = 1;
    s.phraseRule.restBetweenPhrases = 2.0;
    s.harmonyRule.useChordProgression = true;
    s.harmonyRule.progressionMode = 1;
    s.harmonyRule.templateIndex = 0;
    r.generator.setParamValue ("density", 1.0f);

    // Steps of 0.25 are exact in binary, so the beat lands on 4.0 itself and the end of the phrase
    // falls into this run.
    r.run (4.0, 0.25);
    EXPECT_TRUE (r.generator.resting);
    EXPECT_EQ (s.harmonyRule.currentChordDegree, 4);    // the bar at 4 still moved the chord
    const int before = r.noteOns();
    // The rest lasts from 4 to 6. This run ends at 5.75, still inside it, and the next one goes on
    // to 6.25 and must bring notes again.
    r.run (1.75, 0.25);
    EXPECT_EQ (r.noteOns(), before);
    r.run (0.5, 0.25);
    EXPECT_FALSE (r.generator.resting);
    EXPECT_GT (r.noteOns(), before);
}

TEST (Generator, ConductorDegreeAndDensityAreFollowedOnlyWhileEnabled)
{
    zarpo::ConductorState conductor;
    // Out of range on purpose: degrees end at 7, so the generator has to limit the value it is
    // given.
    conductor.chordDegree = 12;
    Generator g;
    g.conductor = &conductor;
    g.states[0].harmonyRule.currentChordDegree = 3;
    g.followConductor = true;
    // Following is on, but the conductor itself is not enabled, so the state's own degree counts.
    EXPECT_EQ (g.effectiveChordDegree(), 3);
    conductor.enabled = true;
    EXPECT_EQ (g.effectiveChordDegree(), 7);

    Recording r;
    r.generator.conductor = &conductor;
    r.generator.followConductor = true;
    // A factor of 0 silences all notes, yet the chord degree is still taken over, as the last two
    // checks show.
    conductor.densityFactor = 0.0f;
    r.run (2.0, 0.25);
    EXPECT_EQ (r.noteOns(), 0);
    EXPECT_EQ (r.generator.lastConductorDegree, 7);
    EXPECT_EQ (r.generator.voiceLeadNotes, 2);
}

TEST (Generator, ResetEndsNotesAtBeatZeroAndRestarts)
{
    Recording r;
    r.generator.setParamValue ("density", 1.0f);
    r.run (2.5, 0.25);
    const auto sounding = r.generator.activeNotes.size();
    ASSERT_GT (sounding, 0u);
    const auto before = r.events.size();
    r.generator.reset();
    ASSERT_EQ (r.events.size(), before + sounding);
    for (size_t i = before; i < r.events.size(); ++i)
    {
        EXPECT_FALSE (r.events[i].noteOn);
        // The ends carry beat 0 and not 2.5, unlike a switch of states, which stamps them with the
        // beat it happens at.
        EXPECT_EQ (r.events[i].beat, 0.0);
    }
    EXPECT_EQ (r.generator.beat, 0.0);
    EXPECT_EQ (r.generator.getActivityCounter(), 0);
}

TEST (Generator, VisualPhaseFollowsTheNamedLibraryPattern)
{
    Generator g;
    // The default pattern is four beats long, so beat 5 lies one beat into its second pass, and 1
    // / 4 = 0.25.
    g.process (5.0);
    EXPECT_NEAR (g.getVisualState().phase, 0.25, 1e-12);
    g.states[0].rhythmRule.source = 3;      // the phase still follows the library pattern
    EXPECT_NEAR (g.getVisualState().phase, 0.25, 1e-12);
}

//==============================================================================
TEST (Generator, LearningFromAPatternTakesItsStyle)
{
    const auto makePattern = [] (int notesPerBeat, int lowest, int highest)
    {
        zarpo::Pattern p;
        for (int i = 0; i < 16 * notesPerBeat; ++i)
        {
            Note n;
            n.start = double (i) / notesPerBeat;
            n.duration = 1.0 / notesPerBeat;
            // Steps of 5 through a range of 8 pitches reach each one before repeating: offsets 0,
            // 5, 2, 7, 4, 1, 6, 3. With 60 and 67 as the ends, the whole range is used.
            n.pitch = lowest + (i * 5) % (highest - lowest + 1);
            n.velocity = i % 4 == 0 ? 1.0f : 0.6f;
            p.states[0].notes.push_back (n);
        }
        p.states[0].length = 16.0;
        return p;
    };

    {
        Generator g;
        // A pattern without notes has no style to take, so the whole saved tree has to stay the
        // same.
        const auto before = g.getState();
        zarpo::Pattern empty;
        g.learnFromPattern (empty);
        EXPECT_TRUE (g.getState().isEquivalentTo (before));
    }

    struct Case { const char* name; int perBeat; const char* patternName; };
    const Case cases[] = { { "one per beat", 1, "Straight Quarters" }, { "two per beat", 2, "Straight Eighths" }, { "four per beat", 4, "Sixteenths" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Generator g;
        const auto pattern = makePattern (c.perBeat, 60, 67);
        // The same analysis is run here separately, so the checks are about which value goes into
        // which rule and not about how good the analysis is.
        const auto profile = zarpo::MusicalAnalyzer::analyze (pattern.states[0].notes);
        g.learnFromPattern (pattern);
        const auto& s = g.states[0];
        EXPECT_EQ (s.rhythmRule.patternName, c.patternName);
        EXPECT_EQ (s.scaleRule.octaveRange, 1);
        // The detected root is a pitch class counted from C, and adding 60 places it in the middle
        // octave.
        EXPECT_EQ (s.scaleRule.rootNote, 60 + profile.detectedRoot);
        EXPECT_EQ (s.scaleRule.scaleName, profile.detectedScale);
        EXPECT_EQ (s.scaleRule.degreeWeights, profile.degreeWeights);
        EXPECT_FLOAT_EQ (s.dynamicsRule.velocityRange, profile.velocityMax - profile.velocityMin);
        EXPECT_EQ (s.motiveRule.motiveLength, profile.motiveLength);
        EXPECT_EQ (s.rhythmRule.source, 0);
        // Learning writes the rule and leaves the parameter alone, as the rule setters do.
        EXPECT_FLOAT_EQ (g.findParam ("motiveLength")->value, 4.0f);
    }
}

TEST (Generator, LearningFromARhythmKeepsScaleContourAndMotive)
{
    zarpo::Rhythm rhythm;
    // Each lane alone has a hit every half beat. Only both lanes together give the quarter-beat
    // spacing that reads as sixteenths, so the lanes have to be merged before the analysis.
    for (int i = 0; i < 16; ++i)
        rhythm.setHit (i % 2, i * 0.25, 0.7f);
    Generator g;
    g.states[0].contourRule.shape = 4;
    g.states[0].scaleRule.scaleName = "Dorian";
    g.learnFromRhythm (rhythm);
    EXPECT_EQ (g.states[0].rhythmRule.patternName, "Sixteenths");
    // A rhythm says nothing about pitch, so the rules for contour and scale must keep what was
    // set.
    EXPECT_EQ (g.states[0].contourRule.shape, 4);
    EXPECT_EQ (g.states[0].scaleRule.scaleName, "Dorian");
}

TEST (Generator, CaptureReplaysFromTheSeedAndWrapsLateNotes)
{
    Recording r;
    r.generator.setRandomSeed (5);
    r.generator.setParamValue ("density", 1.0f);
    // Brings the generator into the middle of playing, so that a capture which failed to put back
    // the beat would be noticed.
    r.run (1.3, 0.1);
    const double beatBefore = r.generator.beat;
    const auto onsBefore = r.noteOns();

    // The capture draws its fresh motive before it restarts the generator, so equal captures need
    // an equal generator state: the seed is set again before each.
    r.generator.setRandomSeed (5);
    const auto first = r.generator.captureAsPattern (4.0);
    EXPECT_EQ (r.generator.beat, beatBefore);
    EXPECT_EQ (first.name, "Generator (frozen)");
    EXPECT_EQ (first.states[0].length, 4.0);
    EXPECT_EQ (r.noteOns(), onsBefore);          // the capture goes to its own collector
    ASSERT_FALSE (first.states[0].notes.empty());
    for (const auto& n : first.states[0].notes)
    {
        EXPECT_GE (n.start, 0.0);
        EXPECT_LT (n.start, 4.0);
    }

    r.generator.setRandomSeed (5);
    const auto second = r.generator.captureAsPattern (4.0);
    ASSERT_EQ (first.states[0].notes.size(), second.states[0].notes.size());
    // Only the pitches are compared, since they already depend on each draw made along the way.
    for (size_t i = 0; i < first.states[0].notes.size(); ++i)
        EXPECT_EQ (first.states[0].notes[i].pitch, second.states[0].notes[i].pitch);

    // The last step ends a little above 1.0 and crosses the onset at 1: that note wraps to near 0.
    const auto wrapped = r.generator.captureAsPattern (1.0);
    // Two notes come from a single beat: the onset at 1, which wraps round and sorts first, and
    // the onset at 0, which is recorded at the end of the first step, 0.01.
    ASSERT_EQ (wrapped.states[0].notes.size(), 2u);
    EXPECT_LT (wrapped.states[0].notes[0].start, 1e-9);
    EXPECT_NEAR (wrapped.states[0].notes[1].start, 0.01, 1e-9);

    // A capture of endless or undefined length could not be stepped to its end, so it returns no
    // notes.
    EXPECT_TRUE (r.generator.captureAsPattern (std::numeric_limits<double>::infinity()).states[0].notes.empty());
    EXPECT_TRUE (r.generator.captureAsPattern (std::nan ("")).states[0].notes.empty());
}

TEST (Generator, PatternVariationsAreSeededAndLimitedByFreeStates)
{
    const auto target = [] (int states)
    {
        auto p = std::make_unique<zarpo::Pattern>();
        // A new pattern has one state already, so asking for 1 adds nothing.
        while (p->getNumStates() < states)
            p->addState();
        return p;
    };

    struct Case { const char* name; int targetStates, count, added; };
    // A pattern holds at most 16 states: with 14 in use only two of the five variations fit.
    const Case cases[] = { { "room for two", 14, 5, 2 }, { "full", 16, 5, 0 }, { "three", 1, 3, 3 }, { "none asked", 1, 0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Generator g;
        g.setRandomSeed (1000);
        auto p = target (c.targetStates);
        g.generateVariationsToPattern (*p, c.count, 4.0);
        EXPECT_EQ (p->getNumStates(), c.targetStates + c.added);
        // The seed moves on once for each state really added, not for each one asked for, so a
        // call on a full pattern leaves it unchanged.
        EXPECT_EQ (g.getRandomSeed(), 1000u + std::uint64_t (c.added) * zarpo::generatorstyle::seedStep);
    }

    Generator a, b;
    for (auto* g : { &a, &b })
        g->setRandomSeed (31);
    auto pa = target (1), pb = target (1);
    a.generateVariationsToPattern (*pa, 3, 8.0);
    b.generateVariationsToPattern (*pb, 3, 8.0);
    ASSERT_EQ (pa->getNumStates(), 4);
    // State 0 is the pattern's own, so the variations begin at 1.
    for (int s = 1; s < 4; ++s)
    {
        const auto& na = pa->states[(size_t) s].notes;
        const auto& nb = pb->states[(size_t) s].notes;
        ASSERT_EQ (na.size(), nb.size());
        EXPECT_FALSE (na.empty());
        for (size_t i = 0; i < na.size(); ++i)
            EXPECT_EQ (na[i].pitch, nb[i].pitch);
    }
}

TEST (Generator, RhythmVariationsUseTheirOwnSeedsAndRisingIntensity)
{
    zarpo::Rhythm rhythm;
    for (int i = 0; i < 8; ++i)
        rhythm.setHit (i % 3, i * 0.5, 0.8f);

    Generator g;
    g.setRandomSeed (42);
    // A copy of the engine's state, taken before the call. Comparing it later shows that not a
    // single number was drawn from it.
    const auto rngBefore = g.getRandomEngine();
    g.generateVariationsToRhythm (rhythm, 4, 4.0);
    ASSERT_EQ (rhythm.getNumStates(), 5);
    EXPECT_EQ (g.getRandomSeed(), 42u);
    EXPECT_TRUE (g.getRandomEngine() == rngBefore);        // the node's generator is not used

    // The lanes are flattened into one list of notes, because the variation function takes notes
    // and not lanes. Its result then gives the expected number of hits.
    std::vector<Note> base;
    for (const auto& lane : rhythm.states[0].lanes)
        for (const auto& hit : lane.hits)
        {
            Note n;
            n.start = hit.start;
            n.duration = 0.25;
            n.pitch = lane.midiNote;
            n.velocity = hit.velocity;
            base.push_back (n);
        }

    // The intensity starts at 0.3 and rises by 0.125 for each variation, as four were asked for.
    const float intensities[] = { 0.3f, 0.425f, 0.55f, 0.675f };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        // Each variation has a seed of its own, one seedStep further than the last and starting
        // one step past the node's seed, which itself stays 42.
        const auto expected = zarpo::generatorstyle::makeRhythmVariation (base, 42 + std::uint64_t (i + 1) * zarpo::generatorstyle::seedStep,
                                                                          intensities[i], 4.0);
        size_t hits = 0;
        for (const auto& lane : rhythm.states[(size_t) i + 1].lanes)
            hits += lane.hits.size();
        EXPECT_EQ (hits, expected.size());
    }

    zarpo::Rhythm full;
    // All 16 states are in use, so the call must add nothing and leave the existing states in
    // number as they are.
    while (full.getNumStates() < 16)
        full.addState();
    g.generateVariationsToRhythm (full, 3, 4.0);
    EXPECT_EQ (full.getNumStates(), 16);
}

TEST (Generator, SwitchingStatesEndsNotesAtTheCurrentBeatAndRestarts)
{
    Recording r;
    r.generator.addState();
    // Long notes, so that some are still sounding at beat 2.5 when the state changes.
    r.generator.states[0].rhythmRule.durations = { 8.0 };
    r.generator.states[0].rhythmRule.durationWeights = { 1.0f };
    r.generator.setParamValue ("density", 1.0f);
    r.run (2.5, 0.25);
    const auto sounding = r.generator.activeNotes.size();
    ASSERT_GT (sounding, 0u);

    const auto before = r.events.size();
    // An index that does not exist and the state already active are both ignored: no note ends and
    // nothing restarts.
    r.generator.setActiveState (5);
    r.generator.setActiveState (0);
    EXPECT_EQ (r.events.size(), before);

    r.generator.setActiveState (1);
    ASSERT_EQ (r.events.size(), before + sounding);
    EXPECT_FALSE (r.events.back().noteOn);
    // The notes end at the beat they had reached, so they have to be ended before the beat goes
    // back to 0.
    EXPECT_DOUBLE_EQ (r.events.back().beat, 2.5);
    EXPECT_EQ (r.generator.beat, 0.0);
    // The pitch history starts empty too, so the new state is not pulled towards the register of
    // the old one.
    EXPECT_EQ (r.generator.historyCount, 0);
    EXPECT_TRUE (r.generator.activeNotes.empty());
}

TEST (Generator, FrozenFromASavedTreeRenewsItsEmptySnapshotAtEachWrap)
{
    Generator saved;
    saved.setRandomSeed (8);
    // Freezing takes a snapshot of the motive, but the saved tree carries only the frozen flag, so
    // the loaded node has nothing to go back to.
    saved.setFrozen (true);

    Recording r;
    r.generator.setState (saved.getState());
    r.generator.setParamValue ("density", 1.0f);
    ASSERT_TRUE (r.generator.isFrozen());
    EXPECT_TRUE (r.generator.frozenMotive.empty());
    r.run (4.0, 0.25);
    // The run above stopped exactly at beat 4, so this step is the one that crosses the loop end
    // and restores the empty snapshot.
    r.generator.process (0.25);                 // the wrap empties the motive ...
    EXPECT_FALSE (r.generator.motive.empty());  // ... and the next note draws a fresh one
    // Two more loops, each beginning from the empty snapshot, have to keep sounding.
    r.run (8.0, 0.25);
    EXPECT_GT (r.noteOns(), 8);
}
