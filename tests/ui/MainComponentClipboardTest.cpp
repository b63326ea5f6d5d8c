/*
 * Exercises copying, cutting and pasting of canvas nodes through a real main window. Most tests
 * place nodes, select them, copy or cut, then paste and check the status text, the captured
 * clipboard text and the project's nodes. Others build serialised nodes by hand and either pass
 * them to restoreSerializedNodes or write them to the clipboard behind a ZARPO_NODE or ZARPO_NODES
 * header line. Restored nodes come back in the order of the copied set and become the selection,
 * so the tests reach the copies through selected(), where a pasted group is the last entry.
 */
#include "ui/MainComponent.h"

#include "audio/InternalPluginHelpers.h"
#include "composition/Granular.h"
#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/WaveClipLibrary.h"
#include "core/StashedPatch.h"
#include "core/ZarpoProject.h"
#include "engine/AutomatableParameter.h"
#include "engine/plugins/FourOscPlugin.h"
#include "support/TempHome.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/common/TextClipboard.h"
#include "ui/support/CanvasWindowTest.h"
#include "ui/support/ClipboardCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <functional>

namespace zarpo
{
namespace
{
/** A window with its Mixer and a clipboard of the test's own. */
class ClipboardTest : public testing::CanvasWindowTest
{
protected:
    // Works in both directions: tests read text after a copy and overwrite it before a paste. The
    // copies count shows whether a refused copy wrote anything.
    testing::ClipboardCapture clipboard;
};

// Builds the smallest serialised node the tests need. Each call makes a new id, so trees in one
// set never collide, and there is no position, so a test that cares about one has to set posX and
// posY itself.
juce::ValueTree nodeTree (CompositionNode::Type type, const juce::String& name)
{
    juce::ValueTree tree ("CompositionNode");
    tree.setProperty ("type", (int) type, nullptr);
    tree.setProperty ("id", juce::Uuid().toString(), nullptr);
    tree.setProperty ("name", name, nullptr);
    return tree;
}
} // namespace

TEST_F (ClipboardTest, RestoredNamesAreNumberedFromTheirBaseAndPositionsMove40)
{
    // These two names are taken first, so a restored "Bass 12" has to drop its own number and land
    // on the next free one, 3.
    add<Pattern> ("Bass 1");
    add<Pattern> ("Bass 2");
    auto twelve = nodeTree (CompositionNode::Type::Pattern, "Bass 12");
    twelve.setProperty ("posX", 300.0f, nullptr);
    twelve.setProperty ("posY", 200.0f, nullptr);
    twelve.setProperty ("displayName", "Shown", nullptr);
    // A name made of digits alone is not a base plus a number: nothing is stripped, and " 1" is
    // appended to give "909 1".
    auto drums = nodeTree (CompositionNode::Type::Pattern, "909");
    // The spaces after the 7 must not hide the number. The base is still "Lead", which no node
    // uses yet, so the result is "Lead 1".
    auto spaced = nodeTree (CompositionNode::Type::Pattern, "Lead 7  ");

    juce::ValueTree set ("Nodes");
    for (const auto& tree : { twelve, drums, spaced })
        set.appendChild (tree, nullptr);
    MainComponent::IdMap ids;
    const auto created = main.restoreSerializedNodes (set, &ids);
    // Stops the test here on a wrong count, because the checks below index created directly.
    ASSERT_EQ (created.size(), 3u);

    EXPECT_EQ (created[0]->name, "Bass 3");
    // The display name in the tree is dropped on restore, while the internal name is carried on
    // with a new number.
    EXPECT_EQ (created[0]->displayName, "");
    EXPECT_FLOAT_EQ (created[0]->posX, 340.0f);
    EXPECT_FLOAT_EQ (created[0]->posY, 240.0f);
    EXPECT_EQ (created[1]->name, "909 1");
    // This tree had no position, so the expected 140 is the usual shift of 40 added to a starting
    // value of 100.
    EXPECT_FLOAT_EQ (created[1]->posX, 140.0f);
    EXPECT_FLOAT_EQ (created[1]->posY, 140.0f);
    EXPECT_EQ (created[2]->name, "Lead 1");

    // Fresh ids, handed back by old id; the restored nodes are the selection.
    ASSERT_EQ (ids.size(), 3u);
    // The map is keyed by the id in the serialised tree and holds the id of the new node, which is
    // what lets connections and group members be pointed at the copies.
    EXPECT_EQ (ids.at (twelve["id"].toString()), created[0]->id.toString());
    EXPECT_NE (created[0]->id.toString(), twelve["id"].toString());
    EXPECT_EQ (selected(), created);
    // With several nodes restored, the last one becomes the primary selection.
    EXPECT_EQ (canvas.getPrimarySelection()->getNode(), created[2]);
}

TEST_F (ClipboardTest, OnePatternPastedTwiceFromOneCopy)
{
    auto* pattern = add<Pattern> ("Pattern 1", 300.0f, 200.0f);
    select ({ pattern });
    main.copySelectedNode();
    EXPECT_EQ (main.getStatusText(), "Copied: Pattern 1");
    // A single node is written as one header line followed by its XML document. A larger selection
    // uses the plural header instead.
    EXPECT_TRUE (clipboard.text.startsWith ("ZARPO_NODE\n<?xml"));
    // With one node there is nothing inside the set to connect, so no connection block is written.
    EXPECT_FALSE (clipboard.text.contains ("<Connections"));

    // Counted before the first paste, so the check below proves that each paste adds exactly one
    // undo step.
    const auto undoBefore = main.getUndoHistory().getNumSnapshots();
    // The first paste goes through the menu and the second through the direct call. Both must
    // behave alike.
    main.performMenuItem (ZarpoMenuModel::paste);
    EXPECT_EQ (main.getStatusText(), "Pasted: Pattern 2");
    main.pasteNode();
    EXPECT_EQ (main.getStatusText(), "Pasted: Pattern 3");
    EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), undoBefore + 2);
    for (const char* name : { "Pattern 2", "Pattern 3" })
    {
        SCOPED_TRACE (name);
        auto* copy = named (name);
        ASSERT_NE (copy, nullptr);
        // Both copies sit at 340, 240. The shift of 40 is taken from the copied text, which a
        // paste does not change, so a second paste does not move further along.
        EXPECT_FLOAT_EQ (copy->posX, 340.0f);
        EXPECT_FLOAT_EQ (copy->posY, 240.0f);
        EXPECT_TRUE (copy->getOutputs().empty());
    }
}

