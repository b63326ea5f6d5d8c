/*
 * Exercises the AutomationLanePanel on its own, with a project, in a pop-out window and inside its
 * modulation card. Input goes through the lane's controls or a synthetic mouse, and the results
 * are read back from the AutomationSource, which holds the points, the interpolation mode and the
 * recording state. The matrix hands out the source as a plain pointer and can remove it while a
 * lane or window still shows it, so several tests cover that case. Edits made through the lane are
 * counted by onEdited, while direct changes to the source are not. The visible beat range changes
 * only when the lane is told to work it out again.
 */
#include "ui/arrangement/AutomationLanePanel.h"

#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"
#include "ui/arrangement/AutomationCurve.h"
#include "ui/arrangement/AutomationEditorWindow.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/AutomationSourceCardImpl.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"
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
// A 400 x 120 lane: x 4 to 396 (392 px for 32 beats), y 26 to 118 (92 px for -1 to 1).
struct LaneFixture
{
    LaneFixture()
    {
        source = matrix.addAutomation ("Sweep");
        lane = std::make_unique<AutomationLanePanel> (source);
        lane->setSize (400, 120);
    }
    // The lane and any editor windows left open go first, while the matrix with their source and
    // the look and feel are still alive.
    ~LaneFixture()
    {
        lane.reset();
        AutomationEditorWindow::deleteAllOpenWindows();
    }

    // Turns a beat and a value into a mouse position through the lane's own mapping. The result
    // holds only for the current size and view range, so it should be asked for again after either
    // changes.
    juce::Point<float> at (double beat, float value) const { return { lane->beatToX (beat), lane->valueToY (value) }; }
    std::vector<AutomationSource::Breakpoint> points() const { return source->getBreakpointsCopy(); }

    ScopedLookAndFeel lookAndFeel;
    ModulationMatrix matrix;
    // Belongs to the matrix; the pointer must not be used after removeSource.
    AutomationSource* source = nullptr;
    std::unique_ptr<AutomationLanePanel> lane;
};

// Includes the left button because a drawing press is a left press with Shift held.
const auto shiftDown = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
} // namespace

