/*
 * Drives a node canvas with synthetic mouse and key input and checks what comes out: the
 * selection, the view, node positions and the lines a listener log records. The tests share a
 * fixture that puts three boxes on one canvas, and they compare the log by exact text and order.
 * That is why the log is emptied after the setup of a step and just before its input. The canvas
 * reports commands such as deletion to its listeners, so a node stays in place unless the test's
 * own callback takes it away.
 */
#include "WorkingCanvas.h"

#include "composition/GroupNode.h"
#include "composition/LiveCode.h"
#include "ui/canvas/MinimapOverlay.h"

namespace zarpo
{
namespace
{
using namespace zarpo::testing;
using Mods = juce::ModifierKeys;

/** Three plain boxes in a row on a real project: A at (100, 100), B at (400, 100), C at (700, 100). */
struct ThreeBoxes : WorkingCanvas
{
    // The initialisers run in declaration order, so A, B and C join the canvas in that order. The
    // band, deletion and move tests expect their results in the same order.
    LiveCode* a = add (std::make_unique<LiveCode>(), "A", 100.0f, 100.0f);
    LiveCode* b = add (std::make_unique<LiveCode>(), "B", 400.0f, 100.0f);
    LiveCode* c = add (std::make_unique<LiveCode>(), "C", 700.0f, 100.0f);

