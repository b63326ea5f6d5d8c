/*
 * Drives the scene manager through capture, recall, tree storage and crossfades on a headless
 * engine, and compares values and listener calls with exact expectations. A test usually sets up
 * one state, captures it into a slot, moves the project away from it and then recalls the slot, so
 * that a value which returns can only have come from the scene. Time moves in two ways: through
 * the hand-driven clock, which meets bar lines as it is stepped, or through direct crossfade ticks
 * given seconds and a tempo. Work handed over from another thread stays queued until the test runs
 * the pending update itself.
 */
#include "core/SceneManager.h"

#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/MacroKnobSource.h"
#include "modulation/ModulationMatrix.h"
#include "support/AllocationCounter.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace zarpo
{
namespace
{
/** Writes every listener call as a short line, so the order of calls can be compared. */
struct Recorder : SceneManager::Listener
{
    std::vector<juce::String> calls;
    // Kept apart from calls, because the number of progress reports depends on the step size and
    // would spoil exact comparisons of the call list.
    std::vector<float> progress;
    // Runs inside the listener call, after the line is stored, so a test can read the clock at
    // that very moment or merge the calls of two recorders into one order.
    std::function<void (const juce::String&)> onCall;

    void add (const juce::String& s)
    {
        calls.push_back (s);
        if (onCall)
            onCall (s);
    }
    void activeSceneChanged (int i) override { add ("active " + juce::String (i)); }
    void crossfadeStarted (int i) override { add ("started " + juce::String (i)); }
    void crossfadeCompleted (int i) override { add ("completed " + juce::String (i)); }
    void crossfadeProgressChanged (float p) override { progress.push_back (p); }
    void sceneContentChanged (int i) override { add ("content " + juce::String (i)); }
    void scenePending (int i) override { add ("pending " + juce::String (i)); }

    bool has (const juce::String& s) const { return std::find (calls.begin(), calls.end(), s) != calls.end(); }
};

/** A project on a headless engine with a hand-driven clock, one pattern and a macro knob. */
struct SceneProject
{
    // Members are destroyed in reverse order of declaration, so the temporary home outlives the
    // engine and the engine outlives the project.
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
    // Points into a node owned by the project, as does what addNode returns in the tests; it
    // dangles once the project is reset.
    Pattern* pattern = nullptr;
    MacroKnobSource* macro = nullptr;
    Recorder recorder;

    SceneProject()
    {
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());
        pattern = static_cast<Pattern*> (project->addNode (std::make_unique<Pattern>()));
        pattern->name = "Pat";
        setNotes (1);
        macro = project->getModulationMatrix().addMacroKnob ("Macro");
        // Added last, so nothing that the setup above triggers is recorded.
        scenes().addListener (&recorder);
    }

    // The recorder goes first: its onCall may hold references to locals of the test, which are
    // already gone when this runs, and it is itself destroyed before the project would be if the
    // reset were left to the member order.
    ~SceneProject()
    {
        scenes().removeListener (&recorder);
        project.reset();
    }

    SceneManager& scenes() { return project->getSceneManager(); }
    ModulationMatrix& matrix() { return project->getModulationMatrix(); }
    PolyrhythmClock& clock() { return project->getClock(); }

    // Replaces the notes of the pattern, so the count alone tells two contents apart. A count of 3
    // gives notes at 0, 1 and 2 with the pitches 60, 61 and 62.
    void setNotes (int count)
    {
        pattern->clearNotes();
        for (int i = 0; i < count; ++i)
            pattern->addNote (Note { (double) i, 0.5, 60 + i });
    }
    // Reads the active state, so it follows a recall that switches states as well as one that
    // replaces the notes.
    size_t noteCount() const { return pattern->states[(size_t) pattern->getActiveStateIndex()].notes.size(); }
    float transpose() const { return pattern->findParam ("transpose")->value; }
    void setTranspose (float v) { pattern->setParamValue ("transpose", v); }

    /** Captures the project into the slot as it is, without recording the capture's calls. */
    void captureQuietly (int slot)
    {
        scenes().captureScene (slot, *project);
        // A capture reports the content and the active slot. Only calls is emptied; progress keeps
        // what it has.
        recorder.calls.clear();
    }

    /** Advances the playing clock by whole 8 ms steps until the beat reaches the position. */
    void runToBeat (double beat)
    {
        // The beat may end up to one step past the target: at 120 BPM a step of 8 ms is 0.016
        // beats. Playback must be running, since a beat that stands still would keep this loop
        // going for good.
        while (clock().getCurrentBeat() < beat)
            clock().advanceManually (8.0);
    }
};
} // namespace

