/*
 * Runs the transition code on a small song project and reads the result back from the two places
 * it writes to: the automation sources with their routes in the modulation matrix, and the extra
 * states of the drum rhythm. Each test or table row builds its own Transitions fixture, so curves
 * and states counted at the end come from that run alone. Curves are compared by beat, value and
 * target, fills by the start times of the hits per lane. The seeded generator is part of the
 * input: some tests pick or replay seeds to know a draw beforehand, others accept the range that a
 * draw can give.
 */
#include "composition/TransitionBuilder.h"

#include "composition/ArrangementEngine.h"
#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/SongProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using testing::SongProject;

// A copy of one automation source together with the routes that leave it, so a test can check
// shape and target in one place.
struct Curve
{
    juce::String name;
    std::vector<AutomationSource::Breakpoint> points;
    int interpolation = 0;
    std::vector<ModulationRoute> routes;
};

/** A song's parts at each template part's shortest length. */
std::vector<ArrangementTemplatePart> partsOf (int templateIndex)
{
    return ArrangementEngine::getBuiltInTemplates()[(size_t) templateIndex].parts;
}

/** The fixture's melody and drums, plus a pad on the wavetable synth, whose filter the sweeps move. */
struct Transitions
{
    // The order of the elements matters. The curve lists expected below name the melody before the
    // pad, and the filter target test removes the pad by its index 1. The raw pointers stay usable
    // because the project holds the nodes for as long as the fixture lives.
    Transitions()
    {
        auto padNode = std::make_unique<Pattern>();
        padNode->name = "Pad";
        pad = t.add (std::move (padNode));
        padSynth = t.project->loadInternalPluginAsNode ("zelzel");
        inventory.elements.push_back (element (ElementRole::Melody, t.melody, t.melodySynth));
        inventory.elements.push_back (element (ElementRole::Pad, pad, padSynth));
        inventory.elements.push_back (element (ElementRole::Drums, t.drums, nullptr));
    }

    // The instrument doubles as the output node. The drums pass null for both, and the fade tests
    // expect no curve for them.
    static ClassifiedElement element (ElementRole role, CompositionNode* source, PluginNode* instrument)
    {
        ClassifiedElement e;
        e.role = role;
        e.sourceNode = source;
        e.instrument = instrument;
        e.outputNode = instrument;
        return e;
    }

    // Keeps the matrix's own source order and skips sources of other kinds, so an index into this
    // list is also a check on the order in which the transitions were added.
    std::vector<Curve> curves()
    {
        std::vector<Curve> list;
        auto& matrix = t.project->getModulationMatrix();
        for (const auto& source : matrix.getSourcesUnlocked())
            if (auto* a = dynamic_cast<AutomationSource*> (source.get()))
                list.push_back ({ a->name, a->getBreakpointsCopy(), a->interpolation.load(), matrix.getRoutesForSource (a->id) });
        return list;
    }

    const Rhythm::RhythmState& drumState (int index) const { return t.drums->states[(size_t) index]; }

    SongProject t;
    Pattern* pad = nullptr;
    PluginNode* padSynth = nullptr;
    ProjectInventory inventory;
};

// Holds for fades and sweeps alike: two points, interpolation 2 and a single route at full depth.
// With the default tolerance of 0 the values must match exactly; sweeps pass a small one because
// their ends come from float arithmetic on a random offset. A failed size check leaves only this
// helper, and the calling test goes on.
void expectCurve (const Curve& c, const juce::String& name, double startBeat, double endBeat, float from, float to,
                  const juce::String& target, float tolerance = 0.0f)
{
    SCOPED_TRACE (name.toStdString());
    EXPECT_EQ (c.name, name);
    EXPECT_EQ (c.interpolation, 2);
    ASSERT_EQ (c.points.size(), 2u);
    EXPECT_EQ (c.points[0].beat, startBeat);
    EXPECT_EQ (c.points[1].beat, endBeat);
    EXPECT_NEAR (c.points[0].value, from, tolerance);
    EXPECT_NEAR (c.points[1].value, to, tolerance);
    ASSERT_EQ (c.routes.size(), 1u);
    EXPECT_EQ (c.routes[0].targetId, target);
    EXPECT_EQ (c.routes[0].depth, 1.0f);
}

