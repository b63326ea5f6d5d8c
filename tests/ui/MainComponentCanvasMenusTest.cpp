/*
 * Checks the main window's connect and disconnect pickers and its canvas context menu, together
 * with what their choices do to the project. Each test gets a fresh window; MenuCapture catches
 * the menus, so a test opens one, reads its items, and answers with an id or dismisses it. Results
 * are read back from the nodes, the cables, the status text and the undo history. An edge is kept
 * in both nodes' lists and drawn as a cable, so the helpers write and check both forms. Hosted
 * plug-ins come from a made-up list whose stored order decides their menu ids.
 */
#include "ui/MainComponent.h"

#include "composition/Generator.h"
#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/OscInputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/Waveform.h"
#include "composition/transformers/Arpeggiator.h"
#include "composition/transformers/TransposeTransformer.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/PluginManager.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/views/MixerPanel.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using zarpo::CompositionNode;
using zarpo::MainComponent;
using zarpo::MixerNode;
using zarpo::NodeConnection;
using zarpo::PluginNode;
using zarpo::testing::CapturedItem;

namespace
{
using Entries = std::vector<std::pair<juce::String, int>>;

// The match is exact and case-sensitive, and the first of several equal texts wins. The result
// points into the given vector, so it is valid only as long as that vector is unchanged.
const CapturedItem* find (const std::vector<CapturedItem>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;
    return nullptr;
}

/** The items of the submenu reached by the texts in turn. */
std::vector<CapturedItem> at (const std::vector<CapturedItem>& items, std::initializer_list<const char*> path)
{
    // Walks down by pointer and copies just the level it returns; an empty path would return the
    // top level.
    const std::vector<CapturedItem>* level = &items;
    for (const auto* text : path)
    {
        const auto* item = find (*level, text);
        if (item == nullptr)
        {
            // ADD_FAILURE and an empty result, since a fatal assertion cannot be used in a
            // function that returns a value. The test goes on and its comparison fails too.
            ADD_FAILURE() << "no menu item " << text;
            return {};
        }
        level = &item->subMenu;
    }
    return *level;
}

// One level of a menu in shown order, without separators. A submenu heading stays in as its text
// with id 0, which is how the tests check that a branch exists.
Entries entries (const std::vector<CapturedItem>& items)
{
    Entries out;
    for (const auto& item : items)
        if (! item.separator)
            out.emplace_back (item.text, item.id);
    return out;
}

/** The disconnect picker's lines: an output connection to, an input connection from the node named. */
juce::String towards (const juce::String& name) { return juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92 ")) + name; }
// CharPointer_UTF8 is needed because juce::String takes a plain char pointer as ASCII, and the
// arrow's bytes lie above 127.
juce::String from (const juce::String& name) { return juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90 ")) + name; }

// Goes through all depths and appends to ids, so the caller starts with an empty vector. Id 0 is
// skipped: many submenu headings share it and would look like a clash.
void collectIds (const std::vector<CapturedItem>& items, std::vector<int>& ids)
{
    for (const auto& item : items)
    {
        if (item.id != 0)
            ids.push_back (item.id);
        collectIds (item.subMenu, ids);
    }
}

/** A main window with its start-up Mixer, bare nodes added by hand and every menu caught. */
class MainComponentCanvasMenusTest : public ::testing::Test
{
protected:
    // The order of these members matters, as they are built from top to bottom and destroyed in
    // reverse. The temporary home and the look-and-feel must exist before the window and outlive
    // it, and the two references need a window that is already built.
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    zarpo::ZarpoProject& project = *main.getProject();
    zarpo::NodeCanvas& canvas = *main.getCanvas();
    zarpo::testing::MenuCapture menus;

    MixerNode& mixer() { return *dynamic_cast<MixerNode*> (main.getMixerNode()); }
    // The engine's own list, not a copy, so what know() and clear() change shows in the next menu
    // opened.
    juce::KnownPluginList& known() { return main.getTracktionEngine().getPluginManager().knownPluginList; }

    // Puts a node straight into canvas and project, past the window's menu, so it gets no
    // automatic cable to the Mixer. The project owns the node; the returned pointer is good until
    // the node is deleted there.
    template <typename Node>
    Node* add (const juce::String& name, CompositionNode* group = nullptr)
    {
        auto node = std::make_unique<Node>();
        node->name = name;
        // Kept before the move below, which leaves the unique_ptr empty.
        auto* raw = node.get();
        // A null group, or a node that is no group, fails the cast and leaves the new node at top
        // level.
        if (auto* g = dynamic_cast<zarpo::GroupNode*> (group))
        {
            // Membership is recorded on both sides, the member's groupId and the group's child
            // list, and the two must agree.
            raw->groupId = g->id.toString();
            g->addChild (raw->id.toString());
        }
        canvas.addNode (raw);
        project.addNode (std::move (node));
        return raw;
    }

    /** A plug-in node without plug-in or track: enough for the pickers' and the Mixer's bookkeeping. */
    PluginNode* bare (const juce::String& name, const juce::String& internalType = {})
    {
        // The internal type alone changes what the pickers see: "melisk" gives the node a control
        // input on port 1, as the Sequencer cases show, while an empty type leaves just the note
        // input.
        auto* node = add<PluginNode> (name);
        node->internalType = internalType;
        return node;
    }

    /** An edge in both nodes and its cable. */
    void link (CompositionNode& source, CompositionNode& target, int targetPort = 0, int sourcePort = 0)
    {
        // The fields run source port, then target port, the reverse of the parameters. So link (a,
        // b, 0, 1) leaves from source port 1 and arrives at target port 0.
        const NodeConnection c { source.id, target.id, sourcePort, targetPort };
        // Written by hand into both nodes instead of through project.connectNodes, so a test can
        // build any edge it needs, even on ports the window would not pick.
        source.addOutput (c);
        target.addInput (c);
        canvas.createVisualConnection (canvas.findNodeComponentForNode (&source), canvas.findNodeComponentForNode (&target),
                                       targetPort, sourcePort);
    }

    // The port of the first edge found in the source's outputs, or -1 without one. The target's
    // own list is not looked at, so tests that care check it separately.
    static int portInto (const CompositionNode& source, const CompositionNode& target)
    {
        for (const auto& c : source.getOutputs())
            if (c.targetId == target.id)
                return c.targetPort;
        return -1;
    }

    // Counts parallel cables one by one: a pair joined on two lanes gives 2.
    int cablesBetween (const CompositionNode& source, const CompositionNode& target)
    {
        int n = 0;
        for (const auto& cable : canvas.getCables())
            if (cable->getSourceComponent() == canvas.findNodeComponentForNode (&source)
                && cable->getTargetComponent() == canvas.findNodeComponentForNode (&target))
                ++n;
        return n;
    }

    /** What the connect picker offers for the node; empty when it shows no menu. */
    juce::StringArray offered (CompositionNode* node)
    {
        // The count is taken before the request, because last() would otherwise still answer with
        // an older menu when none was shown.
        const auto shown = menus.count();
        main.connectNodeRequested (node);
        if (menus.count() == shown)
            return {};
        // A check that does not end the function, as it has to return the texts. The menu must be
        // attached to the node's own box.
        EXPECT_EQ (menus.last().target, canvas.findNodeComponentForNode (node));
        auto texts = menus.lastTexts();
        menus.dismiss();
        return texts;
    }

    /** Opens the picker for the node (connect or disconnect) and chooses the line with the text. */
    void pick (CompositionNode* node, const juce::String& text, bool connect = true)
    {
        // When several lines share the text, the first is chosen; a test that needs another one
        // must answer with its id.
        connect ? main.connectNodeRequested (node) : main.disconnectNodeRequested (node);
        const auto* item = find (menus.last().items, text);
        // ASSERT leaves pick() alone, not the calling test, whose following checks still run.
        ASSERT_NE (item, nullptr) << text;
        menus.choose (item->id);
    }

    // The first node of that name in project order, whatever group it is in; null without one.
    // Tests use it to find what a menu choice has just made.
    CompositionNode* named (const juce::String& name)
    {
        for (const auto& node : project.getNodes())
            if (node->name == name)
                return node.get();
        return nullptr;
    }

    // Adds one made-up plug-in. The one channel count serves inputs and outputs alike, so 0 makes
    // a plug-in without audio, which the menu treats as a MIDI effect when it is no instrument.
    void know (const juce::String& name, const juce::String& format, const juce::String& maker, bool instrument, int channels,
               const juce::String& category)
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = name;
        d.pluginFormatName = format;
        d.manufacturerName = maker;
        d.isInstrument = instrument;
        d.numInputChannels = d.numOutputChannels = channels;
        d.category = category;
        // The format is part of the path, so "Zeta Synth" in LV2 and in VST3 are two entries;
        // addType replaces an entry it takes for the same plug-in instead of adding one.
        d.fileOrIdentifier = "/plugins/" + format + "/" + name;
        d.uniqueId = d.deprecatedUid = known().getNumTypes() + 1;
        known().addType (d);
    }

    /** Each new type goes first, so they are added last to first: stored from "Zeta Synth" (VST3)
        down to "Zeta Synth" (LV2), the same plug-in in two formats. */
    void knowTheSyntheticList()
    {
        // Emptied first, so a second call in the same test gives the same order and the same ids
        // again.
        known().clear();
        know ("Zeta Synth", "LV2", "Acme", true, 2, "Synth");
        know ("Beta Synth", "LV2", "", true, 2, "Synth");
        know ("Plain Reverb", "LV2", "", false, 2, "Reverb");
        know ("Note Tool", "VST3", "Acme", false, 0, "Tools");
        know ("Arp Thing", "VST3", "Acme", false, 0, "Fx|midi");
        know ("alpha synth", "VST3", "Acme", true, 2, "Instrument");
        know ("Zeta Synth", "VST3", "Acme", true, 2, "Instrument");
        // The ids in the tests rest on this order. Counting instruments and silent plug-ins from
        // the front gives Zeta Synth (VST3) 1000, alpha synth 1001, Arp Thing 1002, Note Tool
        // 1003, Beta Synth 1004 and Zeta Synth (LV2) 1005; Plain Reverb is passed over.
        ASSERT_EQ (known().getTypes().getFirst().pluginFormatName, "VST3");
    }

    /** A right press on empty canvas at the canvas point, the menu answered with the id. */
    void rightClickAndChoose (juce::Point<float> canvasPoint, int id)
    {
        // The count must grow by exactly one, which proves that the press reached the canvas and
        // opened its menu and not a node's.
        const auto shown = menus.count();
        zarpo::testing::SyntheticMouse (canvas).press (canvasPoint, juce::ModifierKeys::rightButtonModifier);
        ASSERT_EQ (menus.count(), shown + 1);
        EXPECT_EQ (menus.last().target, &canvas);
        menus.choose (id);
    }
};
} // namespace

//==============================================================================
// Keyboard pickers

TEST_F (MainComponentCanvasMenusTest, TheConnectPickerOffersTheShownLevelsNodesThatFitSortedIgnoringCase)
{
    auto* pattern = add<zarpo::Pattern> ("Pattern 1");
    auto* bass = bare ("bass");
    auto* arp = add<zarpo::Arpeggiator> ("Arp");
    bare ("choir", "melisk");   // takes control input on a second port
    add<zarpo::MidiOutputNode> ("out");
    auto* fed = add<zarpo::TransposeTransformer> ("Fed");
    add<zarpo::Rhythm> ("Rhythm 1");
    auto* sequencer = add<zarpo::Sequencer> ("Seq");
    auto* group = add<zarpo::GroupNode> ("G");
    auto* inner = add<zarpo::TransposeTransformer> ("Inner", group);
    add<zarpo::TransposeTransformer> ("Inner 2", group);
    auto* generator = add<zarpo::Generator> ("Gen");
    // Already fed by the Pattern, "Fed" must be missing from the Pattern's list below, though it
    // would fit by its type.
    link (*pattern, *fed);
    link (*fed, *arp);
    link (*generator, *inner);   // the group's box gets an input port from it
    // The members went onto the canvas directly, so which boxes belong to the shown level is
    // settled here, before the first picker opens.
    canvas.applyGroupVisibility();
    (void) bass;

    struct Case
    {
        const char* label;
        CompositionNode* node;
        // The group's view is open just around the request, so the same project offers other
        // nodes: the members of the level shown, plus the group itself.
        bool insideGroup;
        juce::StringArray expected;
    };
    const Case cases[] = {
        // Every top-level MIDI-input node and the group; not a member, not what it feeds, not the Mixer.
        { "a Pattern at top level", pattern, false, { "Arp", "bass", "choir", "G", "out" } },
        // Control into control inputs and into nodes that take control.
        { "a Sequencer", sequencer, false, { "choir", "G", "Gen", "Pattern 1", "Rhythm 1" } },
        // Fed already feeds Arp: an edge back would close a loop of notes.
        { "a transformer fed by another", arp, false, { "bass", "choir", "G", "out" } },
        { "inside the group's view", inner, true, { "G", "Inner 2" } },
        // A group takes any signal: it is all the Mixer's outputs are offered.
        { "the Mixer", main.getMixerNode(), false, { "G" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        if (c.insideGroup)
            canvas.enterGroupView (group->id.toString());
        // StringArray compares in order, so this checks the sorting too: "bass" stands between
        // "Arp" and "choir" in spite of its small letter.
        EXPECT_EQ (offered (c.node), c.expected);
        if (c.insideGroup)
            canvas.exitGroupView();
    }
    // A node without a box has no picker.
    canvas.removeNode (pattern);
    // Removing the box leaves the node in the project, so the pointer is still valid; no menu
    // opens and offered() answers with an empty list.
    EXPECT_TRUE (offered (pattern).isEmpty());
}

TEST_F (MainComponentCanvasMenusTest, AChosenTargetIsConnectedAsADraggedCableOnItsPort)
{
    auto* sequencer = add<zarpo::Sequencer> ("Seq");
    auto* choir = bare ("choir", "melisk");
    auto* pattern = add<zarpo::Pattern> ("Pattern 1");
    auto* bass = bare ("bass");

    struct Case
    {
        CompositionNode* source;
        CompositionNode* target;
        int port;
    };
    // The port depends on both ends: control from the Sequencer enters "choir" on port 1 but a
    // Pattern on port 0, and notes enter an instrument on port 0.
    const Case cases[] = { { sequencer, choir, 1 }, { sequencer, pattern, 0 }, { pattern, bass, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.source->name + " -> " + c.target->name).toStdString());
        const auto snapshots = main.getUndoHistory().getNumSnapshots();
        pick (c.source, c.target->name);
        EXPECT_EQ (portInto (*c.source, *c.target), c.port);
        // Fatal, because front() on an empty list is undefined.
        ASSERT_EQ (c.target->getInputs().size(), 1u);
        EXPECT_EQ (c.target->getInputs().front(), (NodeConnection { c.source->id, c.target->id, 0, c.port }));
        EXPECT_EQ (cablesBetween (*c.source, *c.target), 1);
        // Asks for at least one new undo snapshot, not for an exact number.
        EXPECT_GT (main.getUndoHistory().getNumSnapshots(), snapshots);
    }

    // A target deleted while the list was open: the choice does nothing.
    auto* late = bare ("late");
    main.connectNodeRequested (pattern);
    const auto* item = find (menus.last().items, "late");
    ASSERT_NE (item, nullptr);
    // The id is copied out before the deletion, so nothing depends on the menu item while the
    // project changes.
    const int id = item->id;
    main.nodeDeleteRequested (late);
    // Counted after the deletion, so a difference below could come just from the choice.
    const auto outputs = pattern->getOutputs().size();
    menus.choose (id);
    EXPECT_EQ (pattern->getOutputs().size(), outputs);
}

TEST_F (MainComponentCanvasMenusTest, IntoTheMixerTheLowestFreeChannelAFullMixerOfEightGrowsAndSixteenRefuse)
{
    // One Mixer filled step by step: each step's new node asks for the Mixer by keyboard.
    struct Step
    {
        const char* label;
        // Ports taken on top of those left by earlier steps, since the same Mixer is used
        // throughout.
        std::vector<int> alsoUsed;
        bool busReturnOnEight;
        int expectedPort;   // -1: nothing is connected
        int expectedChannels;
    };
    // Traced: with 0, 1 and 3 taken the new node gets 2. Adding 4 to 7 fills all 8, so the Mixer
    // grows to 16 and the next node gets 8. Adding 9 to 15 fills all 16, and the last request is
    // refused.
    const Step steps[] = {
        { "0, 1 and 3 of 8 used", { 0, 1, 3 }, false, 2, 8 },
        { "all 8 used, a bus return on 8", { 4, 5, 6, 7 }, true, 8, 16 },
        { "all 16 used", { 9, 10, 11, 12, 13, 14, 15 }, false, -1, 16 },
    };
    auto& m = mixer();
    int n = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.label);
        for (const int port : step.alsoUsed)
            link (*bare ("Used " + juce::String (port)), m, port);
        PluginNode* busEffect = nullptr;
        if (step.busReturnOnEight)
        {
            busEffect = bare ("Bus FX");
            busEffect->isEffect = true;
            // Bus returns are numbered after the channels, so port 8 is the first return of an
            // 8-channel Mixer. Once it has 16 channels, port 8 is a channel and the return has to
            // be on 16.
            link (*busEffect, m, 8);
        }

        auto* synth = bare ("New " + juce::String (++n));
        pick (synth, "Mixer");
        EXPECT_EQ (portInto (*synth, m), step.expectedPort);
        EXPECT_EQ (m.getChannelCount(), step.expectedChannels);
        if (step.expectedPort >= 0)
            EXPECT_EQ (cablesBetween (*synth, m), 1);
        // Null in the steps without a bus return, so the pointer doubles as the flag.
        if (busEffect != nullptr)
        {
            // The bus return moved above the grown channels, its cable with it.
            EXPECT_EQ (portInto (*busEffect, m), 16);
            // A cable stores its own target port; moving the edge alone would leave it drawn into
            // channel 8.
            for (const auto& cable : canvas.getCables())
                if (cable->getSourceComponent() == canvas.findNodeComponentForNode (busEffect))
                    EXPECT_EQ (cable->getTargetPort(), 16);
        }
    }
}