TEST_F (ClipboardTest, ConnectionsInsideTheCopiedSetAreKeptAndOthersDropped)
{
    auto* a = add<Pattern> ("A");
    auto* b = add<Pattern> ("B");
    auto* c = add<Pattern> ("C");
    auto* d = add<Pattern> ("D");
    // Ports other than 0 are used so that a paste which kept the cable but lost its ports would
    // fail.
    connect (a, b, 1, 2);
    // This cable leaves the copied set, because D is not selected below.
    connect (b, d);
    select ({ a, b, c });
    main.copySelectedNode();
    EXPECT_EQ (main.getStatusText(), "Copied 3 nodes");
    EXPECT_TRUE (clipboard.text.startsWith ("ZARPO_NODES\n"));

    main.pasteNode();
    EXPECT_EQ (main.getStatusText(), "Pasted 3 nodes");
    const auto pasted = selected();
    ASSERT_EQ (pasted.size(), 3u);
    // The pasted nodes follow the order of selection, so indices 0, 1 and 2 are the copies of A, B
    // and C.
    EXPECT_TRUE (connected (pasted[0], pasted[1], 1, 2));
    EXPECT_EQ (pasted[0]->getOutputs().size(), 1u);
    EXPECT_TRUE (pasted[1]->getOutputs().empty());
    EXPECT_TRUE (pasted[2]->getOutputs().empty());
    // D still has only the cable from the original B. A paste that kept the outgoing cable would
    // have given it a second input.
    EXPECT_EQ (d->getInputs().size(), 1u);
}