// Keeps the stored order, so comparing with a literal list also checks that the hits are sorted by
// time.
std::vector<double> hitStarts (const DrumLane& lane)
{
    std::vector<double> starts;
    for (const auto& h : lane.hits)
        starts.push_back (h.start);
    return starts;
}

/** A seed whose first draw puts the fill's target energy for 0.9 below (or above) Stutter's side. */
std::uint64_t seedForFillDraw (bool belowStutterEdge)
{
    // Repeats the fill's first draw on a probe generator. The target is 0.82 + 0.16u, between 0.82
    // and 0.98, and falls below the edge of 0.875 when u is under 0.34375. Both sides are common,
    // so the open-ended search ends after a few seeds. It holds only while the fill's choice of
    // shape uses the first draw.
    for (std::uint64_t seed = 1;; ++seed)
    {
        random::Generator probe (seed);
        const float target = 0.9f + 0.16f * random::unitFloat (probe) - 0.08f;
        if ((target < 0.875f) == belowStutterEdge)
            return seed;
    }
}
} // namespace

TEST (TransitionBuilder, ASongOfOneSectionGetsNoTransitions)
{
    Transitions x;
    random::Generator rng (1);
    // The same part fades in when it opens the whole song, as the next test shows. Alone it has no
    // neighbour to lead to, so neither curves nor fill states may appear.
    TransitionBuilder::addTransitions (*x.t.project, x.inventory, { partsOf (0)[0] }, rng);
    EXPECT_TRUE (x.curves().empty());
    EXPECT_EQ (x.t.drums->getNumStates(), 1);
}

TEST (TransitionBuilder, PopFadesItsIntroAndOutroAndFillsIntoEveryChorus)
{
    Transitions x;
    random::Generator rng (2);
    const auto parts = partsOf (0);     // 4, 8, 4, 8, 8, 4, 8, 4, 8, 4 bars
    TransitionBuilder::addTransitions (*x.t.project, x.inventory, parts, rng);

    const auto curves = x.curves();
    ASSERT_EQ (curves.size(), 4u);
    const auto melodyGain = x.t.melodySynth->id.toString() + ":gain";
    const auto padGain = x.padSynth->id.toString() + ":gain";
    // The 60 bars make 240 beats at four beats a bar. The opening 4 bars end at beat 16 and the
    // closing 4 begin at 224. Values are offsets on the gain: -1 at the quiet end, 0 where the
    // part plays at its own level.
    expectCurve (curves[0], "Fade In Melody", 0.0, 16.0, -1.0f, 0.0f, melodyGain);
    expectCurve (curves[1], "Fade In Pad", 0.0, 16.0, -1.0f, 0.0f, padGain);
    expectCurve (curves[2], "Fade Out Melody", 224.0, 240.0, 0.0f, -1.0f, melodyGain);
    expectCurve (curves[3], "Fade Out Pad", 224.0, 240.0, 0.0f, -1.0f, padGain);
    for (const auto& c : curves)
        EXPECT_TRUE (x.t.project->getModulationMatrix().getSource (c.routes[0].sourceId) != nullptr);

    // Three choruses, none after a build-up: three fill states, the active state untouched.
    EXPECT_EQ (x.t.drums->getNumStates(), 4);
    EXPECT_EQ (x.t.drums->getActiveStateIndex(), 0);
    // Fills are written into copies, so the state they start from must still have its plain snare
    // on beats 1 and 3.
    EXPECT_EQ (hitStarts (x.drumState (0).lanes[1]), (std::vector<double> { 1.0, 3.0 }));
}