//==============================================================================
TEST (SceneManager, CaptureNamesOnlyAnEmptyUnnamedSlot)
{
    // One starting situation for slot 0. The before function runs on a fresh project, ahead of the
    // capture that is judged.
    struct Row
    {
        const char* name;
        std::function<void (SceneManager&, ZarpoProject&)> before;
        const char* expected;
    };
    const Row rows[] = {
        { "empty unnamed slot", [] (SceneManager&, ZarpoProject&) {}, "Scene 1" },
        { "named while empty", [] (SceneManager& s, ZarpoProject&) { s.renameScene (0, "Verse"); }, "Verse" },
        { "renamed after the first capture",
          [] (SceneManager& s, ZarpoProject& p) {
              s.captureScene (0, p);
              s.renameScene (0, "Chorus");
          },
          "Chorus" },
        { "populated and renamed empty", [] (SceneManager& s, ZarpoProject& p) {
              // An empty name alone does not bring the default name back: the slot is already
              // populated here, so the second capture leaves the name empty.
              s.captureScene (0, p);
              s.renameScene (0, {});
          },
          "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SceneProject t;
        // An untouched slot still has a scene object to ask, with an empty name; only an index out
        // of range gives null.
        EXPECT_EQ (t.scenes().getScene (0)->name, "");
        row.before (t.scenes(), *t.project);
        // The before function may have captured or renamed, and those calls must not mix with the
        // ones compared below.
        t.recorder.calls.clear();
        t.scenes().captureScene (0, *t.project);
        EXPECT_EQ (t.scenes().getScene (0)->name, row.expected);
        EXPECT_TRUE (t.scenes().isScenePopulated (0));
        EXPECT_EQ (t.scenes().getActiveSceneIndex(), 0);
        // The content is reported before the active slot, so a listener that reacts to the new
        // active slot has already heard of its content.
        EXPECT_EQ (t.recorder.calls, (std::vector<juce::String> { "content 0", "active 0" }));
    }
}

// Pins the nesting of the two calls: the manager finishes content and active for one listener
// before it turns to the next, instead of sending content to all of them first.
TEST (SceneManager, EveryListenerGetsBothCallsBeforeTheNextOne)
{
    SceneProject t;
    std::vector<juce::String> order;
    Recorder second;
    t.recorder.onCall = [&] (const juce::String& s) { order.push_back ("first " + s); };
    second.onCall = [&] (const juce::String& s) { order.push_back ("second " + s); };
    t.scenes().addListener (&second);
    t.scenes().addListener (&second);   // no duplicate test: told twice
    t.scenes().captureScene (3, *t.project);
    EXPECT_EQ (order, (std::vector<juce::String> { "first content 3", "first active 3", "second content 3", "second active 3",
                                                   "second content 3", "second active 3" }));
    order.clear();
    // Also needed for lifetime: second is declared after the project and so is destroyed before
    // it.
    t.scenes().removeListener (&second);   // removes both entries
    t.scenes().clearScene (3);
    // Clearing the active slot reports in the opposite order to a capture: first that no scene is
    // active, as -1, then the changed content.
    EXPECT_EQ (order, (std::vector<juce::String> { "first active -1", "first content 3" }));
    EXPECT_EQ (t.scenes().getActiveSceneIndex(), -1);
    EXPECT_FALSE (t.scenes().isScenePopulated (3));
}

// A recall waits only if the transport plays and a fade length above zero is asked for. If either
// is missing it is applied within the call.
TEST (SceneManager, RecallAppliesAtOnceOrWaitsForTheBarLine)
{
    struct Row
    {
        const char* name;
        bool playing;
        double beats;
        bool appliedAtOnce;
    };
    const Row rows[] = {
        { "stopped, 4 beats", false, 4.0, true },
        { "playing, 4 beats", true, 4.0, false },
        { "playing, 0 beats", true, 0.0, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SceneProject t;
        t.setTranspose (7.0f);
        t.captureQuietly (1);
        // Moves the value away from the captured 7, so reading 7 after the recall proves that the
        // scene was applied and 0 that it still waits.
        t.setTranspose (0.0f);
        if (row.playing)
            t.project->play();
        t.scenes().recallScene (1, *t.project, row.beats);
        EXPECT_FLOAT_EQ (t.transpose(), row.appliedAtOnce ? 7.0f : 0.0f);
        EXPECT_EQ (t.recorder.calls, (std::vector<juce::String> { row.appliedAtOnce ? "active 1" : "pending 1" }));
        // The pending index is -1 when nothing waits, so a recall applied at once must leave no
        // trace there.
        EXPECT_EQ (t.scenes().getPendingRecallIndex(), row.appliedAtOnce ? -1 : 1);
        t.project->stop();
    }
}

TEST (SceneManager, RecallingAnEmptyOrInvalidSlotTellsNoListener)
{
    SceneProject t;
    // Slot 4 is in range but was never captured; -1 and 16 lie just outside the valid range of 0
    // to 15.
    for (int slot : { 4, -1, 16 })
    {
        t.scenes().recallScene (slot, *t.project, 0.0);
        t.scenes().recallSceneImmediate (slot, *t.project);
    }
    EXPECT_TRUE (t.recorder.calls.empty());
    EXPECT_EQ (t.scenes().getActiveSceneIndex(), -1);
    EXPECT_EQ (t.scenes().getScene (16), nullptr);
    EXPECT_EQ (t.scenes().getScene (-1), nullptr);
}

// Separates what belongs to the node in the graph (id, names, position, connections) from what
// belongs to the scene (notes, tempo). The first group is changed after the capture and has to
// survive the recall; the second has to go back.
TEST (SceneManager, RecallKeepsIdentityPositionAndConnectionsButRestoresTheContent)
{
    SceneProject t;
    auto* other = t.project->addNode (std::make_unique<Pattern>());
    t.pattern->posX = 10.0f;
    t.setNotes (3);
    t.project->setTempo (100.0);
    t.captureQuietly (0);

    const auto id = t.pattern->id;
    t.pattern->name = "Renamed";
    t.pattern->displayName = "Shown";
    t.pattern->posX = 300.0f;
    t.pattern->posY = 40.0f;
    // Connected after the capture, so restoring the captured node tree as a whole would lose this
    // connection.
    ASSERT_TRUE (t.project->connectNodes (t.pattern, other));
    t.setNotes (1);
    t.project->setTempo (150.0);

    t.scenes().recallScene (0, *t.project, 0.0);
    EXPECT_EQ (t.pattern->id, id);
    EXPECT_EQ (t.pattern->name, "Renamed");
    EXPECT_EQ (t.pattern->displayName, "Shown");
    EXPECT_FLOAT_EQ (t.pattern->posX, 300.0f);
    EXPECT_FLOAT_EQ (t.pattern->posY, 40.0f);
    EXPECT_EQ (t.pattern->getState().getChildWithName ("Connections").getNumChildren(), 1);
    EXPECT_EQ (t.noteCount(), 3u);
    EXPECT_DOUBLE_EQ (t.project->getTempo(), 100.0);
}

// Covers a plug-in node without a plug-in, which still gets gain and pan back, and one with a
// plug-in, whose state is written only if it differs from the stored one.
TEST (SceneManager, PluginNodesGetGainAndPanAndAnUnchangedStateIsLeftAlone)
{
    SceneProject t;
    auto* bare = static_cast<PluginNode*> (t.project->addNode (std::make_unique<PluginNode>()));
    auto* synth = t.project->loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (synth->plugin, nullptr);
    bare->setGainDb (-6.0f);
    bare->setPan (0.5f);
    t.captureQuietly (0);
    bare->setGainDb (0.0f);
    bare->setPan (-1.0f);

    // Counts property changes and added or removed children, so a restore that writes through the
    // tree shows up even when the values end up the same.
    struct Counter : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
    } counter;
    // A ValueTree copy shares its data with the plug-in's state, but listeners belong to this one
    // object, so it has to stay alive for as long as changes are counted.
    auto pluginState = synth->plugin->state;
    pluginState.addListener (&counter);

    t.scenes().recallScene (0, *t.project, 0.0);
    EXPECT_FLOAT_EQ (bare->gainDb, -6.0f);
    EXPECT_FLOAT_EQ (bare->pan, 0.5f);
    EXPECT_EQ (counter.changes, 0) << "an equal plug-in state was restored again";

    // A changed state does come back.
    juce::Identifier changedKey;
    // Takes the first property that is neither type nor id and stops there. A state with nothing
    // else leaves the key null, and the assertion below ends the test.
    for (int i = 0; i < pluginState.getNumProperties() && changedKey.isNull(); ++i)
        if (const auto key = pluginState.getPropertyName (i); key.toString() != "type" && key.toString() != "id")
            changedKey = key;
    ASSERT_FALSE (changedKey.isNull());
    const auto stored = pluginState[changedKey];
    pluginState.setProperty (changedKey, "changed", nullptr);
    t.scenes().recallScene (0, *t.project, 0.0);
    EXPECT_EQ (pluginState[changedKey], stored);
    pluginState.removeListener (&counter);
}

// Recalling a scene that was captured with the master key off only switches the key off. It does
// not undo the scale which the key had already written into a generator.
TEST (SceneManager, MasterKeyOffTurnsTheKeyOffAndLeavesTheGeneratorsScales)
{
    SceneProject t;
    t.project->clearMasterKey();
    t.captureQuietly (0);
    // Added after the capture, so only the master key could change its scale.
    auto* generator = static_cast<Generator*> (t.project->addNode (std::make_unique<Generator>()));
    t.project->setMasterKey (2, "Dorian");
    const auto scale = generator->getActiveGeneratorState().scaleRule.scaleName;
    const auto root = generator->getActiveGeneratorState().scaleRule.rootNote;
    // Setting the key must have reached the generator first; otherwise the comparison after the
    // recall would prove nothing.
    ASSERT_EQ (scale, "Dorian");

    t.scenes().recallScene (0, *t.project, 0.0);
    EXPECT_FALSE (t.project->isMasterKeyEnabled());
    EXPECT_EQ (generator->getActiveGeneratorState().scaleRule.scaleName, scale);
    EXPECT_EQ (generator->getActiveGeneratorState().scaleRule.rootNote, root);
}

//==============================================================================
TEST (SceneManagerTree, PopulatedSlotsAndTheActiveIndexAreWritten)
{
    SceneProject t;
    t.scenes().captureScene (2, *t.project);
    t.scenes().captureScene (5, *t.project);
    const auto tree = t.scenes().getState();
    EXPECT_TRUE (tree.hasType ("SceneManager"));
    // Each capture makes its slot the active one, so the later capture of slot 5 decides this
    // value.
    EXPECT_EQ ((int) tree["activeSceneIndex"], 5);
    // Empty slots are not written, so a child's position says nothing about its slot; the slot
    // property has to carry it.
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ ((int) tree.getChild (0)["slot"], 2);
    EXPECT_EQ ((int) tree.getChild (1)["slot"], 5);
    // The order of the properties is fixed too, since it decides how the written tree looks.
    EXPECT_EQ (tree.getChild (0).getPropertyName (0).toString(), "name");
    EXPECT_EQ (tree.getChild (0).getPropertyName (1).toString(), "slot");
}

TEST (SceneManagerTree, ReadingTakesOnlyValidSlotsAndFallsBackToDefaults)
{
    const auto parse = [] (const char* xml) { return juce::ValueTree::fromXml (xml); };
    struct Row
    {
        const char* name;
        const char* xml;
        std::vector<int> populated;
        int active;
    };
    // The active index is checked for its range only: in the first row it stays 1 although slot 1
    // is empty. A scene without a valid slot is dropped. JUCE turns the text abc into the integer
    // 0, so the empty slot 0 in the fourth row shows that text is told apart from a number before
    // it is used.
    const Row rows[] = {
        { "no slot", "<SceneManager activeSceneIndex='1'><Scene name='a'/></SceneManager>", {}, 1 },
        { "slot 16", "<SceneManager activeSceneIndex='3'><Scene slot='16'/><Scene slot='3'/></SceneManager>", { 3 }, 3 },
        { "active out of range", "<SceneManager activeSceneIndex='16'><Scene slot='0'/></SceneManager>", { 0 }, -1 },
        { "active not a number", "<SceneManager activeSceneIndex='x'><Scene slot='abc'/></SceneManager>", {}, -1 },
        { "other children skipped", "<SceneManager><Other slot='2'/><Scene slot='15'/></SceneManager>", { 15 }, -1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Reading needs no project: a bare manager can take a tree, and nodes only matter once a
        // scene is recalled.
        SceneManager scenes;
        scenes.setState (parse (row.xml));
        for (int i = 0; i < SceneManager::numScenes; ++i)
            EXPECT_EQ (scenes.isScenePopulated (i), std::find (row.populated.begin(), row.populated.end(), i) != row.populated.end()) << i;
        EXPECT_EQ (scenes.getActiveSceneIndex(), row.active);
    }
}

// Each unreadable value falls back on its own, without rejecting the scene or the snapshot around
// it. The overflowing 1e999 counts as unreadable and gives index 0.
TEST (SceneManagerTree, DamagedValuesReadAsDefaults)
{
    SceneManager scenes;
    const auto scene = scenes.valueTreeToScene (juce::ValueTree::fromXml (
        "<Scene tempo='fast' masterKeyEnabled='maybe' masterKeyRoot='C'>"
        "<NodeSnapshots><NodeSnapshot nodeId='nonsense' gainDb='loud' pan='' activeStateIndex='1e999'>"
        "<Params><Param id='transpose' value='high'/></Params></NodeSnapshot></NodeSnapshots>"
        "<ModSnapshot><RouteDepths><Depth routeId='r' depth='deep'/></RouteDepths></ModSnapshot></Scene>"));
    // Set by the reading itself, whatever the tree holds, so even a scene full of damaged values
    // can be recalled.
    EXPECT_TRUE (scene.populated);
    EXPECT_DOUBLE_EQ (scene.tempo, 120.0);
    EXPECT_FALSE (scene.masterKeyEnabled);
    EXPECT_EQ (scene.masterKeyRoot, 0);
    EXPECT_EQ (scene.masterKeyScale, "Major");
    ASSERT_EQ (scene.nodeSnapshots.size(), 1u);
    EXPECT_FLOAT_EQ (scene.nodeSnapshots[0].gainDb, 0.0f);
    EXPECT_FLOAT_EQ (scene.nodeSnapshots[0].pan, 0.0f);
    EXPECT_EQ (scene.nodeSnapshots[0].activeStateIndex, 0);
    EXPECT_FALSE (scene.nodeSnapshots[0].nodeState.isValid());
    EXPECT_FLOAT_EQ (scene.nodeSnapshots[0].parameterValues.at ("transpose"), 0.0f);
    EXPECT_FLOAT_EQ (scene.modulation.routeDepths.at ("r"), 0.0f);
    // The depth entry has neither a rate nor a curve. The missing rate reads as 1, which leaves
    // the rate unchanged, and not as 0.
    EXPECT_FLOAT_EQ (scene.modulation.routeRateMultipliers.at ("r"), 1.0f);
    EXPECT_EQ (scene.modulation.routeCurves.at ("r"), 0);
}

TEST (SceneManagerTree, ANodeTreeNoNodeAcceptsIsRecalledWithoutHarm)
{
    SceneProject t;
    const auto id = t.pattern->id;
    // The first snapshot names the real pattern but holds a tree of a foreign type; the second is
    // well formed but names a node that the project does not have.
    const auto xml = "<SceneManager><Scene slot='0' tempo='95'><NodeSnapshots>"
                     "<NodeSnapshot nodeId='" + id.toString() + "'><Nonsense states='many'><Deeper/></Nonsense></NodeSnapshot>"
                     "<NodeSnapshot nodeId='" + juce::Uuid().toString() + "'><CompositionNode/></NodeSnapshot>"
                     "</NodeSnapshots></Scene></SceneManager>";
    t.scenes().setState (juce::ValueTree::fromXml (xml));
    t.scenes().recallScene (0, *t.project, 0.0);
    EXPECT_EQ (t.pattern->id, id);
    EXPECT_EQ (t.pattern->name, "Pat");
    // A snapshot for an unknown node is skipped and does not create that node.
    EXPECT_EQ (t.project->getNodes().size(), 1u);
    // The tempo still arrives, so the bad snapshots did not end the recall early.
    EXPECT_DOUBLE_EQ (t.project->getTempo(), 95.0);
}

// Neither a tree of a foreign type nor an invalid one counts as an empty set of scenes: both leave
// the slots and the active index as they were.
TEST (SceneManagerTree, ATreeOfAnotherTypeChangesNothing)
{
    SceneProject t;
    t.scenes().captureScene (4, *t.project);
    t.scenes().setState (juce::ValueTree ("Scenes"));
    t.scenes().setState ({});
    EXPECT_TRUE (t.scenes().isScenePopulated (4));
    EXPECT_EQ (t.scenes().getActiveSceneIndex(), 4);
}

// A scene stored without modulation means that nothing is known about the matrix, not that it
// should be empty. The tempo proves that the recall ran, while the route and the one source stay.
TEST (SceneManagerTree, ASceneWithoutModulationLeavesTheMatrixAlone)
{
    SceneProject t;
    const auto route = t.matrix().addRoute (t.macro->id, "global:tempo", 0.3f);
    t.scenes().setState (juce::ValueTree::fromXml ("<SceneManager><Scene slot='0' tempo='90'/></SceneManager>"));
    t.scenes().recallScene (0, *t.project, 0.0);
    EXPECT_DOUBLE_EQ (t.project->getTempo(), 90.0);
    ASSERT_NE (t.matrix().getRoute (route), nullptr);
    EXPECT_FLOAT_EQ (t.matrix().getRoute (route)->depth, 0.3f);
    EXPECT_EQ (t.matrix().getState().getChildWithName ("Sources").getNumChildren(), 1);
}

TEST (SceneManagerTree, ARoundTripKeepsTheScene)
{
    SceneProject t;
    auto* synth = t.project->loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    synth->setGainDb (-3.0f);
    synth->setPan (0.25f);
    t.setTranspose (5.0f);
    // The first route keeps the default rate and curve, the second changes the rate and the third
    // the curve, so a reader that mixed up routes or lost defaults would be caught.
    const auto r1 = t.matrix().addRoute (t.macro->id, "global:tempo", 0.2f);
    const auto r2 = t.matrix().addRoute (t.macro->id, t.pattern->id.toString() + ":transpose", -0.5f);
    const auto r3 = t.matrix().addRoute (t.macro->id, t.pattern->id.toString() + ":swing", 0.7f);
    t.matrix().setRouteRateMultiplier (r2, 2.0f);
    t.matrix().setRouteCurveType (r3, CurveType::SCurve);
    t.project->setMasterKey (9, "Minor");
    t.project->setTempo (133.0);
    t.scenes().captureScene (7, *t.project);

    // A reference into the slot of the writing manager, so that slot must not be captured or
    // cleared again while it is compared.
    const auto& original = *t.scenes().getScene (7);
    SceneManager reader;
    juce::MemoryOutputStream stored;
    // Goes through the binary form and back, so the reader works on rebuilt data and shares no
    // tree with the original.
    t.scenes().getState().writeToStream (stored);
    reader.setState (juce::ValueTree::readFromData (stored.getData(), stored.getDataSize()));
    ASSERT_TRUE (reader.isScenePopulated (7));
    const auto& read = *reader.getScene (7);

    EXPECT_EQ (read.name, "Scene 8");
    EXPECT_DOUBLE_EQ (read.tempo, 133.0);
    EXPECT_TRUE (read.masterKeyEnabled);
    EXPECT_EQ (read.masterKeyRoot, 9);
    EXPECT_EQ (read.masterKeyScale, "Minor");
    EXPECT_EQ (read.nodeIds, (std::vector<juce::Uuid> { t.pattern->id, synth->id }));
    ASSERT_EQ (read.nodeSnapshots.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        const auto& a = original.nodeSnapshots[i];
        const auto& b = read.nodeSnapshots[i];
        EXPECT_EQ (a.nodeId, b.nodeId);
        EXPECT_TRUE (a.nodeState.isEquivalentTo (b.nodeState));
        EXPECT_EQ (a.parameterValues, b.parameterValues);
        EXPECT_EQ (a.isPluginNode, b.isPluginNode);
        EXPECT_FLOAT_EQ (a.gainDb, b.gainDb);
        EXPECT_FLOAT_EQ (a.pan, b.pan);
        EXPECT_EQ (a.pluginState.isValid(), b.pluginState.isValid());
        // The pattern has no plug-in state, so the trees are compared only where one exists; the
        // line above already requires both sides to agree on that.
        EXPECT_TRUE (! a.pluginState.isValid() || a.pluginState.isEquivalentTo (b.pluginState));
    }
    EXPECT_TRUE (read.nodeSnapshots[1].isPluginNode);
    EXPECT_FLOAT_EQ (read.nodeSnapshots[1].gainDb, -3.0f);
    EXPECT_FLOAT_EQ (read.nodeSnapshots[0].parameterValues.at ("transpose"), 5.0f);
    EXPECT_TRUE (read.modulation.sourcesTree.isEquivalentTo (original.modulation.sourcesTree));
    EXPECT_TRUE (read.modulation.routesTree.isEquivalentTo (original.modulation.routesTree));
    EXPECT_EQ (read.modulation.routeDepths.size(), 3u);
    EXPECT_FLOAT_EQ (read.modulation.routeDepths.at (r2.toString()), -0.5f);
    EXPECT_FLOAT_EQ (read.modulation.routeRateMultipliers.at (r2.toString()), 2.0f);
    EXPECT_FLOAT_EQ (read.modulation.routeRateMultipliers.at (r1.toString()), 1.0f);
    EXPECT_EQ (read.modulation.routeCurves.at (r3.toString()), (int) CurveType::SCurve);
}

//==============================================================================
TEST (SceneCrossfade, ARecallWaitsForTheBarLineAndFadesInClockBeats)
{
    SceneProject t;
    t.setTranspose (8.0f);
    t.captureQuietly (0);
    t.setTranspose (0.0f);

    // Values of -1 lie before any beat of the clock, so a call that never came fails the checks
    // below.
    double startedAt = -1.0, completedAt = -1.0;
    t.recorder.onCall = [&] (const juce::String& s) {
        if (s == "started 0")
            startedAt = t.clock().getCurrentBeat();
        if (s == "completed 0")
            completedAt = t.clock().getCurrentBeat();
    };
    t.project->play();
    t.runToBeat (5.5);
    // Asked for at about beat 5.5, in the bar from 4 to 8, so the fade may not begin before beat
    // 8.
    t.scenes().recallScene (0, *t.project, 8.0);
    EXPECT_EQ (t.recorder.calls, (std::vector<juce::String> { "pending 0" }));

    t.runToBeat (8.0);   // the tick of the step that ends at 8 still shows a beat below 8
    EXPECT_FALSE (t.scenes().isCrossfading());
    EXPECT_FLOAT_EQ (t.transpose(), 0.0f);
    t.clock().advanceManually (8.0);
    EXPECT_TRUE (t.scenes().isCrossfading());
    EXPECT_GE (startedAt, 8.0);
    // One step is 0.016 beats at 120 BPM, so a margin of 0.02 allows the first step past the bar
    // line and no second one.
    EXPECT_LT (startedAt, 8.0 + 0.02);

    // The fade starts at about 8 and lasts 8 beats, so it ends near 16; one more beat leaves room
    // for the steps.
    t.runToBeat (17.0);
    EXPECT_FALSE (t.scenes().isCrossfading());
    EXPECT_NEAR (completedAt - startedAt, 8.0, 0.02);
    // The target becomes active only once the fade has completed, unlike a recall at once, which
    // reports nothing but the active slot.
    EXPECT_EQ (t.recorder.calls, (std::vector<juce::String> { "pending 0", "started 0", "completed 0", "active 0" }));
    ASSERT_GE (t.recorder.progress.size(), 2u);
    EXPECT_TRUE (std::is_sorted (t.recorder.progress.begin(), t.recorder.progress.end()));
    // Compared exactly: the last report must be 1 itself, although the steps do not add up to 8
    // beats evenly.
    EXPECT_EQ (t.recorder.progress.back(), 1.0f);
    EXPECT_FLOAT_EQ (t.transpose(), 8.0f);
    EXPECT_EQ (t.scenes().getActiveSceneIndex(), 0);
    t.project->stop();
}

// Takes one tick to the middle of a fade and checks each kind of value there: numbers are blended,
// while notes stay as they were.
TEST (SceneCrossfade, HalfwayValuesStandAtTheMeanAndNewRoutesFadeFromRest)
{
    SceneProject t;
    const auto route = t.matrix().addRoute (t.macro->id, t.pattern->id.toString() + ":swing", 0.8f);
    t.matrix().setRouteRateMultiplier (route, 2.0f);
    const auto withRoute = t.matrix().getState();
    t.setTranspose (10.0f);
    t.setNotes (4);
    t.project->setTempo (160.0);
    t.captureQuietly (0);

    t.matrix().removeRoute (route);
    t.setTranspose (0.0f);
    t.setNotes (1);
    t.project->setTempo (120.0);

    // The start values are read here: transposition 0, tempo 120 and no route.
    t.scenes().startCrossfade (0, 4.0, *t.project);
    t.matrix().setState (withRoute);   // the route returns after the start was taken
    t.scenes().processCrossfadeTickOnMessageThread (1.0, 120.0, *t.project);   // 2 of 4 beats

    EXPECT_FLOAT_EQ (t.scenes().getCrossfadeProgress(), 0.5f);
    EXPECT_FLOAT_EQ (t.transpose(), 5.0f);
    EXPECT_EQ (t.noteCount(), 1u);
    // Halfway from 120 to 160.
    EXPECT_NEAR (t.clock().getMasterTempo(), 140.0, 1.0e-9);
    ASSERT_NE (t.matrix().getRoute (route), nullptr);
    // The route has no start value, so its depth fades from 0 and its rate from 1: half of 0.8 is
    // 0.4, and halfway from 1 to 2 is 1.5.
    EXPECT_FLOAT_EQ (t.matrix().getRoute (route)->depth, 0.4f);
    EXPECT_FLOAT_EQ (t.matrix().getRoute (route)->rateMultiplier, 1.5f);
}

TEST (SceneCrossfade, BarLineCasesWithoutAFade)
{
    struct Row
    {
        const char* name;
        std::function<void (SceneProject&)> afterRecall;
        std::vector<juce::String> calls;
        float transpose;
    };
    // A node added after the capture makes the node set differ from the scene's, so the bar line
    // brings a plain switch in place of a fade. Clearing the slot leaves nothing to recall, and
    // since the capture had made it active, the clear also reports -1.
    const Row rows[] = {
        { "changed node set switches", [] (SceneProject& t) { t.project->addNode (std::make_unique<Pattern>()); },
          { "pending 0", "active 0" }, 6.0f },
        { "cleared slot is dropped", [] (SceneProject& t) { t.scenes().clearScene (0); },
          { "pending 0", "active -1", "content 0" }, 0.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SceneProject t;
        t.setTranspose (6.0f);
        t.captureQuietly (0);
        t.setTranspose (0.0f);
        t.project->play();
        t.runToBeat (1.0);
        t.scenes().recallScene (0, *t.project, 4.0);
        row.afterRecall (t);
        // The bar line is at 4 and a fade would last until 8, so at 6 one would still be running
        // if it had been started.
        t.runToBeat (6.0);
        EXPECT_FALSE (t.scenes().isCrossfading());
        EXPECT_EQ (t.recorder.calls, row.calls);
        EXPECT_FLOAT_EQ (t.transpose(), row.transpose);
        EXPECT_EQ (t.scenes().getPendingRecallIndex(), -1);
        t.project->stop();
    }
}

// Stopping ends a fade where it stands: values neither jump to the target nor return to the start,
// and no completion is reported. A recall that waits for its bar line is not lost.
TEST (SceneCrossfade, AStopKeepsTheLastFrameAndThePendingRecall)
{
    SceneProject t;
    t.setTranspose (8.0f);
    t.project->setTempo (180.0);
    t.captureQuietly (0);
    t.captureQuietly (1);
    t.setTranspose (0.0f);
    t.project->setTempo (120.0);

    t.project->play();
    t.runToBeat (0.5);
    t.scenes().recallScene (0, *t.project, 8.0);
    // The fade began at beat 4, so about 2 of its 8 beats are done: transposition near 2 and tempo
    // near 135.
    t.runToBeat (6.0);
    ASSERT_TRUE (t.scenes().isCrossfading());
    // Asked for at beat 6, so it waits for the bar line at 8, which the stop comes before.
    t.scenes().recallScene (1, *t.project, 4.0);
    const auto transposeNow = t.transpose();
    const auto tempoNow = t.clock().getMasterTempo();
    ASSERT_GT (transposeNow, 0.0f);
    ASSERT_GT (tempoNow, 120.0);
    t.recorder.calls.clear();
    t.recorder.progress.clear();

    t.project->stop();
    EXPECT_FALSE (t.scenes().isCrossfading());
    EXPECT_FLOAT_EQ (t.transpose(), transposeNow);
    EXPECT_DOUBLE_EQ (t.clock().getMasterTempo(), tempoNow);
    EXPECT_TRUE (t.recorder.calls.empty());
    EXPECT_TRUE (t.recorder.progress.empty());
    EXPECT_EQ (t.scenes().getPendingRecallIndex(), 1);
}

// There is one place for a waiting recall, and the later one takes it over. Both are announced as
// pending, but only the second starts.
TEST (SceneCrossfade, OfTwoRecallsInOneBarOnlyTheSecondIsTaken)
{
    SceneProject t;
    t.setTranspose (3.0f);
    t.captureQuietly (0);
    t.setTranspose (9.0f);
    t.captureQuietly (1);
    t.project->play();
    t.runToBeat (0.5);
    t.scenes().recallScene (0, *t.project, 4.0);
    t.scenes().recallScene (1, *t.project, 4.0);
    // Far enough past the bar line at 4 for the fade to start, and far too early for it to
    // complete.
    t.runToBeat (4.1);
    EXPECT_EQ (t.recorder.calls, (std::vector<juce::String> { "pending 0", "pending 1", "started 1" }));
    EXPECT_EQ (t.scenes().getCrossfadeTargetIndex(), 1);
    t.project->stop();
}

// An immediate recall has to end the running fade, or the next tick would write the old fade's
// values over the recalled scene.
TEST (SceneCrossfade, AnImmediateRecallDuringAFadeStays)
{
    SceneProject t;
    t.setTranspose (3.0f);
    t.captureQuietly (0);
    t.setTranspose (9.0f);
    t.captureQuietly (1);
    t.setTranspose (0.0f);
    t.project->play();
    t.scenes().startCrossfade (0, 4.0, *t.project);
    // Half a second at 120 BPM is 1 of the 4 beats, so the fade is truly under way when the recall
    // comes.
    t.scenes().processCrossfadeTickOnMessageThread (0.5, 120.0, *t.project);
    t.scenes().recallSceneImmediate (1, *t.project);
    t.scenes().processCrossfadeTickOnMessageThread (5.0, 120.0, *t.project);   // past the old fade's end
    EXPECT_FLOAT_EQ (t.transpose(), 9.0f);
    EXPECT_EQ (t.scenes().getActiveSceneIndex(), 1);
    EXPECT_FALSE (t.recorder.has ("completed 0"));
    t.project->stop();
}

// The clock thread may only leave its work behind: ticks and recalls are stored without
// allocating, and neither values nor listeners are touched until the message thread runs the
// update.
TEST (SceneCrossfade, ClockThreadWorkIsSummedAndReachesOnlyTheMessageThread)
{
    SceneProject t;
    t.setTranspose (4.0f);
    t.captureQuietly (2);
    t.setTranspose (0.0f);
    t.scenes().startCrossfade (2, 4.0, *t.project);
    t.recorder.calls.clear();

    testing::AllocationCounts counts;
    std::thread clockThread ([&] {
        auto& scenes = t.scenes();
        scenes.processCrossfadeTick (0.008, 120.0, *t.project);   // warms the message post up
        // Counting starts after the warm-up tick, so the stretch covers the repeated ticks and one
        // recall.
        testing::ScopedAllocationCount count;
        for (int i = 0; i < 4; ++i)
            scenes.processCrossfadeTick (0.008, 120.0, *t.project);
        scenes.recallScene (2, *t.project, 0.0);
        counts = count.get();
    });
    // Joining first makes counts, which the thread wrote, readable here without a race.
    clockThread.join();

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_TRUE (t.recorder.calls.empty());
    EXPECT_TRUE (t.recorder.progress.empty());
    EXPECT_FLOAT_EQ (t.transpose(), 0.0f);

    // Runs the queued update right here on the test's thread, so no message loop is needed.
    t.scenes().handleUpdateNowIfNeeded();
    // The recall went first (stopped: at once), which ends the fade; the summed tick then finds none.
    EXPECT_EQ (t.recorder.calls, (std::vector<juce::String> { "active 2" }));
    EXPECT_FLOAT_EQ (t.transpose(), 4.0f);
}

// Several ticks may pile up before the message thread gets to run; they become one step of their
// total length, with a single progress report, and no time is lost.
TEST (SceneCrossfade, TicksHandedOverBeforeOneUpdateAdvanceByTheirSum)
{
    SceneProject t;
    t.setTranspose (4.0f);
    t.captureQuietly (2);
    t.setTranspose (0.0f);
    t.scenes().startCrossfade (2, 4.0, *t.project);
    std::thread clockThread ([&] {
        for (int i = 0; i < 5; ++i)
            t.scenes().processCrossfadeTick (0.008, 120.0, *t.project);
    });
    clockThread.join();
    t.scenes().handleUpdateNowIfNeeded();
    // 40 ms at 120 BPM are 0.08 beats of 4.
    ASSERT_EQ (t.recorder.progress.size(), 1u);
    EXPECT_FLOAT_EQ (t.recorder.progress[0], 0.02f);
    // The transposition goes from 0 to 4, so a progress of 0.02 gives 0.08.
    EXPECT_NEAR (t.transpose(), 0.08f, 1.0e-5f);
}

TEST (SceneCrossfade, ApplyFromAnotherThreadIsQueuedForTheMessageThread)
{
    SceneProject t;
    t.setTranspose (4.0f);
    t.captureQuietly (0);
    t.setTranspose (0.0f);
    // A copy made on the test's thread, so the other thread does not read the slot.
    const auto scene = *t.scenes().getScene (0);
    std::thread other ([&] { t.scenes().applySceneImmediate (scene, *t.project); });
    other.join();
    // The call has returned and its thread has ended, yet the value is unchanged: the scene is
    // only queued until the update below.
    EXPECT_FLOAT_EQ (t.transpose(), 0.0f);
    t.scenes().handleUpdateNowIfNeeded();
    EXPECT_FLOAT_EQ (t.transpose(), 4.0f);
}
} // namespace zarpo