TEST (AutomationLanePanel, ControlsDriveTheSource)
{
    LaneFixture f;
    int edits = 0;
    // Counts the edits: one for the end of the recording, three for the mode changes and one for
    // the clearing make the 5 expected at the end.
    f.lane->onEdited = [&] { ++edits; };
    EXPECT_EQ (f.lane->getTitle(), "Automation Editor");
    EXPECT_EQ (f.lane->getDescription(), "Parameter automation editor");
    EXPECT_EQ (f.lane->recButton.getTooltip(), "Arm automation recording");
    EXPECT_EQ (f.lane->clearButton.getTooltip(), "Clear all breakpoints");
    EXPECT_EQ (f.lane->openButton.getTooltip(), "Open in editor window");
    EXPECT_EQ (f.lane->openButton.getButtonText(), juce::String::charToString (0xe89d));

    clickButton (f.lane->recButton);
    EXPECT_TRUE (f.source->isRecording());
    clickButton (f.lane->recButton);
    EXPECT_FALSE (f.source->isRecording());
    EXPECT_EQ (edits, 1) << "the end of a recording is an edit";

    ASSERT_EQ (f.lane->interpolationBox.getNumItems(), 3);
    EXPECT_EQ (f.lane->interpolationBox.getSelectedId(), 1);
    struct Case { const char* text; int id; };
    // The box ids are the source's modes plus one. The order starts with "Step" because "Linear"
    // is already selected, and a combo box sends no notification when its selection stays the
    // same.
    for (const auto& c : { Case { "Step", 2 }, Case { "Smooth", 3 }, Case { "Linear", 1 } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (f.lane->interpolationBox.getItemText (c.id - 1), c.text);
        f.lane->interpolationBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (f.source->interpolation.load(), c.id - 1);
    }

    // Added on the source itself, so neither point counts as an edit and the view has to be
    // updated by hand.
    f.source->addBreakpoint (2.0, 0.5f);
    f.source->addBreakpoint (40.0, -0.5f);
    f.lane->updateViewRange();
    // The view ends 4 beats after the last point: 40 + 4.
    EXPECT_DOUBLE_EQ (f.lane->getViewEnd(), 44.0);
    saveShot (snapshotOf (*f.lane), "AutomationLanePanel", "two-breakpoints");
    clickButton (f.lane->clearButton);
    EXPECT_EQ (f.source->getNumBreakpoints(), 0);
    f.lane->updateViewRange();
    // With no points left the view falls back to its 32 beats.
    EXPECT_DOUBLE_EQ (f.lane->getViewEnd(), 32.0);
    EXPECT_EQ (edits, 5);
}

TEST (AutomationLanePanel, ShowsTheSourcesModeAndRecordingWhenMade)
{
    ScopedLookAndFeel lookAndFeel;
    ModulationMatrix matrix;
    auto* source = matrix.addAutomation ("Held");
    // Set before the lane is made: its controls have to start from the source's state, not from
    // their defaults.
    source->interpolation = 1;
    source->startRecording();
    AutomationLanePanel lane (source);
    EXPECT_EQ (lane.interpolationBox.getText(), "Step");
    EXPECT_TRUE (lane.recButton.getToggleState());
    source->stopRecording();

    auto* smooth = matrix.addAutomation ("Smooth");
    smooth->interpolation = 2;
    // Changing the source reads mode and recording state again, so the button is off although it
    // was on for the first source.
    lane.setSource (smooth);
    EXPECT_EQ (lane.interpolationBox.getText(), "Smooth");
    EXPECT_FALSE (lane.recButton.getToggleState());
}

TEST (AutomationLanePanel, MappingsAndTheirGuards)
{
    LaneFixture f;
    EXPECT_EQ (f.lane->getLaneArea(), juce::Rectangle<float> (4.0f, 26.0f, 392.0f, 92.0f));
    // 392 px for 32 beats are 12.25 px a beat, so beat 16 is at 4 + 196 = 200.
    EXPECT_FLOAT_EQ (f.lane->beatToX (16.0), 200.0f);
    EXPECT_DOUBLE_EQ (f.lane->xToBeat (200.0f), 16.0);
    EXPECT_FLOAT_EQ (f.lane->valueToY (1.0f), 26.0f);
    EXPECT_FLOAT_EQ (f.lane->valueToY (-1.0f), 118.0f);
    // A value of 1 takes 46 px, which puts 0 at 26 + 46 = 72.
    EXPECT_FLOAT_EQ (f.lane->yToValue (72.0f), 0.0f);

    // A lane without height maps every y to 0; one without width every x to the view start.
    f.lane->setSize (8, 20);
    // The margins need 8 px across and 28 px down, so a size of 8 x 20 leaves no width and a
    // height that is held at 0 instead of going negative. Both inverse mappings would otherwise
    // divide by zero.
    EXPECT_FLOAT_EQ (f.lane->getLaneArea().getHeight(), 0.0f);
    EXPECT_FLOAT_EQ (f.lane->yToValue (5.0f), 0.0f);
    EXPECT_DOUBLE_EQ (f.lane->xToBeat (100.0f), 0.0);
}

TEST (AutomationLanePanel, DoubleClickAddsAndTheViewGrowsOnlyWhenAsked)
{
    LaneFixture f;
    SyntheticMouse mouse (*f.lane);
    mouse.doubleClick (f.at (8.0, 0.5f));
    ASSERT_EQ (f.points().size(), 1u);
    // The beat passes through a float pixel position and back, so it is compared with a tolerance.
    EXPECT_NEAR (f.points()[0].beat, 8.0, 1.0e-3);
    EXPECT_NEAR (f.points()[0].value, 0.5f, 1.0e-3);
    EXPECT_DOUBLE_EQ (f.lane->getViewEnd(), 32.0);

    // y 10 is above the lane, which begins at 26.
    mouse.doubleClick ({ 200.0f, 10.0f });   // in the header
    EXPECT_EQ (f.points().size(), 1u);

    f.source->addBreakpoint (40.0, 0.0f);
    // The new point lies beyond the view, yet the range stays as it was until updateViewRange, so
    // the scale does not shift by itself.
    EXPECT_DOUBLE_EQ (f.lane->getViewEnd(), 32.0);
    f.lane->updateViewRange();
    EXPECT_DOUBLE_EQ (f.lane->getViewEnd(), 44.0);
}

TEST (AutomationLanePanel, ShiftDrawingAddsAPointPerTenthOfABeatThenThins)
{
    LaneFixture f;
    int edits = 0;
    f.lane->onEdited = [&] { ++edits; };
    SyntheticMouse mouse (*f.lane);
    const float startX = f.lane->beatToX (4.0), y = f.lane->valueToY (0.25f);
    mouse.press ({ startX, y }, shiftDown);
    // The press itself sets the first point, before any movement.
    ASSERT_EQ (f.points().size(), 1u);
    const float endX = f.lane->beatToX (6.0);
    for (float x = startX + 0.5f; x <= endX; x += 0.5f)
        mouse.drag ({ x, y });
    const auto drawn = f.points();
    // Steps of 0.5 px are 0.041 beats, so every third one passes the 0.1 beat spacing. Over 2
    // beats or 49 steps that gives about 16 points plus the first. The bounds leave room for
    // rounding, and 21 is the most a spacing of 0.1 allows.
    EXPECT_GE (drawn.size(), 15u);
    EXPECT_LE (drawn.size(), 21u);
    for (size_t i = 1; i < drawn.size(); ++i)
        EXPECT_GT (drawn[i].beat - drawn[i - 1].beat, 0.1);
    EXPECT_EQ (edits, 0) << "reported once the drawing ends";
    mouse.release ({ endX, y });
    // All points have the same value, so those in the middle add nothing to the curve and the
    // release drops them.
    EXPECT_EQ (f.points().size(), 2u) << "a straight line keeps its two ends";
    EXPECT_EQ (edits, 1);

    // Without Shift a press on empty space does nothing.
    mouse.press (f.at (20.0, 0.0f));
    mouse.drag (f.at (22.0, 0.5f));
    mouse.release (f.at (22.0, 0.5f));
    EXPECT_EQ (f.points().size(), 2u);
}

TEST (AutomationLanePanel, RightClickRemovesTheEarlierOfTwoNearPoints)
{
    LaneFixture f;
    f.source->addBreakpoint (10.0, 0.0f);
    // 0.2 beats are only 2.45 px, so a click at 10.1 is within reach of both points.
    f.source->addBreakpoint (10.2, 0.0f);
    f.source->addBreakpoint (20.0, 0.5f);
    SyntheticMouse mouse (*f.lane);
    // Five beats or 61 px from the nearest point: a right click that hits nothing must remove
    // nothing.
    mouse.press (f.at (15.0, -0.5f), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (f.points().size(), 3u);
    mouse.press (f.at (10.1, 0.0f), juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (f.points().size(), 2u);
    // The point at 10.0 went, and the one at 10.2 has moved up to index 0.
    EXPECT_DOUBLE_EQ (f.points()[0].beat, 10.2);
    // The radius is inclusive, so exactly 6 px is a hit and 6.1 px a miss. After the removal the
    // point at beat 20 has index 1.
    EXPECT_EQ (f.lane->getBreakpointAt (f.lane->beatToX (20.0) + 6.0f, f.lane->valueToY (0.5f), 6.0f), 1) << "6 px counts";
    EXPECT_EQ (f.lane->getBreakpointAt (f.lane->beatToX (20.0) + 6.1f, f.lane->valueToY (0.5f), 6.0f), -1);
}

TEST (AutomationLanePanel, DraggedPointStaysInRangeAndStaysTheDraggedOne)
{
    LaneFixture f;
    f.source->addBreakpoint (4.0, 0.0f);
    f.source->addBreakpoint (8.0, 0.5f);
    SyntheticMouse mouse (*f.lane);

    mouse.press (f.at (4.0, 0.0f));
    EXPECT_EQ (f.lane->getSelectedIndex(), 0);
    // Outside the panel on both sides: the beat is held at 0 and the value at 1, while the drag
    // goes on.
    mouse.drag ({ -50.0f, -50.0f });
    EXPECT_DOUBLE_EQ (f.points()[0].beat, 0.0);
    EXPECT_FLOAT_EQ (f.points()[0].value, 1.0f);

    // Past its neighbour the point changes index; the next move still moves it, not the neighbour.
    mouse.drag (f.at (12.0, 0.0f));
    // The points are kept in beat order, so moving from 0 to 12 past the neighbour at 8 turns
    // index 0 into 1. The selection has to follow, or the next drag would move the neighbour.
    EXPECT_EQ (f.lane->getSelectedIndex(), 1);
    mouse.drag (f.at (14.0, -0.25f));
    mouse.release (f.at (14.0, -0.25f));
    const auto points = f.points();
    ASSERT_EQ (points.size(), 2u);
    EXPECT_DOUBLE_EQ (points[0].beat, 8.0);
    EXPECT_FLOAT_EQ (points[0].value, 0.5f);
    EXPECT_NEAR (points[1].beat, 14.0, 1.0e-3);
    EXPECT_NEAR (points[1].value, -0.25f, 1.0e-2);
    // The release ends the selection, so a later drag has no point to move.
    EXPECT_EQ (f.lane->getSelectedIndex(), -1);
}

TEST (AutomationLanePanel, CurveRuleOfTheThreeModes)
{
    // Two points share beat 4, which makes a jump from 1 to -1 in the middle of the curve.
    const std::vector<AutomationSource::Breakpoint> points { { 0.0, 0.0f }, { 4.0, 1.0f }, { 4.0, -1.0f }, { 8.0, 0.0f } };
    struct Row { const char* name; int mode; double beat; float value; };
    // Before the first and after the last point the end values hold. The smooth mode eases with
    // 3t² - 2t³: a quarter of the way to beat 4 that is 0.1875 - 0.03125 = 0.15625. At beat 4
    // itself the result is -1, the value of the point listed second, and beat 6 is halfway from
    // there back to 0.
    const Row rows[] = {
        { "before the first", 0, -1.0, 0.0f }, { "linear halfway", 0, 2.0, 0.5f }, { "step holds", 1, 3.0, 0.0f },
        { "smooth quarter", 2, 1.0, 0.15625f }, { "equal beats give the first", 0, 4.0, -1.0f }, { "after the last", 2, 9.0, 0.0f },
        { "unknown mode", 7, 2.0, 0.0f }, { "linear after the jump", 0, 6.0, -0.5f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_FLOAT_EQ (automationcurve::valueAt (points, row.mode, row.beat), row.value);
    }
    // A single point gives its value at a beat beyond it, and an empty list gives 0.
    EXPECT_FLOAT_EQ (automationcurve::valueAt ({ { 3.0, 0.4f } }, 0, 10.0), 0.4f);
    EXPECT_FLOAT_EQ (automationcurve::valueAt ({}, 0, 1.0), 0.0f);
}

TEST (AutomationLanePanel, FollowsRecordingWithAProjectAndGoesInertOnceTheSourceIsGone)
{
    // Declared before the lane, so the lane is destroyed first and never outlives its project.
    UiTestProject project;
    ScopedLookAndFeel lookAndFeel;
    auto* source = project->getModulationMatrix().addAutomation ("Lane");
    source->addBreakpoint (2.0, 0.5f);
    AutomationLanePanel lane (source);
    lane.setSize (300, 100);
    // Started on the source and not with the lane's button, so only refresh can bring the button
    // into line.
    source->startRecording();
    lane.refresh();
    EXPECT_FALSE (lane.recButton.getToggleState()) << "without a project the lane does not follow";
    lane.setProject (project.project.get());
    lane.refresh();
    EXPECT_TRUE (lane.recButton.getToggleState());
    source->stopRecording();
    lane.refresh();
    EXPECT_FALSE (lane.recButton.getToggleState());

    // The lane is not told about the removal, yet getSource has to give null from here on. The
    // local pointer must not be used any more.
    project->getModulationMatrix().removeSource (source->id);
    EXPECT_EQ (lane.getSource(), nullptr);
    lane.refresh();
    EXPECT_FALSE (lane.recButton.isEnabled());
    EXPECT_FALSE (lane.interpolationBox.isEnabled());
    // From here each way of editing is tried without a source: the mode box, a double click inside
    // the lane and the pop-out button's action. None may reach the removed source or open a
    // window.
    lane.interpolationBox.setSelectedId (2, juce::sendNotificationSync);
    SyntheticMouse mouse (lane);
    mouse.doubleClick ({ 150.0f, 60.0f });
    lane.openPopOutEditor();
    EXPECT_TRUE (AutomationEditorWindow::getOpenWindows().isEmpty());
    const auto shot = snapshotOf (lane);
    const auto laneFill = LF::getBackgroundColour().overlaidWith (LF::getSurfaceColour().darker (0.2f));
    // The area is taken in by 4 px so that the lane's edge does not count as ink.
    EXPECT_EQ (inkCount (shot, lane.getLaneArea().reduced (4.0f).toNearestInt(), laneFill, 2), 0) << "only the background";
}

TEST (AutomationLanePanel, SongModeSetsTheViewAndShowsSectionsAndThePlayhead)
{
    UiTestProject project;
    ScopedLookAndFeel lookAndFeel;
    auto& song = project->getSongArrangement();
    for (const char* name : { "Intro", "Verse", "Drop" })
    {
        SongSection section;
        section.name = name;
        // Three sections of 4 bars start at beats 0, 16 and 32 and end at 48.
        section.lengthBars = 4;
        song.addSection (section);
    }
    song.setSongMode (true);
    auto* source = project->getModulationMatrix().addAutomation ("Filter");
    source->addBreakpoint (0.0, -0.5f);
    source->addBreakpoint (24.0, 0.8f);
    source->addBreakpoint (48.0, 0.0f);
    AutomationLanePanel lane (source);
    lane.setSize (500, 140);
    lane.setProject (project.project.get());
    // In song mode the view ends with the song. The last point is also at 48, so the rule of 4
    // extra beats would have given 52.
    EXPECT_DOUBLE_EQ (lane.getViewEnd(), 48.0);

    project->getClock().startAtBeat (12.0);
    const auto shot = snapshotOf (lane);
    saveShot (shot, "AutomationLanePanel", "song-sections-playhead");
    const int playheadX = (int) lane.beatToX (12.0);
    const int laneMiddle = (int) lane.getLaneArea().getCentreY();
    // At beat 12 the line between the first two points is at 0.15, just above the middle, so a
    // spot 20 px below the middle shows the playhead without the curve.
    EXPECT_TRUE (regionHolds (shot, { playheadX - 1, laneMiddle + 20, 3, 4 }, LF::getPlayheadLine(), 40));
    const int markerX = (int) lane.beatToX (16.0);
    const int laneTop = (int) lane.getLaneArea().getY();
    const auto laneFill = LF::getBackgroundColour().overlaidWith (LF::getSurfaceColour().darker (0.2f));
    EXPECT_GT (inkCount (shot, { markerX + 3, laneTop + 1, 30, 10 }, laneFill, 4), 0) << "the Verse marker's name";
    // The 492 px lane has 10.25 px a beat, so 82 px to the left is beat 8, halfway through
    // "Intro", where no section starts. The strip at the top of the lane is clear of the curve in
    // both places.
    EXPECT_EQ (inkCount (shot, { markerX + 3 - 82, laneTop + 1, 30, 10 }, laneFill, 4), 0) << "no marker at beat 8";
    project->stop();

    song.setSongMode (false);
    lane.updateViewRange();
    // Without song mode the last point counts again: 48 + 4.
    EXPECT_DOUBLE_EQ (lane.getViewEnd(), 52.0);
}

TEST (AutomationLanePanel, PopOutWindowsAreNewEachTimeAndReportThroughTheCardsCallback)
{
    LaneFixture f;
    int edits = 0;
    f.lane->onEdited = [&] { ++edits; };
    f.source->addBreakpoint (4.0, 0.2f);
    f.source->addBreakpoint (20.0, -0.6f);

    clickButton (f.lane->openButton);
    auto windows = AutomationEditorWindow::getOpenWindows();
    ASSERT_EQ (windows.size(), 1);
    auto* window = windows.getFirst();
    EXPECT_EQ (window->getName(), "Automation: Sweep");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (window->getLane().getSource(), f.source);
    // The lane that opened the window has no project either, so there is none to pass on.
    EXPECT_EQ (window->getLane().getProject(), nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), AutomationEditorWindow::defaultWidth);
    saveShot (snapshotOf (window->getLane()), "AutomationLanePanel", "editor-window");

    SyntheticMouse mouse (window->getLane());
    // Lands on empty lane space and adds a third point, through the window's own lane and not the
    // one in the fixture.
    mouse.doubleClick ({ 400.0f, 150.0f });
    EXPECT_EQ (f.source->getNumBreakpoints(), 3);
    EXPECT_EQ (edits, 1) << "the window's edit marks the project unsaved as the card's would";

    // Closing only hides the window at once; the deletion is posted and happens when the messages
    // are delivered. After that, neither the window pointer nor the mouse made for its lane may be
    // used.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    deliverPostedMessages();
    EXPECT_TRUE (AutomationEditorWindow::getOpenWindows().isEmpty()) << "a closed window is deleted";

    // Opens the editor without the button, and has to make a fresh window because the first one no
    // longer exists.
    f.lane->openPopOutEditor();
    ASSERT_EQ (AutomationEditorWindow::getOpenWindows().size(), 1);
    EXPECT_TRUE (AutomationEditorWindow::getOpenWindows().getFirst()->isVisible());

    // The window outlives a source deleted under it as an inert lane.
    f.matrix.removeSource (f.source->id);
    // The open window is then removed by the fixture's destructor, which has to cope with a lane
    // that lost its source.
    EXPECT_EQ (AutomationEditorWindow::getOpenWindows().getFirst()->getLane().getSource(), nullptr);
}

TEST (AutomationLanePanel, LaneInItsCard)
{
    ModulationCardFixture f;
    auto* automation = f.matrix.addAutomation ("Cutoff");
    automation->addBreakpoint (0.0, -0.8f);
    automation->addBreakpoint (8.0, 0.6f);
    automation->addBreakpoint (16.0, 0.1f);
    automation->addBreakpoint (26.0, 0.9f);
    // Mode 2 is the smooth curve, so the saved picture shows rounded segments.
    automation->interpolation = 2;
    AutomationSourceCardImpl card (automation, &f.matrix);
    layOutCard (card);
    // The points were added on the source, so the view is worked out again before the picture is
    // taken.
    card.lanePanel->updateViewRange();
    const auto shot = snapshotOf (card);
    saveShot (shot, "AutomationLanePanel", "lane-in-card");
    auto& lane = *card.lanePanel;
    // The picture shows the whole card, so the lane's coordinates have to be converted into the
    // card's before a pixel is looked up.
    const auto point = card.getLocalPoint (&lane, juce::Point<float> (lane.beatToX (8.0), lane.valueToY (0.6f))).toInt();
    // Three pixels each way allow for the rounding of the dot's centre to whole pixels.
    EXPECT_TRUE (regionHolds (shot, { point.x - 1, point.y - 1, 3, 3 }, LF::getTextColour(), 20)) << "the breakpoint's dot";
}
} // namespace zarpo
