/*
 * Builds small node graphs by hand, runs the analyzer over them and compares the inventory it
 * returns. Notes go into a Pattern, the pattern goes into a project that takes ownership of it,
 * and wire() connects it to plugin nodes before analyze() reads the graph. The expected roles,
 * statistics, key and effect chains follow from the numbers in each test, so a changed threshold
 * shows up as a changed role. The patterns sit just on or beside those thresholds. Wiring has to
 * be complete before analyze(), since the inventory describes the graph as it stands at that call.
 */
#include "composition/ProjectAnalyzer.h"

#include "composition/MixerNode.h"
#include "composition/MusicalAnalyzer.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/transformers/TransposeTransformer.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
Note noteAt (double start, int pitch, double duration = 0.5)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

std::unique_ptr<Pattern> patternOf (std::vector<Note> notes, double length = 4.0)
{
    auto p = std::make_unique<Pattern>();
    p->states[0].notes = std::move (notes);
    p->states[0].length = length;
    return p;
}

/** Notes of the F sharp major scale, which key detection would name. */
std::vector<Note> fSharpMajorRun()
{
    std::vector<Note> notes;
    int i = 0;
    // The twelve pitches sum to 853 and start 0.25 beats apart, from 0 to 2.75. In a pattern of 4
    // beats that gives a density of 12 / 4 = 3, which the drum test relies on.
    for (int pitch : { 66, 68, 70, 71, 73, 75, 77, 78, 66, 73, 70, 66 })
        notes.push_back (noteAt (i++ * 0.25, pitch));
    return notes;
}

/** A project on a headless engine whose graph the test wires by hand. */
struct AnalyzedProject
{
    // Members are built in this order and destroyed in reverse, so the home exists before the
    // engine starts and outlives it.
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());

    // The project was built on a reference to the engine, so it must go while the engine is still
    // alive.
    ~AnalyzedProject() { project.reset(); }

    template <typename Node>
    Node* add (std::unique_ptr<Node> node)
    {
        // The project owns the node from here on; the returned pointer only borrows it and is
        // valid as long as the project keeps the node.
        return static_cast<Node*> (project->addNode (std::move (node)));
    }

    PluginNode* plugin (const char* type, bool effect)
    {
        auto node = std::make_unique<PluginNode>();
        node->internalType = type;
        node->isEffect = effect;
        return add (std::move (node));
    }

    static void wire (CompositionNode* from, CompositionNode* to)
    {
        // One connection is recorded at both ends with the same values: as an output of the source
        // and as an input of the destination.
        from->addOutput ({ from->id, to->id, 0, 0 });
        to->addInput ({ from->id, to->id, 0, 0 });
    }

    ProjectInventory analyze() { return ProjectAnalyzer::analyze (*project); }
};
} // namespace

TEST (ProjectAnalyzer, PatternsAreClassifiedByTheirNotes)
{
    struct Case { const char* label; std::vector<Note> notes; double length; ElementRole expected; };
    // Nine notes at 48 and one at 47 give (432 + 47) / 10 = 47.9, just under the bass limit of 48.
    std::vector<Note> justBelow48 (9, noteAt (0.0, 48));
    justBelow48.push_back (noteAt (1.0, 47));
    // Over 4 beats, 13 notes make 3.25 a beat and 12 make exactly 3, so the two lists lie on
    // either side of the limit, which itself does not count as dense.
    std::vector<Note> dense (13, noteAt (0.0, 80)), threePerBeat (12, noteAt (0.0, 80));

    // The pad row has a span of 86 - 74 = 12 and a mean duration of (1 + 3) / 2 = 2. With 1 and
    // 2.9 the mean is 1.95, and the same span stays Melody. The pad row also averages pitch 80, so
    // Pad needs both the wide span and the long notes, and high pitch does not override it.
    const std::vector<Case> cases {
        { "no notes", {}, 4.0, ElementRole::Melody },
        { "mean pitch 47.9", justBelow48, 4.0, ElementRole::Bass },
        { "mean pitch 48", { noteAt (0, 48) }, 4.0, ElementRole::Melody },
        { "span of 11 held long", { noteAt (0, 60, 4.0), noteAt (0, 71, 4.0) }, 4.0, ElementRole::Melody },
        { "span of 12, mean duration 2, high", { noteAt (0, 74, 1.0), noteAt (0, 86, 3.0) }, 4.0, ElementRole::Pad },
        { "span of 12, mean duration under 2", { noteAt (0, 60, 1.0), noteAt (0, 72, 2.9) }, 4.0, ElementRole::Melody },
        { "more than 3 notes a beat, high", dense, 4.0, ElementRole::Lead },
        { "exactly 3 notes a beat", threePerBeat, 4.0, ElementRole::Melody },
        { "dense but at pitch 72", std::vector<Note> (13, noteAt (0.0, 72)), 4.0, ElementRole::Melody },
        { "length 0, high", { noteAt (0, 80) }, 0.0, ElementRole::Lead },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (ProjectAnalyzer::classifyPattern (*patternOf (c.notes, c.length)), c.expected);
    }

    // Only the active state counts.
    auto switched = patternOf ({ noteAt (0, 30) });
    switched->states[1].notes = dense;
    switched->activeState = 1;
    EXPECT_EQ (ProjectAnalyzer::classifyPattern (*switched), ElementRole::Lead);
}

