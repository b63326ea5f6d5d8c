/*
 * Drives an ArrangementPanel with synthetic mouse, wheel, menu and dialog input, then checks the
 * song, the clock's end beat, the scroll offset and the painted pixels. The fixture gives each
 * test its own project and panel, and addSections fills the song. Expected positions follow from
 * the layout: the timeline starts at x 38 and a bar takes 30 px until a test zooms, with four
 * beats to the bar. Start bars and the end beat are derived from section lengths, so many tests
 * change a length and then read those. Where a refresh of the end has to be seen, the end beat is
 * first set to -1.
 */
#include "ui/arrangement/ArrangementPanel.h"

#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

namespace
{
// Shared setup for the panel tests. The song starts empty, so a test that needs blocks has to call
// addSections before it sends mouse input.
class ArrangementPanelTest : public ::testing::Test
{
protected:
    // The panel keeps 66 px for itself: 38 to the left of the timeline and 28 to its right, so 666
    // leaves 600.
    ArrangementPanelTest() { panel.setSize (666, 44); }   // a timeline of 600 px for the mouse
    // The destructor's body runs before the members are destroyed, so a dialog left open by a
    // failed test is closed while the panel and project it may refer to still exist.
    ~ArrangementPanelTest() override { closeAllModals(); }

    SongArrangement& song() { return project->getSongArrangement(); }
    // Appends one section per length, in order. makeNewSection gets the current count, so names
    // run on from "Section 1" even over several calls. The panel is refreshed last because the
    // song is changed behind its back here.
    void addSections (std::initializer_list<int> lengths, bool songMode = true)
    {
        for (int length : lengths)
        {
            auto section = ArrangementPanel::makeNewSection (song().getNumSections());
            section.lengthBars = length;
            song().addSection (section);
        }
        song().setSongMode (songMode);
        panel.refreshEnableState();
    }

    // The order of these members matters: the panel takes the project's pointer and the mouse
    // takes the panel, and destruction runs in reverse, so each one goes before what it depends
    // on.
    ScopedLookAndFeel lookAndFeel;
    UiTestProject project;
    ArrangementPanel panel { project.project.get() };
    SyntheticMouse mouse { panel };
};

const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
} // namespace

TEST_F (ArrangementPanelTest, EmptyArrangementShowsNoBlocksAndIgnoresTheMouse)
{
    const auto shot = snapshotOf (panel);
    // The expected colour is derived from the look and feel in the same way each time, so a
    // changed theme does not break the pixel checks.
    const auto background = LF::getBackgroundColour().darker (0.1f);
    EXPECT_EQ (inkCount (shot, { 36, 2, 602, 40 }, background, 2), 0) << "no blocks and no scrim";
    // x 100 would lie inside a first block if there were one. With no sections, the press must not
    // start a resize and the double click must not open the editor.
    mouse.press ({ 100.0f, 20.0f });
    EXPECT_FALSE (panel.isResizing());
    mouse.release ({ 100.0f, 20.0f });
    mouse.doubleClick ({ 100.0f, 20.0f });
    EXPECT_EQ (topAlert(), nullptr);

    // A panel may be made without a project; painting it must work with nothing to read from.
    ArrangementPanel detached (nullptr);
    const auto bare = snapshotOf (detached, 300, 44);
    // The first term counts background pixels over the whole panel, the other two count the
    // differing pixels inside the button areas. They add up to 300 * 44 only if no pixel outside
    // those two areas differs from the background.
    EXPECT_EQ (countNear (bare, { 0, 0, 300, 44 }, background, 2) + inkCount (bare, { 2, 2, 32, 40 }, background, 2)
                   + inkCount (bare, { 274, 2, 24, 40 }, background, 2),
               300 * 44)
        << "only the background and the two buttons";
}