TEST (TransitionBuilder, EdmSweepsItsBuildupsAndBreakdownAndFillsOnlyFromTheBuildups)
{
    Transitions x;
    random::Generator rng (3);
    const auto parts = partsOf (1);     // 8, 8, 16, 4, 8, 16, 4 bars
    TransitionBuilder::addTransitions (*x.t.project, x.inventory, parts, rng);

    const auto curves = x.curves();
    std::vector<juce::String> names;
    for (const auto& c : curves)
        names.push_back (c.name);
    EXPECT_EQ (names, (std::vector<juce::String> { "Fade In Melody", "Fade In Pad", "Filter Sweep Up", "Filter Sweep Down",
                                                    "Filter Sweep Up", "Fade Out Melody", "Fade Out Pad" }));
    // Stops here if a curve is missing, since the checks below index up to curve 4.
    ASSERT_EQ (curves.size(), 7u);
    const auto filter = x.padSynth->id.toString() + ":filterFreq";
    // The sweep's margin is random, so it is read from the curve and then used to predict the
    // other end: a start of 0.05 must end at 0.95. The section starts in beats are 0, 32, 64, 128,
    // 144, 176 and 240, which gives the sweeps their limits.
    const float o = curves[2].points[0].value;
    EXPECT_GE (o, 0.0f);
    EXPECT_LT (o, 0.08f);
    expectCurve (curves[2], "Filter Sweep Up", 32.0, 64.0, o, 1.0f - o, filter, 1.0e-6f);
    const float o2 = curves[3].points[1].value;
    expectCurve (curves[3], "Filter Sweep Down", 128.0, 144.0, 1.0f - o2, o2, filter, 1.0e-6f);
    expectCurve (curves[4], "Filter Sweep Up", 144.0, 176.0, curves[4].points[0].value, 1.0f - curves[4].points[0].value, filter, 1.0e-6f);

    // Two fills, both aimed at the drop's energy 1.0: a kick roll over the whole 4-beat state.
    ASSERT_EQ (x.t.drums->getNumStates(), 3);
    // A random shift of at most 0.08 leaves the energy at 0.92 or more, above the 0.875 edge to
    // the stutter, so both copies get the same shape whatever is drawn.
    for (int s : { 1, 2 })
    {
        SCOPED_TRACE (s);
        EXPECT_EQ (hitStarts (x.drumState (s).lanes[0]), (std::vector<double> { 2.0, 2.5, 3.0, 3.25 }));
        EXPECT_EQ (hitStarts (x.drumState (s).lanes[1]), (std::vector<double> { 3.5, 3.75 }));
    }
}