TEST (ProjectAnalyzer, RoleNames)
{
    // The role is a plain int so that 5 and -1, which have no role of their own, can be passed
    // too. The rows also fix the numeric order of the roles.
    struct Case { int role; const char* name; };
    for (auto c : { Case { 0, "Drums" }, Case { 1, "Bass" }, Case { 2, "Pad" }, Case { 3, "Melody" }, Case { 4, "Lead" },
                    Case { 5, "Unknown" }, Case { -1, "Unknown" } })
        EXPECT_EQ (ProjectAnalyzer::getRoleName ((ElementRole) c.role), c.name);
}

TEST (ProjectAnalyzer, DrumInstrumentsMakeDrumsAndKeepTheirNotesOutOfTheKey)
{
    // Without the drum rule these notes would give F sharp.
    ASSERT_EQ (MusicalAnalyzer::analyze (fSharpMajorRun()).detectedRoot, 6);

    for (const char* type : { "Kavrik", "tullox" })
    {
        SCOPED_TRACE (type);
        AnalyzedProject t;
        auto* pattern = t.add (patternOf (fSharpMajorRun()));
        auto* drums = t.plugin (type, false);
        t.wire (pattern, drums);
        EXPECT_TRUE (ProjectAnalyzer::isDrumInstrument (drums));

        const auto inventory = t.analyze();
        ASSERT_EQ (inventory.elements.size(), 1u);
        const auto& e = inventory.elements[0];
        EXPECT_EQ (e.role, ElementRole::Drums);
        EXPECT_EQ (e.instrument, drums);
        EXPECT_EQ (e.outputNode, drums);
        // Statistics are still computed for a pattern that plays drums: the mean pitch is 853 /
        // 12, about 71.08. Only the key detection leaves these notes out.
        EXPECT_NEAR (e.averagePitch, 853.0f / 12.0f, 1.0e-4f);
        EXPECT_FLOAT_EQ (e.noteDensity, 3.0f);
        EXPECT_FLOAT_EQ (e.averageDuration, 0.5f);

        // With no melodic notes left the key falls back to C major, and the confidence of 0 tells
        // a caller that nothing was detected.
        EXPECT_EQ (inventory.rootNote, 0);
        EXPECT_EQ (inventory.scaleName, "Major");
        EXPECT_EQ (inventory.keyConfidence, 0.0f);
    }

    EXPECT_FALSE (ProjectAnalyzer::isDrumInstrument (nullptr));
    PluginNode synth;
    // A longer name that merely begins like a drum instrument's does not match.
    synth.internalType = "kavrik2";
    EXPECT_FALSE (ProjectAnalyzer::isDrumInstrument (&synth));
}

TEST (ProjectAnalyzer, KeyComesFromTheMasterKeyOrFromTheMelodicNotes)
{
    {
        AnalyzedProject t;
        t.add (patternOf (fSharpMajorRun()));
        const auto inventory = t.analyze();
        EXPECT_EQ (inventory.rootNote, 6);
        EXPECT_GT (inventory.keyConfidence, 0.0f);
        // The run stays Melody because its mean pitch is above the bass limit, its notes are short
        // and its density is exactly 3, not more.
        EXPECT_EQ (inventory.elements[0].role, ElementRole::Melody);
        EXPECT_EQ (inventory.tempo, 120.0);
    }
    {
        AnalyzedProject t;
        t.add (patternOf (fSharpMajorRun()));
        // The same notes as above, so the only reason for a root of 2 is that a master key takes
        // precedence over detection. It is reported with full confidence.
        t.project->setMasterKey (2, "Dorian");
        t.project->setTempo (97.0);
        const auto inventory = t.analyze();
        EXPECT_EQ (inventory.rootNote, 2);
        EXPECT_EQ (inventory.scaleName, "Dorian");
        EXPECT_EQ (inventory.keyConfidence, 1.0f);
        EXPECT_EQ (inventory.tempo, 97.0);
    }
}