TEST_F (ArrangementPanelTest, HitTestsUseTheTimelineOriginAt38)
{
    // At 30 px a bar, section 0 covers x 38 up to 278 (8 * 30 = 240 px) and section 1 covers 278
    // up to 398.
    addSections ({ 8, 4 });
    struct Row { float x; int section; bool nearEdge; };
    // A block's right end is exclusive: 277 is still section 0 and 278 already section 1. The edge
    // zone lies inside the block, so 273 (5 px before 278) is near and 272 (6 px before) is not.
    const Row rows[] = { { 37.0f, -1, false }, { 38.0f, 0, false }, { 277.0f, 0, true }, { 273.0f, 0, true },
                         { 272.0f, 0, false }, { 278.0f, 1, false }, { 397.0f, 1, true }, { 398.0f, -1, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.x);
        EXPECT_EQ (panel.getSectionAtX (row.x), row.section);
        if (row.section >= 0)
            EXPECT_EQ (panel.isNearRightEdge (row.x, row.section), row.nearEdge);
    }
    // Index 5 does not exist in a song of two sections; the answer is false rather than an access
    // out of range.
    EXPECT_FALSE (panel.isNearRightEdge (100.0f, 5));
    EXPECT_EQ (panel.getTimelineWidth(), 600);
}