TEST_F (ClipboardTest, MixerIsNeverCopiedOrCut)
{
    auto* mixer = main.getMixerNode();
    auto* a = add<Pattern> ("A");
    auto* b = add<Pattern> ("B");

    select ({ mixer });
    main.copySelectedNode();
    EXPECT_EQ (main.getStatusText(), "Cannot copy the Mixer node");
    // A refused copy leaves the clipboard as it was, so whatever the user copied earlier can still
    // be pasted.
    EXPECT_EQ (clipboard.copies, 0);
    main.cutSelectedNode();
    EXPECT_EQ (main.getStatusText(), "Cannot cut the Mixer node");
    EXPECT_EQ (project.findNodeById (mixer->id), mixer);

    // In a mixed selection the Mixer is left out without an error, and the status counts the two
    // nodes that were copied.
    select ({ mixer, a, b });
    main.copySelectedNode();
    EXPECT_EQ (main.getStatusText(), "Copied 2 nodes");

    // A copied Mixer pastes nothing, and a Mixer inside a set is skipped.
    juce::ValueTree set ("ZarpoClipboard");
    set.appendChild (mixer->getState(), nullptr);
    set.appendChild (a->getState(), nullptr);
    const auto count = project.getNodes().size();
    // Copying refuses a lone Mixer, so the text is written by hand to reach the check on the paste
    // side.
    clipboard.text = "ZARPO_NODE\n" + mixer->getState().toXmlString();
    main.pasteNode();
    EXPECT_EQ (project.getNodes().size(), count);
    clipboard.text = "ZARPO_NODES\n" + set.toXmlString();
    main.pasteNode();
    // The status counts the nodes created, not the two in the text, and its wording stays plural
    // for one.
    EXPECT_EQ (main.getStatusText(), "Pasted 1 nodes");
    EXPECT_EQ (project.getNodes().size(), count + 1);
}

TEST_F (ClipboardTest, CutCopiesThenDeletesWhatWasSelected)
{
    auto* a = add<Pattern> ("A");
    auto* b = add<Pattern> ("B");
    // The ids are saved by value because the cut deletes both nodes, after which a and b must not
    // be dereferenced.
    const auto aId = a->id, bId = b->id;
    select ({ main.getMixerNode(), a, b });
    main.cutSelectedNode();
    EXPECT_EQ (project.findNodeById (aId), nullptr);
    EXPECT_EQ (project.findNodeById (bId), nullptr);
    // The Mixer was part of the selection, but the cut removes only the other nodes.
    EXPECT_NE (main.getMixerNode(), nullptr);
    main.pasteNode();
    EXPECT_EQ (main.getStatusText(), "Pasted 2 nodes");
    // The cut freed the name "A", yet the pasted node is still numbered. A Pattern name without a
    // number continues at 1.
    EXPECT_NE (named ("A 1"), nullptr);
}

TEST_F (ClipboardTest, ForeignOrBrokenClipboardTextDoesNothing)
{
    add<Pattern> ("A");
    const auto count = project.getNodes().size();
    const auto status = main.getStatusText();
    // The cases include a right header with truncated or malformed XML, plain text without a
    // header, a header followed by a space instead of a line break, and a complete root element
    // with a processing instruction after it.
    for (const char* text : { "ZARPO_NODE\n<CompositionNode type=\"0\"", "ZARPO_NODES\n<<<", "hello", "", "ZARPO_NODE <x/>",
                              "ZARPO_NODE\n<?xml version=\"1.0\"?><CompositionNode type=\"0\"/><?pi x?>" })
    {
        SCOPED_TRACE (text);
        clipboard.text = text;
        main.pasteNode();
        EXPECT_EQ (project.getNodes().size(), count);
        // An unreadable clipboard is ignored silently: no node is added and the previous status
        // message stays.
        EXPECT_EQ (main.getStatusText(), status);
    }
}

TEST_F (ClipboardTest, MissingHostedPluginCannotBePasted)
{
    auto tree = nodeTree (CompositionNode::Type::Plugin, "Ghost Synth");
    // The identifier names a plug-in that cannot be found, so no node can be made for this tree.
    tree.setProperty ("pluginIdentifier", "VST3-Ghost-1234", nullptr);
    juce::ValueTree set ("Nodes");
    set.appendChild (tree, nullptr);
    // At this level the failure shows only as an empty result. The message for the user comes from
    // the paste path tested below.
    EXPECT_TRUE (main.restoreSerializedNodes (set).empty());

    clipboard.text = "ZARPO_NODE\n" + tree.toXmlString();
    const auto count = project.getNodes().size();
    main.pasteNode();
    EXPECT_EQ (main.getStatusText(), "Plugin not available  -  cannot paste");
    EXPECT_EQ (project.getNodes().size(), count);
}