TEST (TransitionBuilder, TheFillTakesTheLastBarsOrTheWholeStateWhenShorter)
{
    // The span is the smaller of bars times 4 and the state's length, and the fill starts at
    // length minus span. Two bars in 16 beats start at 8; two bars in 4 beats are cut to 4 and
    // start at 0.
    struct Row { const char* name; double length; int bars; double fillStart; double span; };
    const Row rows[] = {
        { "one bar of sixteen beats", 16.0, 1, 12.0, 4.0 },
        { "two bars of sixteen beats", 16.0, 2, 8.0, 8.0 },
        { "two bars into a four-beat state", 4.0, 2, 0.0, 4.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Transitions x;
        auto& state = x.t.drums->states[0];
        state.length = row.length;
        // Puts a snare on every odd beat up to the end, so hits before the fill show what is kept
        // and hits inside it show what is replaced.
        state.lanes[1].hits.clear();
        for (double b = 1.0; b < row.length; b += 2.0)
            state.lanes[1].hits.push_back ({ b, 0.8f });
        random::Generator rng (4);
        // Energy 0.2 always gives the dropout: a snare at the fill's start and at 15/16 of it.
        TransitionBuilder::addDrumFill (*x.t.project, x.inventory, row.bars, 4, 0.2f, rng);
        ASSERT_EQ (x.t.drums->getNumStates(), 2);
        std::vector<double> expected;
        for (double b = 1.0; b < row.fillStart; b += 2.0)
            expected.push_back (b);
        expected.push_back (row.fillStart);
        // For the first row this is 12 + 0.9375 x 4 = 15.75, the last sixteenth of the bar.
        expected.push_back (row.fillStart + 0.9375 * row.span);
        EXPECT_EQ (hitStarts (x.drumState (1).lanes[1]), expected);
        // The dropout rewrites the snare only; the kicks must equal those of the source state.
        EXPECT_EQ (hitStarts (x.drumState (1).lanes[0]), hitStarts (x.drumState (0).lanes[0]));
    }
}

TEST (TransitionBuilder, TheFillShapeIsTheOneNearestTheShiftedEnergy)
{
    struct Row { const char* name; float energy; std::uint64_t seed; bool kickRoll; };
    const Row rows[] = {
        { "0.9 shifted up: kick roll", 0.9f, seedForFillDraw (false), true },
        { "0.9 shifted down: stutter", 0.9f, seedForFillDraw (true), false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Transitions x;
        random::Generator rng (row.seed);
        TransitionBuilder::addDrumFill (*x.t.project, x.inventory, 1, 4, row.energy, rng);
        const auto& fill = x.drumState (1);
        const auto kicks = hitStarts (fill.lanes[0]);
        const auto snares = hitStarts (fill.lanes[1]);
        if (row.kickRoll)
        {
            EXPECT_EQ (kicks, (std::vector<double> { 2.0, 2.5, 3.0, 3.25 }));
            EXPECT_EQ (snares, (std::vector<double> { 3.5, 3.75 }));
        }
        else
        {
            EXPECT_EQ (kicks, (std::vector<double> { 0.0, 2.0 }));
            EXPECT_EQ (snares, (std::vector<double> { 3.0, 3.25, 3.5, 3.625, 3.75 }));
        }
        // Each velocity is the shape's times 0.92 to 1; the last snare is the shape's 1.0.
        ASSERT_FALSE (fill.lanes[1].hits.empty());
        EXPECT_GE (fill.lanes[1].hits.back().velocity, 0.92f);
        EXPECT_LE (fill.lanes[1].hits.back().velocity, 1.0f);
        // The softest snare of either shape is 0.7, so after the scaling none may fall below
        // 0.644.
        for (const auto& h : fill.lanes[1].hits)
            EXPECT_GE (h.velocity, 0.7f * 0.92f);
    }

    // A shift of up to 0.08 moves 0.2 to between 0.12 and 0.28, and the dropout must stay the
    // nearest shape throughout. Its second snare is at 0.9375 x 4 = 3.75.
    for (std::uint64_t seed = 1; seed <= 40; ++seed)
    {
        Transitions x;
        random::Generator rng (seed);
        TransitionBuilder::addDrumFill (*x.t.project, x.inventory, 1, 4, 0.2f, rng);
        EXPECT_EQ (hitStarts (x.drumState (1).lanes[1]), (std::vector<double> { 0.0, 3.75 })) << seed;
    }
}

TEST (TransitionBuilder, FillStatesStopAtSixteenAndNeedASnareLane)
{
    struct Row { const char* name; int states; int snareNote; int statesAfter; bool unchangedCopy; };
    const Row rows[] = {
        { "no snare lane: an unchanged copy", 1, 40, 2, true },
        { "fifteen states: one fill state", 15, 38, 16, false },
        { "sixteen states: none", 16, 38, 16, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Transitions x;
        // Note 40 in place of 38 hides the snare from the fill code, which finds the lane by its
        // note and not by its position.
        x.t.drums->states[0].lanes[1].midiNote = row.snareNote;
        while (x.t.drums->getNumStates() < row.states)
            x.t.drums->duplicateState (0);
        random::Generator rng (6);
        TransitionBuilder::addDrumFill (*x.t.project, x.inventory, 1, 4, 0.6f, rng);
        // The second call shows whether the limit holds. From 1 state the count goes to 2 and then
        // 3, from 15 it goes to 16 and stays, and from 16 it does not move.
        TransitionBuilder::addDrumFill (*x.t.project, x.inventory, 1, 4, 0.6f, rng);
        EXPECT_EQ (x.t.drums->getNumStates(), std::min (row.statesAfter + (row.unchangedCopy ? 1 : 0), 16));
        EXPECT_EQ (x.t.drums->getActiveStateIndex(), 0);
        if (row.unchangedCopy)
            for (int lane = 0; lane < Rhythm::numLanes; ++lane)
                EXPECT_EQ (hitStarts (x.drumState (1).lanes[(size_t) lane]), hitStarts (x.drumState (0).lanes[(size_t) lane]));
    }
}

TEST (TransitionBuilder, TheFilterTargetIsTheWavetableSynthFirst)
{
    Transitions x;
    EXPECT_EQ (TransitionBuilder::findFilterTarget (x.inventory), x.padSynth);
    // Index 1 is the pad, as the fixture adds it second. Only the melody's synth is left as a
    // candidate.
    x.inventory.elements.erase (x.inventory.elements.begin() + 1);
    EXPECT_EQ (TransitionBuilder::findFilterTarget (x.inventory), nullptr);      // the four-oscillator synth has no "filterFreq"

    // Two generators with one seed are equal until one of them draws, so comparing them afterwards
    // reveals even a single draw.
    random::Generator rng (9), untouched (9);
    TransitionBuilder::addFilterSweep (*x.t.project, x.inventory, 0.0, 4.0, true, rng);
    EXPECT_TRUE (x.curves().empty());
    EXPECT_EQ (rng, untouched);                 // no target, no draw
}
} // namespace zarpo