TEST (ProjectAnalyzer, RhythmsAreDrumsWithoutStatistics)
{
    AnalyzedProject t;
    t.add (std::make_unique<TransposeTransformer>());      // not a part: skipped
    auto* rhythm = t.add (std::make_unique<Rhythm>());
    // The rhythm has a hit, yet the values expected below are fixed ones: pitch 60, density 0 and
    // duration 1 do not come from its hits.
    rhythm->states[0].lanes[0].hits.push_back ({});
    auto* pattern = t.add (patternOf ({ noteAt (0, 40) }));

    const auto inventory = t.analyze();
    ASSERT_EQ (inventory.elements.size(), 2u);
    const auto& e = inventory.elements[0];
    EXPECT_EQ (e.sourceNode, rhythm);
    EXPECT_EQ (e.role, ElementRole::Drums);
    EXPECT_EQ (e.averagePitch, 60.0f);
    EXPECT_EQ (e.noteDensity, 0.0f);
    EXPECT_EQ (e.averageDuration, 1.0f);
    // Elements keep the order in which their nodes were added, with skipped nodes leaving no gap.
    EXPECT_EQ (inventory.elements[1].sourceNode, pattern);
    EXPECT_EQ (inventory.elements[1].role, ElementRole::Bass);
}

TEST (ProjectAnalyzer, TheWalkFindsTheInstrumentAndTheEffectsBehindIt)
{
    AnalyzedProject t;
    auto* pattern = t.add (patternOf ({ noteAt (0, 60) }, 0.0));
    auto* transformer = t.add (std::make_unique<TransposeTransformer>());
    auto* instrument = t.plugin ("zelzel", false);
    auto* effectA = t.plugin ("", true);
    auto* effectB = t.plugin ("", true);
    auto* laterInstrument = t.plugin ("", false);
    t.wire (pattern, transformer);
    t.wire (transformer, instrument);
    t.wire (instrument, effectA);
    t.wire (effectA, effectB);
    t.wire (effectB, laterInstrument);          // a later instrument does not replace the first
    t.wire (laterInstrument, transformer);      // a loop back ends at the visited node
    // A default juce::Uuid is a new random id, so no node in the project has it and the walk has
    // to step over this edge.
    pattern->addOutput ({ pattern->id, juce::Uuid(), 0, 0 });   // a node that is gone

    auto* direct = t.add (patternOf ({ noteAt (0, 60) }));
    auto* mixer = t.add (std::make_unique<MixerNode>());
    t.wire (direct, mixer);
    t.wire (mixer, effectA);                    // the walk does not go through the mixer

    const auto inventory = t.analyze();
    ASSERT_EQ (inventory.elements.size(), 2u);
    const auto& chained = inventory.elements[0];
    EXPECT_EQ (chained.instrument, instrument);
    EXPECT_EQ (chained.effectChain, (std::vector<PluginNode*> { effectA, effectB }));
    EXPECT_EQ (chained.outputNode, effectB);
    EXPECT_EQ (chained.noteDensity, 0.0f);      // a state of length 0 has no density

    const auto& plain = inventory.elements[1];
    EXPECT_EQ (plain.instrument, nullptr);
    EXPECT_TRUE (plain.effectChain.empty());
    // The output node is the last effect, or the instrument when there are no effects, or null
    // when the walk finds neither.
    EXPECT_EQ (plain.outputNode, nullptr);

    // Effects are listed per edge that reaches them.
    ClassifiedElement twice;
    t.wire (direct, effectA);
    t.wire (direct, effectB);
    // The walk goes depth first. The first edge lists effectA and effectB and meets
    // laterInstrument, which becomes the instrument. The loop through transformer and instrument
    // then reaches effectA again, and the last edge from direct reaches effectB again. That gives
    // four entries for two nodes.
    ProjectAnalyzer::traceDownstream (direct, *t.project, twice);
    EXPECT_EQ (twice.instrument, laterInstrument);
    EXPECT_EQ (twice.effectChain, (std::vector<PluginNode*> { effectA, effectB, effectA, effectB }));
}
} // namespace zarpo