TEST_F (ClipboardTest, GroupIsCopiedWithItsMembersAndPinConnections)
{
    auto* source = add<Pattern> ("Outside");
    auto* first = add<Pattern> ("First");
    auto* synth = project.loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    synth->name = "Synth";
    // Loading puts the instrument in the project only. The canvas needs its own call, or the node
    // would have no component to select.
    canvas.addNode (synth);
    connect (source, first);
    connect (first, synth);
    connect (synth, main.getMixerNode());
    select ({ first, synth });
    main.groupSelectedNodes();
    auto* group = dynamic_cast<GroupNode*> (canvas.getPrimarySelection()->getNode());
    ASSERT_NE (group, nullptr);
    // Grouping two nodes gives four children: First and Synth, then an input pin and an output pin
    // that stand in for the cables crossing the group's edge.
    ASSERT_EQ (group->childIds.size(), 4);

    main.copySelectedNode();
    EXPECT_EQ (main.getStatusText(), "Copied group: " + group->name);
    main.pasteNode();
    // Selecting the group alone is enough to copy its content: one group and four children make
    // five.
    EXPECT_EQ (main.getStatusText(), "Pasted 5 nodes");

    // The group comes after its members in the pasted selection, so it is the last entry.
    auto* copy = dynamic_cast<GroupNode*> (selected().back());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy, group);
    ASSERT_EQ (copy->childIds.size(), 4);
    CompositionNode* members[4] {};
    for (int i = 0; i < 4; ++i)
    {
        // The child list holds ids as text, in the original's order, which is why the fixed
        // indices below can name each member.
        members[i] = project.findNodeById (juce::Uuid (copy->childIds[i]));
        ASSERT_NE (members[i], nullptr);
        // The link runs both ways: the group lists its children, and each child carries the id of
        // the new group, not of the copied one.
        EXPECT_EQ (members[i]->groupId, copy->id.toString());
    }
    // First, Synth, the input pin, the output pin: connected among themselves as the original.
    EXPECT_TRUE (connected (members[0], members[1]));
    // Inside the group the signal runs from input pin to First, on to Synth and then to the output
    // pin.
    EXPECT_TRUE (connected (members[2], members[0]));
    EXPECT_TRUE (connected (members[1], members[3]));
    EXPECT_EQ (members[2]->getType(), CompositionNode::Type::GroupInput);
    EXPECT_TRUE (members[2]->getInputs().empty());   // the outside source is not in the copy

    // Members stay hidden outside the group view; the pasted group shows.
    EXPECT_FALSE (canvas.findNodeComponentForNode (members[0])->isVisible());
    EXPECT_TRUE (canvas.findNodeComponentForNode (copy)->isVisible());
    main.setSize (1400, 900);
    testing::saveShot (testing::snapshotOf (main), "MainComponentClipboard", "pasted-group");
}

// The group lists three members but only the first and the last are restored with it, so the child
// list has to be rebuilt from what was really created.
TEST_F (ClipboardTest, GroupRestoredWithTwoOfItsThreeMembers)
{
    auto group = nodeTree (CompositionNode::Type::Group, "Group 1");
    juce::ValueTree children ("Children");
    std::vector<juce::ValueTree> members;
    for (int i = 0; i < 3; ++i)
    {
        members.push_back (nodeTree (CompositionNode::Type::Pattern, "M" + juce::String (i)));
        members.back().setProperty ("groupId", group["id"], nullptr);
        juce::ValueTree child ("Child");
        child.setProperty ("id", members.back()["id"], nullptr);
        children.appendChild (child, nullptr);
    }
    group.appendChild (children, nullptr);

    juce::ValueTree set ("Nodes");
    set.appendChild (members[0], nullptr);
    set.appendChild (members[2], nullptr);
    // The group is added after its members, which makes it created[2] below.
    set.appendChild (group, nullptr);
    MainComponent::IdMap ids;
    const auto created = main.restoreSerializedNodes (set, &ids);
    ASSERT_EQ (created.size(), 3u);
    auto* copy = dynamic_cast<GroupNode*> (created[2]);
    ASSERT_NE (copy, nullptr);
    // The child list now holds the new ids in their old order. The entry for M1 is dropped instead
    // of being left pointing at a node that was not restored.
    EXPECT_EQ (copy->childIds, juce::StringArray (juce::String (created[0]->id.toString()), juce::String (created[1]->id.toString())));
    EXPECT_EQ (created[0]->groupId, copy->id.toString());
    EXPECT_EQ (created[1]->groupId, copy->id.toString());

    // A member copied without its group keeps the old group id.
    juce::ValueTree lone ("Nodes");
    lone.appendChild (members[1], nullptr);
    const auto alone = main.restoreSerializedNodes (lone);
    ASSERT_EQ (alone.size(), 1u);
    // The group is not in this set, so there is no new id to replace the old one with.
    EXPECT_EQ (alone[0]->groupId, group["id"].toString());
    // Carrying a group id is enough to keep the node hidden on the outer canvas.
    EXPECT_FALSE (canvas.findNodeComponentForNode (alone[0])->isVisible());
}