    // Keeps the order of the canvas's selection, so a comparison checks the order as well as the
    // members.
    juce::StringArray selectedNames() const
    {
        juce::StringArray names;
        for (auto* s : canvas.getSelection())
            names.add (s->getNode()->name);
        return names;
    }
};
} // namespace

TEST_F (ThreeBoxes, RightPressesReportTheWorldPointOrTheBoxMenu)
{
    canvas.removeNode (a);   // its corner would sit right under the press
    // The anchor keeps its world point while the zoom doubles: world x is -100, so the pan becomes
    // -100 + 2 * 100 = 100. The press at (300, 200) then maps to ((300 - 100) / 2, 200 / 2) =
    // (100, 100).
    canvas.setZoomLevel (2.0f, { -100.0f, 0.0f });   // pan (100, 0)
    ASSERT_EQ (canvas.getPanOffset(), juce::Point<float> (100.0f, 0.0f));
    SyntheticMouse mouse (canvas);
    mouse.click ({ 300.0f, 200.0f }, Mods::rightButtonModifier);
    EXPECT_EQ (log.lines.joinIntoString ("|"), "canvas menu 100, 100");

    log.lines.clear();
    // World (450, 150) is 50 units inside B's corner on both axes, and lands on screen at (2 * 450
    // + 100, 2 * 150) = (1000, 300).
    const auto onB = canvas.worldToScreen ({ 450.0f, 150.0f });
    // With both buttons held the press still counts as a menu press, and B is selected before its
    // menu is reported.
    mouse.click (onB, Mods::rightButtonModifier | Mods::leftButtonModifier);
    EXPECT_EQ (log.lines, juce::StringArray ({ "selected B", "menu B" }));
    EXPECT_EQ (canvas.getPrimarySelection(), box (b));
}

TEST_F (ThreeBoxes, RubberBandsSelectWhatTheyTouchInListOrder)
{
    struct Case
    {
        const char* name;
        Mods mods;
        juce::Point<float> from, to;
        juce::StringArray selected, log;
    };
    // Touching is enough: the band from (380, 60) to (420, 120) covers just the 20 by 20 corner of
    // B that starts at (400, 100). With Ctrl the old selection stays and no "cleared" is logged.
    const Case cases[] {
        { "Ctrl keeps A and adds B and C", Mods::leftButtonModifier | Mods::commandModifier, { 380, 60 }, { 1000, 160 },
          { "A", "B", "C" }, { "selected B", "selected C" } },
        { "a plain band clears first", Mods::leftButtonModifier, { 380, 60 }, { 420, 120 }, { "B" }, { "cleared", "selected B" } },
        { "a band over nothing", Mods::leftButtonModifier, { 300, 400 }, { 900, 600 }, {}, { "cleared" } },
        { "a click without movement", Mods::leftButtonModifier, { 300, 400 }, { 300, 400 }, {}, { "cleared" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts with A selected, so a band that clears has something to clear. The line
        // this logs is dropped before the press.
        canvas.selectNode (box (a));
        log.lines.clear();
        SyntheticMouse mouse (canvas);
        mouse.press (c.from, c.mods);
        // The band is active from the press on, before any drag, which is how a click without
        // movement goes through the same path and clears.
        EXPECT_TRUE (canvas.isRubberBandActive());
        mouse.drag (c.to);
        mouse.release (c.to);
        EXPECT_FALSE (canvas.isRubberBandActive());
        EXPECT_EQ (selectedNames(), c.selected);
        EXPECT_EQ (log.lines, c.log);
        // The last box selected is the primary one. An empty selection has no last name and no
        // primary to read, hence the guard.
        if (! c.selected.isEmpty())
        {
            EXPECT_EQ (canvas.getPrimarySelection()->getNode()->name, c.selected[c.selected.size() - 1]);
        }
    }

    // A press within 8 pixels of a box starts no band and keeps the selection.
    canvas.selectNode (box (a));
    log.lines.clear();
    // x = 95 is 5 pixels left of A's edge at 100, and y = 150 is within A's height.
    SyntheticMouse (canvas).press ({ 95.0f, 150.0f });
    EXPECT_FALSE (canvas.isRubberBandActive());
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST_F (ThreeBoxes, MiddleButtonPansEveryBoxAndCable)
{
    canvas.createVisualConnection (box (a), box (b), 0, 0);
    // Taken before the pan, as the reference the moved cable is compared with.
    const auto cableBefore = canvas.getCables().front()->getBounds();
    SyntheticMouse mouse (canvas);
    mouse.press ({ 500.0f, 500.0f }, Mods::middleButtonModifier);
    EXPECT_TRUE (canvas.isPanning());
    EXPECT_NE (canvas.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));   // the grabbing hand
    // Drag positions are absolute, and the pan follows the distance from the press at (500, 500).
    // The first drag gives (30, -20), the second (50, 20); adding the two up would wrongly give
    // (80, 0).
    mouse.drag ({ 530.0f, 480.0f });
    mouse.drag ({ 550.0f, 520.0f });
    EXPECT_EQ (canvas.getPanOffset(), juce::Point<float> (50.0f, 20.0f));
    EXPECT_EQ (box (c)->getPosition(), juce::Point<int> (750, 120));
    auto& cable = *canvas.getCables().front();
    EXPECT_EQ (cable.getBounds(), cableBefore.translated (50, 20));
    // After a shift by whole pixels the ends of the path must still meet the ports exactly, so
    // plain equality is used.
    EXPECT_EQ (cable.getPointOnPath (0.0f) + cable.getPosition().toFloat(), outputPortOf (a));
    EXPECT_EQ (cable.getPointOnPath (1.0f) + cable.getPosition().toFloat(), inputPortOf (b));
    mouse.drag ({ 550.5f, 520.25f });   // a fraction of a pixel: the path is built again
    // With a fraction in the pan, adding the path's point to the cable's whole-pixel position can
    // round, so these two checks allow a small difference.
    EXPECT_NEAR (cable.getPointOnPath (0.0f).x + (float) cable.getX(), outputPortOf (a).x, 1.0e-3f);
    EXPECT_NEAR (cable.getPointOnPath (1.0f).y + (float) cable.getY(), inputPortOf (b).y, 1.0e-3f);
    mouse.drag ({ 550.0f, 520.0f });
    mouse.release ({ 550.0f, 520.0f });
    EXPECT_FALSE (canvas.isPanning());
    EXPECT_EQ (canvas.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_TRUE (log.lines.isEmpty());   // panning selects nothing
}

TEST_F (ThreeBoxes, KeysRunTheirCommandsOnlyWhenTheyApply)
{
    using K = juce::KeyPress;
    // Gives the Escape case a group to enter; the other cases stay at top level.
    auto* group = add (std::make_unique<GroupNode>(), "G", 0.0f, 400.0f);
    struct Case
    {
        const char* name;
        K key;
        bool selectB, insideGroup;
        bool used;
        juce::StringArray log;
    };
    // "used" is what the key handler returns: false means the key had nothing to act on and is
    // left for others. Delete with an empty selection and Escape at top level are such cases,
    // though both keys are bound.
    const Case cases[] {
        { "Delete with nothing selected", K (K::deleteKey), false, false, false, {} },
        { "Delete with B", K (K::deleteKey), true, false, true, { "delete B" } },
        { "plain Backspace, bound to nothing", K (K::backspaceKey), true, false, true, { "delete B" } },
        { "Shift+Backspace", K (K::backspaceKey, Mods::shiftModifier, 0), true, false, false, {} },
        { "C without a primary", K ('c'), false, false, false, {} },
        { "C with B", K ('c'), true, false, true, { "connect B" } },
        { "D with B", K ('d'), true, false, true, { "disconnect B" } },
        { "Escape at top level", K (K::escapeKey), false, false, false, {} },
        { "Escape inside a group", K (K::escapeKey), false, true, true, { "cleared" } },
        { "an unbound key", K ('q'), true, false, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The group is entered before the selection is set and the log emptied, so the "cleared"
        // expected from Escape can come only from leaving the group.
        if (c.insideGroup)
            canvas.enterGroupView (group->id.toString());
        if (c.selectB)
            canvas.selectNode (box (b));
        else
            canvas.deselectAll();
        log.lines.clear();
        EXPECT_EQ (pressKey (canvas, c.key), c.used);
        // "delete B" is a report to the listener, which here leaves the node alone, so later cases
        // can select B again.
        EXPECT_EQ (log.lines, c.log);
        EXPECT_TRUE (canvas.getOpenGroupId().isEmpty());
    }

    // Starting from no pan, the anchor (10, 10) gives a pan of 10 - 2 * 10 = -10 on both axes, so
    // Home has both a zoom and a pan to reset.
    canvas.setZoomLevel (2.0f, { 10.0f, 10.0f });
    EXPECT_TRUE (pressKey (canvas, K (K::homeKey)));
    EXPECT_FLOAT_EQ (canvas.getZoomLevel(), 1.0f);
    EXPECT_EQ (canvas.getPanOffset(), juce::Point<float>());
    EXPECT_TRUE (pressKey (canvas, K (K::tabKey)));
    EXPECT_FALSE (canvas.getMinimap()->isVisible());

    // Without a shortcut table only the Backspace fallback remains.
    NodeCanvas bare (setup.project.get(), nullptr);
    bare.addNode (a);
    bare.addListener (&log);
    // Node A now has a box on each of two canvases, so the box must be looked up in this one.
    bare.selectNode (bare.findNodeComponentForNode (a));
    log.lines.clear();
    EXPECT_FALSE (pressKey (bare, K (K::homeKey)));
    EXPECT_TRUE (pressKey (bare, K (K::backspaceKey)));
    EXPECT_EQ (log.lines, juce::StringArray ({ "delete A" }));
    bare.removeListener (&log);
}

// Deletion calls out to listeners, which may rebuild or remove boxes during the loop. A box
// pointer taken before the first call could be dangling by the second, so each node has to be
// looked up anew.
TEST_F (ThreeBoxes, DeletingASelectionFindsEveryNodeAgainAfterEachDeletion)
{
    for (auto* n : { a, b, c })
        canvas.addToSelection (box (n));
    // The first deletion rebuilds the canvas as a reload would: every box is new.
    int deletions = 0;
    log.onDelete = [&] (CompositionNode*) {
        if (++deletions == 1)
        {
            canvas.clearNodes();
            for (auto* n : { a, b, c })
                canvas.addNode (n);
        }
    };
    log.lines.clear();
    EXPECT_TRUE (pressKey (canvas, juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (log.lines, juce::StringArray ({ "delete A", "delete B", "delete C" }));

    // A deletion that takes another selected node with it skips that one.
    for (auto* n : { a, b, c })
        canvas.addToSelection (box (n));
    // Replaces the rebuilding callback. When A is reported, B's box disappears from the canvas, so
    // the lookup for B finds nothing and no "delete B" follows, while C is still reached.
    log.onDelete = [&] (CompositionNode* n) {
        if (n == a)
            canvas.removeNode (b);
    };
    log.lines.clear();
    EXPECT_TRUE (pressKey (canvas, juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (log.lines, juce::StringArray ({ "delete A", "delete C" }));
}

TEST_F (ThreeBoxes, BoxGesturesReachTheListenersAndMoveTheSelectionTogether)
{
    for (auto* n : { a, b, c })
        canvas.addToSelection (box (n));
    log.lines.clear();
    // The mouse works in B's own coordinates: (70, 60) is a point inside the box, not on the
    // canvas.
    SyntheticMouse mouse (*box (b));
    mouse.press ({ 70.0f, 60.0f });
    mouse.drag ({ 90.0f, 50.0f });
    mouse.release ({ 90.0f, 50.0f });
    // Pressing a box that is already selected keeps the whole selection and logs nothing. The end
    // of the move is reported once per selected node, in selection order, not just for the dragged
    // B.
    EXPECT_EQ (log.lines, juce::StringArray ({ "move ended A", "move ended B", "move ended C" }));
    for (auto* n : { a, b, c })
    {
        SCOPED_TRACE (n->name.toRawUTF8());
        EXPECT_FLOAT_EQ (n->posY, 90.0f);   // one delta of (20, -10) for all three
    }
    EXPECT_FLOAT_EQ (a->posX, 120.0f);
    EXPECT_FLOAT_EQ (c->posX, 720.0f);

    // Ctrl on a selected box takes it out; the last remaining becomes primary.
    log.lines.clear();
    SyntheticMouse (*box (c)).click ({ 70.0f, 60.0f }, Mods::leftButtonModifier | Mods::commandModifier);
    EXPECT_EQ (selectedNames(), juce::StringArray ({ "A", "B" }));
    EXPECT_EQ (canvas.getPrimarySelection(), box (b));
    // Removing C makes B primary, which is reported as a selection. The release then reports a
    // move end for the two boxes left, even though nothing moved.
    EXPECT_EQ (log.lines, juce::StringArray ({ "selected B", "move ended A", "move ended B" }));

    // A double-click on a body reports the node.
    log.lines.clear();
    SyntheticMouse (*box (a)).doubleClick ({ 70.0f, 60.0f });
    // Only this line is looked for, because the presses of a double-click can log selection and
    // move lines too.
    EXPECT_TRUE (log.lines.contains ("double A"));
}

TEST_F (ThreeBoxes, AMovedGroupCarriesItsMembers)
{
    auto* group = add (std::make_unique<GroupNode>(), "G", 100.0f, 400.0f);
    // Membership has two sides, the id on the member and the child list on the group, and both are
    // written here. As this bypasses the canvas, it has to be told to apply the grouping
    // afterwards.
    for (auto* n : { b, c })
    {
        n->groupId = group->id.toString();
        group->addChild (n->id.toString());
    }
    canvas.applyGroupVisibility();
    SyntheticMouse mouse (*box (group));
    mouse.press ({ 80.0f, 30.0f });
    // The delta is (30, -20): B goes from (400, 100) to (430, 80) and C from (700, 100) to (730,
    // 80), though only the group was dragged.
    mouse.drag ({ 110.0f, 10.0f });
    mouse.release ({ 110.0f, 10.0f });
    EXPECT_FLOAT_EQ (group->posX, 130.0f);
    EXPECT_FLOAT_EQ (b->posX, 430.0f);
    EXPECT_FLOAT_EQ (b->posY, 80.0f);
    EXPECT_FLOAT_EQ (c->posX, 730.0f);
    EXPECT_FLOAT_EQ (a->posX, 100.0f);   // not a member
    EXPECT_EQ (box (c)->getPosition(), juce::Point<int> (730, 80));
}
} // namespace zarpo