TEST_F (MainComponentCanvasMenusTest, TheDisconnectPickerListsOutputsThenInputsAndRemovesTheChosenPair)
{
    auto* lone = add<zarpo::Pattern> ("Lone");
    // With nothing to disconnect no menu opens, and the status line carries the answer instead.
    const auto shown = menus.count();
    main.disconnectNodeRequested (lone);
    EXPECT_EQ (menus.count(), shown);
    EXPECT_EQ (main.getStatusText(), "No connections");

    auto* upstream = add<zarpo::Pattern> ("Up");
    auto* node = add<zarpo::TransposeTransformer> ("Node");
    auto* a = bare ("A");
    auto* b = add<zarpo::Arpeggiator> ("B");
    link (*upstream, *node);
    link (*node, *a);
    link (*node, *b);
    main.disconnectNodeRequested (node);
    EXPECT_EQ (menus.last().target, canvas.findNodeComponentForNode (node));
    // Outputs come first in the order they were linked, inputs after them; the ids count from 1
    // down this list.
    EXPECT_EQ (menus.lastTexts(), (juce::StringArray { towards ("A"), towards ("B"), from ("Up") }));
    const auto snapshots = main.getUndoHistory().getNumSnapshots();
    menus.choose (3);
    EXPECT_TRUE (node->getInputs().empty());
    EXPECT_TRUE (upstream->getOutputs().empty());
    EXPECT_EQ (cablesBetween (*upstream, *node), 0);
    EXPECT_EQ (node->getOutputs().size(), 2u);
    EXPECT_EQ (main.getStatusText(), "Disconnected: Up -> Node");
    EXPECT_GT (main.getUndoHistory().getNumSnapshots(), snapshots);

    // One node gone while the list was open: the choice does nothing.
    main.disconnectNodeRequested (node);
    main.nodeDeleteRequested (a);
    menus.choose (1);
    EXPECT_EQ (portInto (*node, *b), 0);
    // The deletion's text still stands, which shows that no disconnection was reported.
    EXPECT_EQ (main.getStatusText(), "Deleted: A");
}