TEST_F (ArrangementPanelTest, DraggingTheRightEdgeResizesInWholeBars)
{
    addSections ({ 1, 8 });
    // -1 is no end this song can produce, so any refresh during the drag would show.
    project->getClock().setEndBeat (-1.0);
    struct Row { const char* name; float dx; int length; };
    // The length comes from the distance dragged, not from where the pointer ends. 45 px is 1.5
    // bars, so 1 + 1.5 gives 3 after rounding up, while the pointer itself at x 111 is only (111 -
    // 38) / 30 = 2.43 bars into the song. 44 px is 1.47 bars and gives 2.
    const Row rows[] = { { "100 px left stays at 1 bar", -100.0f, 1 }, { "45 px right is 1.5 bars, rounded up", 45.0f, 3 },
                         { "44 px right", 44.0f, 2 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Writing the length directly leaves the next section's start bar at the value from the
        // previous row, hence the rebuild after it.
        song().getSection (0)->lengthBars = 1;
        song().rebuildStartBars();
        // x 66 is 2 px inside the right end of the one-bar block, within the zone that starts a
        // resize instead of a plain press.
        const float edge = 38.0f + 30.0f - 2.0f;
        mouse.press ({ edge, 20.0f });
        ASSERT_TRUE (panel.isResizing());
        mouse.drag ({ edge + row.dx, 20.0f });
        EXPECT_EQ (song().getSection (0)->lengthBars, row.length);
        EXPECT_EQ (song().getSection (1)->startBar, row.length) << "start bars follow";
        EXPECT_DOUBLE_EQ (project->getClock().getEndBeat(), -1.0) << "the end waits for the release";
        mouse.release ({ edge + row.dx, 20.0f });
        EXPECT_FALSE (panel.isResizing());
        // The release sets the end from the whole song: for the second row (3 + 8) * 4 = 44 beats.
        EXPECT_DOUBLE_EQ (project->getClock().getEndBeat(), (row.length + 8) * 4.0);
        // Puts the marker value back, or the next row could not tell an early refresh from the end
        // left by this one.
        project->getClock().setEndBeat (-1.0);
    }
}

TEST_F (ArrangementPanelTest, WheelZoomsAboutTheMouseWithinItsLimits)
{
    addSections ({ 64 });
    struct Row { const char* name; float startZoom, startScroll, delta, zoom; };
    // One notch multiplies the zoom by 1.3, so 30 becomes 39. The other rows start at the limits
    // of 80 and 4, where the zoom must stay and the scroll must not drift.
    const Row rows[] = { { "zoom in", 30.0f, 0.0f, 1.0f, 39.0f },
                         { "at the maximum", 80.0f, 200.0f, 1.0f, 80.0f },
                         { "at the minimum", 4.0f, 0.0f, -2.0f, 4.0f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        panel.setZoom (row.startZoom);
        panel.setScrollOffset (row.startScroll);
        const float mouseX = 238.0f;
        // xToBar counts from the timeline's left end, so the origin of 38 is taken off first. Here
        // the mouse is 200 px in, which is bar 200 / 30 = 6.67 in the first row.
        const float barUnderMouse = panel.xToBar (mouseX - 38.0f);
        mouse.wheel ({ mouseX, 20.0f }, row.delta, ctrl);
        EXPECT_FLOAT_EQ (panel.getZoom(), row.zoom);
        // To hold that bar in place the zoom has to move the scroll too: 6.67 bars at 39 px are
        // 260 px, so the first row ends 60 px scrolled.
        EXPECT_NEAR (panel.xToBar (mouseX - 38.0f), barUnderMouse, 1.0e-3);
    }

    // A plain wheel scrolls three bars a notch; the clamp keeps it inside the song.
    panel.setZoom (30.0f);
    // Three bars are 90 px at this zoom, so one notch up goes from 300 to 210.
    panel.setScrollOffset (300.0f);
    mouse.wheel ({ 200.0f, 20.0f }, 1.0f);
    EXPECT_FLOAT_EQ (panel.getScrollOffset(), 210.0f);
    mouse.wheel ({ 200.0f, 20.0f }, 100.0f);
    EXPECT_FLOAT_EQ (panel.getScrollOffset(), 0.0f);
    mouse.wheel ({ 200.0f, 20.0f }, -100.0f);
    // The far limit lets the view run 60 px past the song's end: 64 bars are 1920 px, less the 600
    // px view, plus 60, which is 1380.
    EXPECT_FLOAT_EQ (panel.getScrollOffset(), 64.0f * 30.0f - 600.0f + 60.0f);
}

TEST_F (ArrangementPanelTest, FollowsThePlayheadOnlyInSongMode)
{
    addSections ({ 32, 32 });
    project->getClock().startAtBeat (68.0);   // 17 bars: 510 px, 85 % of the timeline
    // Following needs a running clock; without this check the last part of the test could pass for
    // the wrong reason.
    ASSERT_TRUE (project->isPlaying());
    panel.autoFollowPlayhead();
    // Near the right end of the view the panel scrolls on so that the playhead lands at 180 px, 30
    // % of the 600.
    EXPECT_FLOAT_EQ (panel.getScrollOffset(), 510.0f - 180.0f);

    // Behind the view, the playhead is put at 10 %.
    panel.setScrollOffset (700.0f);
    panel.autoFollowPlayhead();
    EXPECT_FLOAT_EQ (panel.getScrollOffset(), 510.0f - 60.0f);

    // The clock still plays at the same beat and the scroll is back at 0, the state that gave 330
    // above. Only the song mode differs, so it alone must stop the scrolling.
    song().setSongMode (false);
    panel.setScrollOffset (0.0f);
    panel.autoFollowPlayhead();
    EXPECT_FLOAT_EQ (panel.getScrollOffset(), 0.0f);
    project->stop();
}

TEST_F (ArrangementPanelTest, SectionEditorReadsItsFields)
{
    addSections ({ 8, 8 });
    struct Row { const char* name; const char* scene; const char* length; const char* crossfade; int sceneIndex, lengthBars; double beats; };
    // A dash or an empty scene clears the scene to -1, whereas text that names no scene keeps the
    // old index 5. Lengths below 1 or without digits become 1, and negative or unreadable
    // crossfades become 0.
    const Row rows[] = {
        { "lower-case c", "c", "4", "2.5", 2, 4, 2.5 },
        { "dash with blanks", " - ", "0", "-3", -1, 1, 0.0 },
        { "empty scene", "", "abc", "x", -1, 1, 0.0 },
        { "Q is no scene", "Q", "12", "1", 5, 12, 1.0 },
        { "AB is no scene", "AB", "16", "0", 5, 16, 0.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row starts from scene 5, so a rejected entry can be told from one that was stored.
        // The editor shows this index as the letter F.
        song().getSection (0)->sceneIndex = 5;
        song().getSection (0)->name = "Section 1";
        panel.showSectionEditor (0);
        auto* alert = topAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Edit Section");
        EXPECT_EQ (alert->getTextEditorContents ("scene"), "F");
        alert->getTextEditor ("name")->setText ("Verse");
        alert->getTextEditor ("scene")->setText (row.scene);
        alert->getTextEditor ("length")->setText (row.length);
        alert->getTextEditor ("crossfade")->setText (row.crossfade);
        // Answer 1 accepts the dialog and 0, used in later tests, dismisses it. The fields reach
        // the song only after the accepting answer.
        answerTopModal (1);
        const auto& s = *song().getSection (0);
        EXPECT_EQ (s.name, "Verse");
        EXPECT_EQ (s.sceneIndex, row.sceneIndex);
        EXPECT_EQ (s.lengthBars, row.lengthBars);
        EXPECT_DOUBLE_EQ (s.crossfadeBeats, row.beats);
        // Section 0 starts at bar 0, so the next start bar equals the new length. It shows that
        // the editor also rebuilds the start bars.
        EXPECT_EQ (song().getSection (1)->startBar, row.lengthBars);
    }
    // The last row was "AB", which kept scene 5, so the block text has the letter F in brackets
    // after the name.
    EXPECT_EQ (panel.getBlockText (*song().getSection (0)), "Verse [F]");
    EXPECT_EQ (panel.getBlockText (*song().getSection (1)), "Section 2");
}

TEST_F (ArrangementPanelTest, SectionEditorChangesNothingOnceItsSectionMoved)
{
    addSections ({ 8, 8, 8 });
    panel.showSectionEditor (1);
    ASSERT_NE (topAlert(), nullptr);
    EXPECT_EQ (topAlert()->getTextEditorContents ("crossfade"), "0.0");
    topAlert()->getTextEditor ("length")->setText ("2");
    // Removing section 0 moves "Section 2" to index 0 and "Section 3" to index 1. An editor that
    // kept only the index would now write the length of 2 into "Section 3".
    song().removeSection (0);   // another section now has index 1
    answerTopModal (1);
    EXPECT_EQ (song().getSection (1)->lengthBars, 8);
    EXPECT_EQ (song().getSection (1)->name, "Section 3");

    // x 50 is 12 px into the first block, which is "Section 2" since the removal. The double click
    // has to open the editor for what is there now.
    mouse.doubleClick ({ 50.0f, 20.0f });
    ASSERT_NE (topAlert(), nullptr);
    EXPECT_EQ (topAlert()->getTextEditorContents ("name"), "Section 2");
    answerTopModal (0);
}

TEST_F (ArrangementPanelTest, MenuAndButtonsEditTheSongAndRefreshTheEnd)
{
    // Has to exist before the first right click, as the test reads and answers the menus through
    // it.
    MenuCapture menus;
    addSections ({ 8 });
    mouse.press ({ 60.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Add Section After", "Duplicate", "Edit...", "Remove" }));
    // Choices are numbered from 1 in the order of the texts above, so 2 is "Duplicate". The copy
    // goes right after its original, making 16 bars or 64 beats.
    menus.choose (2);
    ASSERT_EQ (song().getNumSections(), 2);
    EXPECT_EQ (song().getSection (1)->name, "Section 1 (copy)");
    EXPECT_DOUBLE_EQ (project->getClock().getEndBeat(), 64.0);

    mouse.press ({ 60.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    menus.choose (1);
    ASSERT_EQ (song().getNumSections(), 3);
    // The new section is named after the count, not its place: there were two sections, so it is
    // "Section 3" although it sits at index 1. The copy moves on to index 2 and starts at bar 16.
    EXPECT_EQ (song().getSection (1)->name, "Section 3");
    EXPECT_EQ (song().getSection (1)->lengthBars, 8);
    EXPECT_EQ (song().getSection (2)->startBar, 16);

    mouse.press ({ 60.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    menus.choose (4);
    EXPECT_EQ (song().getNumSections(), 2);
    EXPECT_EQ (song().getSection (0)->name, "Section 3");
    // Three sections of 8 bars made 96 beats; removing the first leaves 16 bars, so the end must
    // come back to 64.
    EXPECT_DOUBLE_EQ (project->getClock().getEndBeat(), 64.0);

    mouse.press ({ 60.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    menus.choose (3);
    ASSERT_NE (topAlert(), nullptr);
    answerTopModal (0);

    clickButton (panel.getEnableToggle());
    EXPECT_FALSE (song().isSongMode());
    // With song mode off the clock has no song end, which is expressed as -1.
    EXPECT_DOUBLE_EQ (project->getClock().getEndBeat(), -1.0);
    clickButton (panel.getEnableToggle());
    EXPECT_TRUE (song().isSongMode());

    // The 65th section is never added, but the end is refreshed all the same.
    while (song().getNumSections() < SongArrangement::maxSections)
        clickButton (panel.getAddButton());
    EXPECT_EQ (song().getSection (63)->name, "Section 64");
    // The song is full now, so its length will not change; only the marker value can show that the
    // click still refreshed the end.
    project->getClock().setEndBeat (-1.0);
    clickButton (panel.getAddButton());
    EXPECT_EQ (song().getNumSections(), 64);
    EXPECT_DOUBLE_EQ (project->getClock().getEndBeat(), song().getTotalBeats (4));
    // Duplicating has to respect the same limit as the add button.
    mouse.press ({ 60.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    menus.choose (2);
    EXPECT_EQ (song().getNumSections(), 64);
}

TEST_F (ArrangementPanelTest, PaintsBlocksCurvesAndTheScrim)
{
    panel.setSize (900, 44);
    // 28 bars are 112 beats and 840 px, just over the 834 px timeline of a 900 px panel, so the
    // blocks fill the view.
    addSections ({ 4, 4, 8, 4, 4, 4 });
    // Sections 2 and 5 get no scene, the others their own index, so both kinds of block are
    // painted.
    for (int i = 0; i < 6; ++i)
        song().getSection (i)->sceneIndex = i % 3 == 2 ? -1 : i;
    // Taken before any automation exists; the probes below compare against it, so a difference can
    // only come from the curves.
    const auto plain = snapshotOf (panel);
    auto& matrix = project->getModulationMatrix();
    auto* rise = matrix.addAutomation ("Rise");
    rise->addBreakpoint (0.0, 0.0f);
    rise->addBreakpoint (112.0, 1.0f);   // the song's end: a diagonal over the whole timeline
    matrix.addAutomation ("Empty");      // without points: no curve, no colour taken
    auto* steps = matrix.addAutomation ("Steps");
    // Mode 1 holds each value until the next point: 0.8 up to beat 56 (x 458), then 0.2.
    steps->interpolation = 1;
    steps->addBreakpoint (0.0, 0.8f);
    steps->addBreakpoint (56.0, 0.2f);

    const auto shot = snapshotOf (panel);
    saveShot (shot, "ArrangementPanel", "six-sections-two-curves");
    const auto background = LF::getBackgroundColour().darker (0.1f);
    const auto blockA = background.overlaidWith (LF::getCategoricalColour (0).withAlpha (0.4f));
    EXPECT_TRUE (regionHolds (shot, { 44, 4, 16, 3 }, blockA, 4));
    struct Probe { const char* name; int x, y; bool curve; };
    // The rows fit 40 px for values 0 to 1, with 0 at y 42: 0.8 is at 42 - 32 = 10 and 0.2 at 34.
    // At x 100 the song is at beat 8.3, where the rise has reached 0.07, hence y 39.
    const Probe probes[] = { { "rise near its start", 100, 39, true }, { "steps at 0.8", 100, 10, true },
                             { "steps at 0.2 after beat 56", 700, 34, true }, { "between the curves", 100, 25, false } };
    for (const auto& probe : probes)
    {
        SCOPED_TRACE (probe.name);
        // Two rows are compared because the thin stroke is spread over both, and either alone may
        // change too little.
        const bool changed = ! coloursNear (plain.getPixelAt (probe.x, probe.y), shot.getPixelAt (probe.x, probe.y), 8)
                             || ! coloursNear (plain.getPixelAt (probe.x, probe.y + 1), shot.getPixelAt (probe.x, probe.y + 1), 8);
        EXPECT_EQ (changed, probe.curve);
    }
    // The second curve with points takes the second colour (its 1.5 px stroke covers three
    // quarters of each of the two rows it crosses).
    EXPECT_TRUE (regionHolds (shot, { 95, 9, 10, 2 }, blockA.overlaidWith (LF::getCategoricalColour (1).withAlpha (0.7f * 0.75f)), 20));
    // The same blend with the first colour must be absent, which would appear if colours were
    // handed out without regard to the curves already drawn.
    EXPECT_TRUE (regionLacks (shot, { 95, 9, 10, 2 }, blockA.overlaidWith (LF::getCategoricalColour (0).withAlpha (0.7f * 0.75f)), 6));

    song().setSongMode (false);
    const auto dimmed = snapshotOf (panel);
    saveShot (dimmed, "ArrangementPanel", "song-mode-off");
    // The colour found in the undimmed block must be gone here, since the scrim lies over the same
    // pixels.
    EXPECT_TRUE (regionLacks (dimmed, { 40, 6, 20, 4 }, blockA, 4)) << "the scrim dims the blocks";
}
} // namespace zarpo