TEST_F (ClipboardTest, FourOscPatchSetsOnlyTheOscillatorsItHolds)
{
    auto tree = nodeTree (CompositionNode::Type::Plugin, "Pravino");
    tree.setProperty ("internalType", "pravino", nullptr);
    juce::ValueTree patch ("PravinoPatch");
    // Only two of the four oscillators are described, so the restore has to leave the other two
    // alone.
    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree osc ("Osc");
        // The levels differ, -12 and -13, so values written to the wrong oscillator would show up
        // below.
        osc.setProperty ("level", -12.0f - (float) i, nullptr);
        osc.setProperty ("tune", 5.0f, nullptr);
        patch.appendChild (osc, nullptr);
    }
    patch.setProperty ("filterReso", 0.4f, nullptr);
    tree.appendChild (patch, nullptr);

    juce::ValueTree set ("Nodes");
    set.appendChild (tree, nullptr);
    const auto created = main.restoreSerializedNodes (set);
    ASSERT_EQ (created.size(), 1u);
    auto* node = dynamic_cast<PluginNode*> (created[0]);
    ASSERT_NE (node, nullptr);
    auto* synth = dynamic_cast<engine::FourOscPlugin*> (node->plugin.get());
    ASSERT_NE (synth, nullptr);
    EXPECT_FLOAT_EQ (synth->oscParams[0]->level->getCurrentValue(), -12.0f);
    EXPECT_FLOAT_EQ (synth->oscParams[1]->level->getCurrentValue(), -13.0f);
    EXPECT_FLOAT_EQ (synth->oscParams[1]->tune->getCurrentValue(), 5.0f);
    // Oscillators 3 and 4 keep what the loader gave them: one of the factory presets.
    const auto keptFromPreset = [synth] (const PravinoPreset& preset)
    {
        // Indices 2 and 3 are the oscillators the patch does not mention. Both must match the same
        // preset in level and in tuning.
        for (int i = 2; i < 4; ++i)
            if (synth->oscParams[i]->level->getCurrentValue() != preset.oscillators[(size_t) i].levelDb
                || synth->oscParams[i]->tune->getCurrentValue() != preset.oscillators[(size_t) i].tuneSemitones)
                return false;
        return true;
    };
    // Any preset will do, because the test does not depend on which one the loader chose.
    EXPECT_TRUE (std::any_of (pravinoPresets.begin(), pravinoPresets.end(), keptFromPreset));
    EXPECT_FLOAT_EQ (synth->filterResonance->getCurrentValue(), 0.4f);
    // The instrument joined the Mixer.
    EXPECT_FALSE (node->getOutputs().empty());
    EXPECT_EQ (node->getOutputs().front().targetId, main.getMixerNode()->id);
}