TEST_F (MainComponentCanvasMenusTest, ARhythmFeedingOneInstrumentOnTwoLanesShowsTwoLinesAndEitherRemovesBoth)
{
    // Each round builds its own pair of nodes, since choosing either line removes both edges and
    // leaves nothing for the other line.
    for (const int line : { 1, 2 })
    {
        SCOPED_TRACE (line);
        auto* rhythm = add<zarpo::Rhythm> ("Drums " + juce::String (line));
        auto* synth = bare ("Kit " + juce::String (line));
        link (*rhythm, *synth, 0, 0);
        // The second lane is another source port, 1, into the same target port 0. These are two
        // separate edges, but one pair of nodes.
        link (*rhythm, *synth, 0, 1);
        ASSERT_EQ (cablesBetween (*rhythm, *synth), 2);

        main.disconnectNodeRequested (rhythm);
        const auto arrow = towards (synth->name);
        EXPECT_EQ (menus.lastTexts(), (juce::StringArray { arrow, arrow }));
        menus.choose (line);
        EXPECT_TRUE (rhythm->getOutputs().empty());
        EXPECT_TRUE (synth->getInputs().empty());
        EXPECT_EQ (cablesBetween (*rhythm, *synth), 0);
    }
}

TEST_F (MainComponentCanvasMenusTest, TheCAndDKeysAndTheNodeMenuOpenThePickersForTheSelectedNode)
{
    auto* pattern = add<zarpo::Pattern> ("Pattern 1");
    auto* synth = bare ("Synth");
    link (*pattern, *synth);
    // The one free target left: Synth is already fed and the Mixer takes no notes, so Connect must
    // list just this node.
    bare ("Other");
    // The keys carry no node of their own; they act on the selected box.
    canvas.selectNode (canvas.findNodeComponentForNode (pattern));

    struct Case
    {
        const char* label;
        std::function<void()> ask;
        juce::StringArray expected;
    };
    const auto arrow = towards ("Synth");
    const Case cases[] = {
        { "C to the window", [&] { zarpo::testing::pressKey (main, juce::KeyPress ('c')); }, { "Other" } },
        { "D to the window", [&] { zarpo::testing::pressKey (main, juce::KeyPress ('d')); }, { arrow } },
        { "C to the canvas", [&] { zarpo::testing::pressKey (canvas, juce::KeyPress ('c')); }, { "Other" } },
        { "D to the canvas", [&] { zarpo::testing::pressKey (canvas, juce::KeyPress ('d')); }, { arrow } },
        { "the node menu's Connect", [&] { main.nodeContextMenuRequested (pattern); menus.choose (1); }, { "Other" } },
        { "the node menu's Disconnect", [&] { main.nodeContextMenuRequested (pattern); menus.choose (3); }, { arrow } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto shown = menus.count();
        c.ask();
        // Greater, not one more: the last two cases open the node menu and then, by choosing from
        // it, the picker. last() is the picker either way.
        ASSERT_GT (menus.count(), shown);
        EXPECT_EQ (menus.lastTexts(), c.expected);
        EXPECT_EQ (menus.last().target, canvas.findNodeComponentForNode (pattern));
        menus.dismiss();
    }
}

//==============================================================================
// Canvas context menu

TEST_F (MainComponentCanvasMenusTest, TheCanvasMenuListsEveryKindWithItsIdsAndTheHostedTreesTwice)
{
    knowTheSyntheticList();
    // Opened by a direct call with a canvas point, without a mouse press; the tests for right
    // clicks go through the mouse.
    main.showCanvasContextMenu ({ 10.0f, 10.0f });
    EXPECT_EQ (menus.last().target, &canvas);
    // A copy, so the checks below keep reading this menu after another one is opened.
    const auto items = menus.last().items;
    EXPECT_EQ (menus.lastTexts(), (juce::StringArray { "Sources", "I/O", "Transformers", "Instruments", "Effects" }));
    // The lines are sorted by text while the ids are fixed per kind, so the numbers run out of
    // order here.
    EXPECT_EQ (entries (at (items, { "Sources" })),
               (Entries { { "Generator", 2 }, { "Granular", 57 }, { "LiveCode", 56 }, { "Pattern", 1 }, { "Rhythm", 3 },
                          { "Sequencer", 6 }, { "Slicer", 5 }, { "Waveform", 4 } }));
    EXPECT_EQ (entries (at (items, { "I/O" })),
               (Entries { { "Audio Input", 60 }, { "MIDI Input", 55 }, { "MIDI Output", 7 }, { "OSC Input", 58 }, { "OSC Output", 59 },
                          { "Link Audio Input", 63 } }));
    EXPECT_EQ (entries (at (items, { "Transformers", "Chance" })),
               (Entries { { "Humanize", 11 }, { "Markov Chain", 13 }, { "Probability Gate", 10 }, { "Random Transpose", 12 },
                          { "Style Learner", 14 } }));
    EXPECT_EQ (entries (at (items, { "Transformers", "Filter/Scale" })), (Entries { { "Note Filter", 40 }, { "Velocity Scaler", 41 } }));
    EXPECT_EQ (entries (at (items, { "Transformers", "Pitch" })),
               (Entries { { "Chord Generator", 22 }, { "Scale Quantizer", 21 }, { "Transpose", 20 } }));
    EXPECT_EQ (entries (at (items, { "Transformers", "Rhythm" })), (Entries { { "Arpeggiator", 30 }, { "Euclidean Rhythm", 31 } }));

    // Built-in instruments keep a set order instead of an alphabetical one: Tullox comes before
    // Kavrik. Their ids follow yet another order.
    EXPECT_EQ (entries (at (items, { "Instruments", "Internal" })),
               (Entries { { "Melisk (Vocal Synth)", 903 }, { "Pravino (4-Osc Synth)", 900 }, { "Tullox (Drum Synth)", 904 },
                          { "Kavrik (Drum Sampler)", 901 }, { "Zelzel (Wavetable Synth)", 902 } }));
    EXPECT_EQ (entries (at (items, { "Instruments" })), (Entries { { "Internal", 0 }, { "LV2", 0 }, { "VST3", 0 } }));
    // Ids follow the stored list; every silent non-instrument is a MIDI effect here, whatever its category.
    EXPECT_EQ (entries (at (items, { "Instruments", "VST3", "Acme" })),
               (Entries { { "alpha synth", 1001 }, { "Arp Thing (MIDI Effect)", 1002 }, { "Note Tool (MIDI Effect)", 1003 },
                          { "Zeta Synth", 1000 } }));
    // Beta Synth has no maker, so it goes under "Unknown" rather than under an empty heading.
    EXPECT_EQ (entries (at (items, { "Instruments", "LV2" })), (Entries { { "Acme", 0 }, { "Unknown", 0 } }));
    // Id 1004 follows Note Tool's 1003, although Plain Reverb is stored between them: an effect
    // with audio channels uses up no instrument id.
    EXPECT_EQ (entries (at (items, { "Instruments", "LV2", "Unknown" })), (Entries { { "Beta Synth", 1004 } }));
    EXPECT_EQ (entries (at (items, { "Instruments", "LV2", "Acme" })), (Entries { { "Zeta Synth", 1005 } }));

    EXPECT_EQ (entries (at (items, { "Effects", "Internal" })),
               (Entries { { "Chorus", 910 }, { "Compressor", 911 }, { "Delay", 912 }, { "EQ (4-Band)", 913 }, { "Multimode Filter", 914 },
                          { "Phaser", 915 }, { "Reverb", 916 } }));
    // The same two plug-ins as under Instruments, now counted from 2000 and without the suffix.
    // The id tells which role was chosen.
    EXPECT_EQ (entries (at (items, { "Effects", "VST3", "Acme" })), (Entries { { "Arp Thing", 2000 }, { "Note Tool", 2001 } }));
    EXPECT_EQ (entries (at (items, { "Effects", "LV2", "Unknown" })), (Entries { { "Plain Reverb", 2002 } }));

    // Without hosted plug-ins nothing follows the built-in submenus.
    known().clear();
    // The list is read anew for each menu, so clearing it shows at once.
    main.showCanvasContextMenu ({});
    EXPECT_EQ (entries (at (menus.last().items, { "Instruments" })), (Entries { { "Internal", 0 } }));
    EXPECT_EQ (entries (at (menus.last().items, { "Effects" })), (Entries { { "Internal", 0 } }));
}

TEST_F (MainComponentCanvasMenusTest, GroupPinsAreOfferedOnlyInsideAGroupViewThatLacksThem)
{
    auto* empty = add<zarpo::GroupNode> ("Group 1");
    auto* half = add<zarpo::GroupNode> ("Group 2");
    add<zarpo::GroupInputNode> ("Group Input", half);
    auto* full = add<zarpo::GroupNode> ("Group 3");
    add<zarpo::GroupInputNode> ("Group Input", full);
    // With this second pin Group 3 is complete, and its view must offer neither pin again.
    add<zarpo::GroupOutputNode> ("Group Output", full);

    struct Case
    {
        const char* label;
        CompositionNode* group;
        juce::StringArray firstItems;
    };
    const Case cases[] = {
        { "top level", nullptr, { "Audio Input", "MIDI Input" } },
        { "a group without pins", empty, { "Group Input", "Group Output", "Audio Input" } },
        { "a group with its input pin", half, { "Group Output", "Audio Input" } },
        { "a group with both pins", full, { "Audio Input", "MIDI Input" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        if (c.group != nullptr)
            canvas.enterGroupView (c.group->id.toString());
        main.showCanvasContextMenu ({});
        juce::StringArray texts;
        for (const auto& entry : entries (at (menus.last().items, { "I/O" })))
            texts.add (entry.first);
        // Cuts the list to the length of the expectation, so just the start of the submenu is
        // compared: the pins come first, if they are offered. removeRange limits the count to what
        // is there.
        texts.removeRange (c.firstItems.size(), texts.size());
        EXPECT_EQ (texts, c.firstItems);
        menus.dismiss();
        if (c.group != nullptr)
            canvas.exitGroupView();
    }
    canvas.enterGroupView (empty->id.toString());
    main.showCanvasContextMenu ({});
    const auto io = entries (at (menus.last().items, { "I/O" }));
    // Fatal, as the next two lines index the vector.
    ASSERT_GE (io.size(), 2u);
    EXPECT_EQ (io[0], (std::pair<juce::String, int> ("Group Input", 8)));
    EXPECT_EQ (io[1], (std::pair<juce::String, int> ("Group Output", 9)));

    // A pin joins the open group and shows; its name is its own.
    menus.choose (9);
    // New nodes are appended to the project, so the pin just made is the last one.
    auto* pin = project.getNodes().back().get();
    EXPECT_EQ (pin->getType(), CompositionNode::Type::GroupOutput);
    EXPECT_EQ (pin->name, "Group Output");
    EXPECT_EQ (pin->groupId, empty->id.toString());
    // Both sides of the membership again: the pin names its group, and the group lists the pin.
    EXPECT_TRUE (static_cast<zarpo::GroupNode*> (empty)->hasChild (pin->id.toString()));
    EXPECT_TRUE (canvas.findNodeComponentForNode (pin)->isVisible());
    EXPECT_EQ (main.getStatusText(), "Added Group Output");
}

TEST_F (MainComponentCanvasMenusTest, EachChoiceMakesItsNodeAtTheRightClickedPointUnderZoomAndPan)
{
    known().clear();
    // Three Patterns are there already, so the next one made from the menu must be "Pattern 4";
    // the other kinds start at 1.
    for (int i = 1; i <= 3; ++i)
        add<zarpo::Pattern> ("Pattern " + juce::String (i));
    // The second argument is the screen point that stays in place. From zoom 1 without pan,
    // doubling around x = -100 gives a pan of -100 + 100 * 2 = 100, as checked below.
    canvas.setZoomLevel (2.0f, { -100.0f, 0.0f });
    ASSERT_EQ (canvas.getZoomLevel(), 2.0f);
    ASSERT_EQ (canvas.getPanOffset(), juce::Point<float> (100.0f, 0.0f));

    struct Case
    {
        int id;
        const char* name;
        const char* status;
        bool onMixer;
    };
    const Case cases[] = {
        { 1, "Pattern 4", "Added Pattern", false },
        { 63, "Link Audio In 1", "Added Link Audio Input", false },
        { 913, "EQ 1", "Added effect: EQ 1", false },
        { 21, "Scale Quantizer 1", "Added Scale Quantizer 1", false },
        { 900, "Pravino 1", "Loaded: Pravino 1", true },
        { 7, "MIDI Output 1", "Added MIDI Output", false },
        { 3, "Rhythm 1", "Added Rhythm", false },
    };
    float x = 300.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto snapshots = main.getUndoHistory().getNumSnapshots();
        rightClickAndChoose ({ x, 400.0f }, c.id);
        auto* node = named (c.name);
        ASSERT_NE (node, nullptr);
        // World is screen less pan, divided by zoom: a click at (300, 400) gives ((300 - 100) / 2,
        // 400 / 2) = (100, 200).
        EXPECT_EQ (node->posX, (x - 100.0f) / 2.0f);
        EXPECT_EQ (node->posY, 200.0f);
        EXPECT_NE (canvas.findNodeComponentForNode (node), nullptr);
        EXPECT_EQ (main.getStatusText(), c.status);
        // Holds in both directions: the instrument has to reach the Mixer, and the other kinds
        // must not.
        EXPECT_EQ (portInto (*node, mixer()) >= 0, c.onMixer);
        EXPECT_GT (main.getUndoHistory().getNumSnapshots(), snapshots);
        // At zoom 2 the step is 200 in world units. A press on an existing box would not open the
        // canvas menu.
        x += 400.0f;   // clear of the box just made
    }

    // Inside a group view the new node joins the open group.
    auto* group = add<zarpo::GroupNode> ("Group 1");
    canvas.enterGroupView (group->id.toString());
    // Starts from the wanted world point and turns it into a press, so it holds for whatever zoom
    // and pan the group's view has.
    rightClickAndChoose (canvas.worldToScreen ({ 40.0f, 60.0f }), 2);
    auto* generator = named ("Generator 1");
    ASSERT_NE (generator, nullptr);
    // Near instead of equal, as the point goes to screen coordinates and back in floats.
    EXPECT_NEAR (generator->posX, 40.0f, 1.0e-3f);
    EXPECT_NEAR (generator->posY, 60.0f, 1.0e-3f);
    EXPECT_EQ (generator->groupId, group->id.toString());
    EXPECT_TRUE (static_cast<zarpo::GroupNode*> (group)->hasChild (generator->id.toString()));

    // Dismissing and unknown ids make nothing.
    const auto nodes = project.getNodes().size();
    // 0 is a dismissed menu and 8 is a pin that top level does not offer. 905 and 917 lie just
    // past the built-in instruments and effects, and 1000, 2000 and 100000 are hosted ids while
    // the list is empty.
    for (const int id : { 0, 8, 50, 905, 917, 999, 1000, 2000, 8999, 100000 })
    {
        // Leaves the group's view on the first pass and keeps the later ones at top level.
        canvas.exitGroupView();
        main.showCanvasContextMenu ({});
        menus.choose (id);
    }
    EXPECT_EQ (project.getNodes().size(), nodes);
}

TEST_F (MainComponentCanvasMenusTest, HostedInstrumentsGoToTheMixerWhileEffectsAndMidiEffectsStayUnconnected)
{
    knowTheSyntheticList();
    struct Case
    {
        int id;
        const char* name;
        const char* status;
        bool onMixer, midiEffect, effect;
    };
    // The number after a name counts nodes, not plug-ins: both formats of Zeta Synth share one
    // series, and so do the two roles of Arp Thing. The LV2 entry is chosen first and therefore
    // gets 1.
    const Case cases[] = {
        { 1005, "Zeta Synth 1", "Loaded: Zeta Synth 1", true, false, false },   // the LV2 entry of a shared name
        { 1000, "Zeta Synth 2", "Loaded: Zeta Synth 2", true, false, false },
        { 1002, "Arp Thing 1", "Loaded: Arp Thing 1", false, true, false },
        { 2000, "Arp Thing 2", "Added effect: Arp Thing 2", false, false, true },
        { 2002, "Plain Reverb 1", "Added effect: Plain Reverb 1", false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        main.showCanvasContextMenu ({ 5.0f, 7.0f });
        menus.choose (c.id);
        auto* node = dynamic_cast<PluginNode*> (named (c.name));
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (main.getStatusText(), c.status);
        EXPECT_EQ (portInto (*node, mixer()) >= 0, c.onMixer);
        // A new node has no other edges, so empty outputs mean that nothing was connected
        // automatically.
        EXPECT_EQ (node->getOutputs().empty(), ! c.onMixer);
        EXPECT_EQ (node->isMidiEffect, c.midiEffect);
        EXPECT_EQ (node->isEffect, c.effect);
        EXPECT_EQ (juce::Point<float> (node->posX, node->posY), juce::Point<float> (5.0f, 7.0f));
    }

    struct Failure
    {
        int id;
        const char* status;
    };
    // One id for each role, instrument, MIDI effect and effect, since each has its own message.
    for (const auto& f : { Failure { 1000, "Failed to load plugin" }, Failure { 1002, "Failed to load MIDI effect" },
                           Failure { 2002, "Failed to load effect" } })
    {
        SCOPED_TRACE (f.status);
        // Filled again in each pass, because the pass before has emptied it.
        knowTheSyntheticList();
        main.showCanvasContextMenu ({});
        // The menu resolves its own copy of the names; the plug-in is gone by the time of the choice.
        known().clear();
        const auto nodes = project.getNodes().size();
        // A failed load must leave no undo step behind, which would undo nothing.
        const auto snapshots = main.getUndoHistory().getNumSnapshots();
        menus.choose (f.id);
        EXPECT_EQ (main.getStatusText(), f.status);
        EXPECT_EQ (project.getNodes().size(), nodes);
        EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), snapshots);
    }
}

TEST_F (MainComponentCanvasMenusTest, FifteenHundredHostedInstrumentsAreAllReachableWithoutAnIdClash)
{
    known().clear();
    // Known first and so stored last, behind all 1500 instruments; their ids must still start at
    // 2000.
    for (int i = 0; i < 10; ++i)
        know ("Effect " + juce::String (i), "VST3", "Maker", false, 2, "Fx");
    for (int i = 0; i < 1500; ++i)
        know ("Synth " + juce::String (i), "VST3", "Maker " + juce::String (i % 7), true, 2, "Synth");
    // Stored newest first: "Synth 1499" is entry 0, "Synth 0" entry 1499.

    main.showCanvasContextMenu ({});
    const auto items = menus.last().items;
    std::vector<int> ids;
    collectIds (items, ids);
    // A set drops duplicates, so equal sizes mean that no id occurs twice in the whole menu.
    EXPECT_EQ (ids.size(), std::set<int> (ids.begin(), ids.end()).size());

    std::vector<int> instrumentIds, effectIds;
    collectIds (at (items, { "Instruments", "VST3" }), instrumentIds);
    collectIds (at (items, { "Effects", "VST3" }), effectIds);
    ASSERT_EQ (instrumentIds.size(), 1500u);
    ASSERT_EQ (effectIds.size(), 10u);
    // The menu is ordered by maker and name, so the ids have to be sorted before their range can
    // be read.
    std::sort (instrumentIds.begin(), instrumentIds.end());
    EXPECT_EQ (instrumentIds.front(), 1000);
    EXPECT_EQ (instrumentIds[999], 1999);
    // Instruments have 1000 to 1999 to themselves, as effects begin at 2000. From the 1001st on
    // they continue at 100000, so the last one, entry 1499, has 100000 + 499.
    EXPECT_EQ (instrumentIds[1000], 100000);
    EXPECT_EQ (instrumentIds.back(), 100499);
    for (const int id : effectIds)
        EXPECT_TRUE (id >= 2000 && id < 2010) << id;

    // The last stored entry sits in the high range and loads its own plug-in.
    menus.choose (100499);
    // "Synth 0" is the plug-in's name and the 1 is the node's number.
    auto* last = named ("Synth 0 1");
    ASSERT_NE (last, nullptr);
    EXPECT_GE (portInto (*last, mixer()), 0);

    main.showCanvasContextMenu ({});
    menus.choose (1999);
    // Id 1999 is entry 999, and counting down from "Synth 1499" that is "Synth 500".
    EXPECT_NE (named ("Synth 500 1"), nullptr);
    main.showCanvasContextMenu ({});
    menus.choose (2003);
    // Effects are stored newest first as well: 2000 is "Effect 9", so 2003 is "Effect 6".
    EXPECT_EQ (main.getStatusText(), "Added effect: Effect 6 1");
}

TEST_F (MainComponentCanvasMenusTest, GroupSelectionNeedsTwoSelectedNodesThatAreNeitherTheMixerNorAGroup)
{
    auto* first = add<zarpo::Pattern> ("Pattern 1");
    auto* second = add<zarpo::Pattern> ("Pattern 2");
    auto* group = add<zarpo::GroupNode> ("Group 1");
    auto box = [&] (CompositionNode* node) { return canvas.findNodeComponentForNode (node); };

    struct Case
    {
        const char* label;
        std::vector<CompositionNode*> selected;
        bool offered;
    };
    const Case cases[] = {
        { "two Patterns", { first, second }, true },
        { "a Pattern and the Mixer", { first, main.getMixerNode() }, false },
        { "a Pattern and a group", { first, group }, false },
        { "one Pattern", { first }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The selection would otherwise carry over, and the one Pattern of the last case would not
        // be alone.
        canvas.deselectAll();
        for (auto* node : c.selected)
            canvas.addToSelection (box (node));
        main.showCanvasContextMenu ({});
        const auto* item = find (menus.last().items, "Group Selection");
        EXPECT_EQ (item != nullptr, c.offered);
        if (item != nullptr)
        {
            EXPECT_EQ (item->id, 9000);
            // The last line but one is a separator, so Group Selection stands by itself at the end
            // of the menu.
            EXPECT_TRUE (menus.last().items[menus.last().items.size() - 2].separator);
            // Grouping is the Edit menu's; the id never reads as a hosted effect.
            auto plugInNodes = [this]
            {
                return std::count_if (project.getNodes().begin(), project.getNodes().end(),
                                      [] (const auto& node) { return dynamic_cast<PluginNode*> (node.get()) != nullptr; });
            };
            // Hosted effects count upwards from 2000, so a range test without an upper end would
            // take 9000 for one and add a plug-in node.
            const auto before = plugInNodes();
            menus.choose (9000);
            EXPECT_EQ (plugInNodes(), before);
        }
        else
            menus.dismiss();
    }
}

TEST_F (MainComponentCanvasMenusTest, AudioSourcesAndTheOscInputGetTheirFollowUps)
{
    ASSERT_NE (main.getMixerPanel(), nullptr);
    struct Case
    {
        int id;
        const char* name;
        const char* status;
        // The exact number of extra refreshes of the Mixer panel, so one too many fails as well.
        int mixerRefreshes;
    };
    const Case cases[] = {
        { 4, "Waveform 1", "Added Waveform", 0 },   // its tracks come with its first connection
        { 5, "Slicer 1", "Added Slicer", 1 },
        { 57, "Granular 1", "Added Granular", 1 },
        { 60, "Audio Input 1", "Added Audio Input", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto refreshes = main.getMixerPanel()->getRefreshCount();
        main.showCanvasContextMenu ({});
        menus.choose (c.id);
        ASSERT_NE (named (c.name), nullptr);
        EXPECT_EQ (main.getStatusText(), c.status);
        EXPECT_EQ (main.getMixerPanel()->getRefreshCount(), refreshes + c.mixerRefreshes);
    }
    // The Waveform is in the project, but its tracks must not exist before anything is connected.
    EXPECT_FALSE (project.waveformTracksExist (*dynamic_cast<zarpo::Waveform*> (named ("Waveform 1"))));

    main.showCanvasContextMenu ({});
    menus.choose (58);
    auto* osc = dynamic_cast<zarpo::OscInputNode*> (named ("OSC Input 1"));
    ASSERT_NE (osc, nullptr);
    EXPECT_EQ (main.getStatusText(), "Added OSC Input");
    // The same service object as the project's; a node without it would have no source of
    // messages.
    EXPECT_EQ (osc->getService(), project.getOscService());
    main.showCanvasContextMenu ({});
    menus.choose (20);
    auto* transpose = dynamic_cast<zarpo::Transformer*> (named ("Transpose 1"));
    // A real connection through the project, unlike link(), because a note has to travel along it
    // below.
    ASSERT_TRUE (transpose != nullptr && project.connectNodes (osc, transpose));

    // The note travels with the clock lock held by the routing thread.
    auto& lock = project.getClock().getLock();
    std::vector<bool> lockedElsewhere;
    // Runs while the note is being delivered and adds one entry per event, so the final comparison
    // also shows that exactly one event arrived.
    transpose->onNoteEvent = [&] (const zarpo::NoteEvent&)
    {
        bool locked = false;
        // Tried from a second thread, because a lock its holder may enter again, as
        // juce::CriticalSection is, would let the delivering thread in and show nothing.
        std::thread probe ([&]
        {
            locked = ! lock.tryEnter();
            // Given back when it was free, or it would stay held by a thread that has ended.
            if (! locked)
                lock.exit();
        });
        // Joined before the result is read; destroying a thread that is still joinable would end
        // the program.
        probe.join();
        lockedElsewhere.push_back (locked);
    };
    // Calls the node's note handler directly, in place of a message from the network.
    osc->onOscNote (*osc, 64, 0.5f, true);
    EXPECT_EQ (lockedElsewhere, (std::vector<bool> { true }));
}

TEST_F (MainComponentCanvasMenusTest, ScreenshotOfTheCanvasMenuWithItsInstrumentsBranch)
{
    knowTheSyntheticList();
    main.showCanvasContextMenu ({});
    const auto top = menus.last().items;
    // One column per level, from the whole menu down to the plug-ins of one maker, as a user would
    // have them open side by side.
    const std::vector<std::vector<CapturedItem>> columns { top, at (top, { "Instruments" }), at (top, { "Instruments", "VST3" }),
                                                           at (top, { "Instruments", "VST3", "Acme" }) };

    juce::Image image (juce::Image::ARGB, 1200, 260, true);
    std::vector<juce::Rectangle<int>> areas;
    {
        // Lives in a block of its own, so drawing has ended before the pixels are read below.
        juce::Graphics g (image);
        g.fillAll (juce::Colours::darkgrey);
        int x = 0;
        for (const auto& column : columns)
        {
            // The last column shows its first instrument as under the mouse.
            const int highlighted = &column == &columns.back() ? 1001 : 0;
            areas.push_back (zarpo::testing::MenuCapture::paintMenu (g, column, { x, 0 }, juce::LookAndFeel::getDefaultLookAndFeel(),
                                                                     highlighted));
            // The next column starts four pixels to the right of this one, whatever width its
            // texts needed.
            x = areas.back().getRight() + 4;
        }
    }
    // Text was drawn in each column's first row.
    for (const auto& area : areas)
    {
        // A column past the right edge would be cut off in the picture, and its pixels could not
        // be read.
        ASSERT_LE (area.getRight(), image.getWidth());
        std::set<juce::uint32> colours;
        // Reads one line of pixels 16 below the column's top, through the first row.
        for (int x = area.getX(); x < area.getRight(); ++x)
            colours.insert (image.getPixelAt (x, area.getY() + 16).getARGB());
        // A plain row shows a background and perhaps a border colour; the smoothed edges of
        // letters add more, so over two colours means that text was drawn.
        EXPECT_GT (colours.size(), 2u) << area.getX();
    }
    zarpo::testing::saveShot (image, "MainComponentCanvasMenus", "canvas menu instruments");
}