TEST_F (ClipboardTest, PastedBuiltInInstrumentsSoundLikeTheirOriginals)
{
    // The word selects the built-in instrument to load, and the tag names the child of the node's
    // state that holds its sound.
    struct Case { const char* word; const char* patchTag; };
    const Case cases[] = { { "zelzel", "ZelzelPatch" }, { "melisk", "MeliskPatch" }, { "tullox", "TulloxPatch" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        auto* original = project.loadInternalPluginAsNode (c.word);
        ASSERT_NE (original, nullptr);
        original->name = juce::String (c.word) + " original";
        canvas.addNode (original);

        // Move the original away from the loader's sound: every number of its block halved.
        auto patch = original->getState().getChildWithName (c.patchTag).createCopy();
        ASSERT_TRUE (patch.isValid());
        // A separate deep copy is needed, since halving edits patch in place and the defaults are
        // compared with it later.
        const auto defaults = patch.createCopy();
        int changed = 0;
        // Declared as a std::function so that the lambda can call itself on nested children.
        std::function<void (juce::ValueTree)> halve = [&] (juce::ValueTree tree)
        {
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto key = tree.getPropertyName (i);
                const auto value = tree[key];
                // Only non-zero numbers count. Halving a zero changes nothing, and text has no
                // half.
                if ((value.isDouble() || value.isInt()) && (double) value != 0.0)
                {
                    tree.setProperty (key, (double) value * 0.5, nullptr);
                    ++changed;
                }
            }
            for (auto child : tree)
                halve (child);
        };
        halve (patch);
        // Guards the test itself: with nothing changed, a paste that lost the sound would still
        // match.
        ASSERT_GT (changed, 0);
        if (c.word == juce::String ("zelzel"))
            original->stashedZelzelPatch = patch;
        else if (c.word == juce::String ("melisk"))
            original->stashedMeliskPatch = patch;
        else
            original->stashedTulloxPatch = patch;
        // The patch was only stashed on the node so far. This call carries it over to the running
        // plug-in.
        applyStashedPatchToLivePlugin (*original);
        // Read back after applying, so the copy is compared with what the original reports and not
        // with the raw halved numbers.
        const auto before = original->getState().getChildWithName (c.patchTag);
        // The original must differ from a freshly loaded instrument, or a copy with the default
        // sound would pass as well.
        ASSERT_FALSE (before.isEquivalentTo (defaults));

        select ({ original });
        main.copySelectedNode();
        main.pasteNode();
        auto* copy = dynamic_cast<PluginNode*> (selected().front());
        ASSERT_NE (copy, nullptr);
        ASSERT_NE (copy, original);
        EXPECT_TRUE (copy->getState().getChildWithName (c.patchTag).isEquivalentTo (before));
    }
}

TEST_F (ClipboardTest, PastedGranularGetsItsTrack)
{
    ASSERT_FALSE (WaveClipLibrary::getClips().empty());
    auto granular = std::make_unique<Granular>();
    const auto& clip = WaveClipLibrary::getClips().front();
    granular->loadFromMemory (clip.data, clip.size, clip.displayName);
    granular->presetWaveId = clip.id;
    granular->name = "Grains";
    // Kept because ownership moves into the project two lines below, after which the unique
    // pointer is empty.
    auto* raw = granular.get();
    canvas.addNode (raw);
    project.addNode (std::move (granular));
    // Adding the node is not enough to give it a track. This call does that, and the paste has to
    // reach the same result by itself.
    project.wireUpGranular (raw);
    ASSERT_NE (project.findTrackForNode (raw), nullptr);

    select ({ raw });
    main.copySelectedNode();
    main.pasteNode();
    auto* copy = dynamic_cast<Granular*> (selected().front());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy, raw);
    // A Granular named without a number continues at 2, unlike the Pattern "A", which pastes as "A
    // 1".
    EXPECT_EQ (copy->name, "Grains 2");
    EXPECT_NE (project.findTrackForNode (copy), nullptr);
    // The copy needs a track of its own. Sharing the original's would tie the two nodes' sound
    // together.
    EXPECT_NE (project.findTrackForNode (copy), project.findTrackForNode (raw));
}
// Runs without the capturing fixture, so the text really passes through the system clipboard. The
// line break and quotes in it must survive the trip.
TEST (TextClipboard, TextGoesThroughTheDesktopClipboard)
{
    const juce::String text ("ZARPO_NODE\n<CompositionNode type=\"0\" name=\"Bass 1\"/>");
    TextClipboard::copy (text);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), text);
    EXPECT_EQ (TextClipboard::paste(), text);
}
} // namespace zarpo
