/*
 * Tests the drum grid by sending it synthetic mouse events, then reading the rhythm's first state,
 * the grid's selection and a log of callbacks. The fixture turns lanes, columns and beats into
 * pixel positions, so the tests can speak in grid terms. Each callback appends one word to the
 * log, and comparing the whole log shows both that the expected callback fired and that no other
 * did. Painting is tested by counting and comparing pixels in a snapshot.
 */
#include "ui/editors/DrumGrid.h"

#include "composition/Rhythm.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using Grid = RhythmEditorPanel::DrumGrid;
using Hits = std::set<std::pair<int, int>>;

/** A 4-beat Rhythm on a grid of 60 px labels, a 14 px ruler and eight 20 px lanes of 320 px:
    at 1/4 a column is 20 px wide and a beat 80 px. */
struct DrumGridFixture : ::testing::Test
{
    DrumGridFixture()
    {
        // The width is 60 + 16 * 20 = 380 and the height 14 + 8 * 20 = 174. The positions from
        // cell() and ruler() are right only at this size and at 4 beats, so a change here must be
        // carried into both.
        grid.setSize (380, 174);
        grid.setRhythm (&rhythm);
        grid.onHitsChanged = [this] { calls.add ("hits"); };
        grid.onLoopChanged = [this] { calls.add ("loop"); };
        grid.onSelectionChanged = [this] { calls.add ("selection"); };
    }

    Rhythm::RhythmState& state() { return rhythm.states[0]; }
    /** The middle of lane `lane`'s cell in column `column`. */
    static juce::Point<float> cell (int lane, int column) { return { 60.0f + 20.0f * (float) column + 10.0f, 14.0f + 20.0f * (float) (7 - lane) + 10.0f }; }
    // Beat 2.3 lands at x = 60 + 184 = 244; y = 7 is the middle of the 14 px ruler.
    static juce::Point<float> ruler (double beat) { return { 60.0f + (float) beat * 80.0f, 7.0f }; }
    // The starts come back in stored order, unsorted, so comparing them also tests the order of
    // the hits in the lane.
    std::vector<double> startsOf (int lane)
    {
        std::vector<double> starts;
        for (const auto& h : state().lanes[(size_t) lane].hits)
            starts.push_back (h.start);
        return starts;
    }

    // Members are destroyed in reverse order, so the mouse goes before the grid it refers to, the
    // grid before the rhythm it was given, and the look and feel last.
    testing::ScopedLookAndFeel lookAndFeel;
    testing::MenuCapture menus;
    Rhythm rhythm;
    Grid grid;
    testing::SyntheticMouse mouse { grid };
    juce::StringArray calls;
};
} // namespace

TEST_F (DrumGridFixture, ColumnsFollowTheLengthAndTheResolution)
{
    struct Case
    {
        const char* name;
        double length, resolution;
        int columns;
    };
    // A length of 0.1 still gives one whole column. Zero and negative lengths count as 4 beats, so
    // -3.0 at 0.125 gives 4 / 0.125 = 32.
    const Case cases[] = {
        { "4 beats at 1/4", 4.0, 0.25, 16 },
        { "1 beat at 1/4", 1.0, 0.25, 4 },
        { "shorter than a step", 0.1, 0.25, 1 },
        { "4 beats at 1/16", 4.0, 0.0625, 64 },
        { "no length draws as 4 beats", 0.0, 0.25, 16 },
        { "a negative length too", -3.0, 0.125, 32 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        state().length = c.length;
        grid.gridResolution = c.resolution;
        EXPECT_EQ (grid.getColumnCount(), c.columns);
        // Painting and pressing a zero-length state divide by nothing.
        testing::snapshotOf (grid);
        // Whatever these clicks leave in the state carries over to the next case; that is fine as
        // long as the cases compare only the column count.
        mouse.click (cell (0, 3));
        mouse.click (ruler (1.0));
    }
}

TEST_F (DrumGridFixture, ClicksAddSelectAndRemoveHits)
{
    // Lane 0 is the bottom row: this cell's middle is x = 60 + 40 + 10 = 110, y = 14 + 140 + 10 =
    // 164. Column 2 at 1/4 starts at beat 0.5.
    mouse.click (cell (0, 2));
    ASSERT_EQ (startsOf (0), (std::vector<double> { 0.5 }));
    EXPECT_FLOAT_EQ (state().lanes[0].hits[0].velocity, 0.8f);
    EXPECT_EQ (calls, juce::StringArray ({ "hits" }));

    // A second plain click selects the hit instead of removing it.
    mouse.click (cell (0, 2));
    EXPECT_EQ (startsOf (0).size(), 1u);
    // A selected hit is a pair of lane and index in that lane's hits, not a column: the hit in
    // column 2 is index 0.
    EXPECT_EQ (grid.selectedHits, (Hits { { 0, 0 } }));

    // Shift toggles a hit in and out of the selection.
    mouse.click (cell (7, 0));
    // The click before adds the hit and this one selects it. Lane 0's hit has left the selection
    // by now, or the shift click that follows would take it out instead of adding it.
    mouse.click (cell (7, 0));
    mouse.click (cell (0, 2), juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (grid.selectedHits, (Hits { { 7, 0 }, { 0, 0 } }));
    mouse.click (cell (0, 2), juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (grid.selectedHits, (Hits { { 7, 0 } }));

    // A right click on an empty cell does nothing; on a hit it removes it.
    calls.clear();
    mouse.click (cell (3, 5), juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (state().lanes[3].hits.empty());
    EXPECT_TRUE (calls.isEmpty());
    mouse.click (cell (0, 2), juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (state().lanes[0].hits.empty());
    EXPECT_EQ (calls, juce::StringArray ({ "hits" }));
}

TEST_F (DrumGridFixture, RemovingAHitShiftsTheSelectedIndicesOfItsLane)
{
    for (double b : { 0.0, 0.25, 0.5, 0.75 })
        rhythm.setHit (2, b, 0.5f);
    for (double b : { 0.0, 1.0, 2.0, 3.0 })
        rhythm.setHit (5, b, 0.5f);
    // Index 3 of lane 2 is the hit at 0.75. Removing index 1, at 0.25, moves it down to index 2,
    // while the same index in lane 5 must stay as it is.
    grid.selectedHits = { { 2, 3 }, { 5, 3 } };
    mouse.click (cell (2, 1), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (startsOf (2), (std::vector<double> { 0.0, 0.5, 0.75 }));
    EXPECT_EQ (grid.selectedHits, (Hits { { 2, 2 }, { 5, 3 } }));
}

TEST_F (DrumGridFixture, RulerMakesALoopOnQuarterBeatsAndDragsItsMarkers)
{
    struct Case
    {
        double clickBeat, start, end;
    };
    // The press snaps to the nearest quarter beat and makes a loop one beat long, cut at the
    // state's length: 2.3 gives 2.25 to 3.25, while 3.4 gives 3.5 and an end of 4.5 that is held
    // to 4.0.
    for (const auto& c : { Case { 2.3, 2.25, 3.25 }, Case { 3.4, 3.5, 4.0 } })
    {
        SCOPED_TRACE (c.clickBeat);
        state().loopStart = 0.0;
        // A negative end means that no loop is set, which is what lets the press create one.
        state().loopEnd = -1.0;
        calls.clear();
        mouse.press (ruler (c.clickBeat));
        // Read before the release, so the loop has to exist from the press on. The press and
        // release together may report only one change.
        EXPECT_DOUBLE_EQ (state().loopStart, c.start);
        EXPECT_DOUBLE_EQ (state().loopEnd, c.end);
        mouse.release (ruler (c.clickBeat));
        EXPECT_EQ (calls, juce::StringArray ({ "loop" }));
    }

    // The new loop's press drags its end; the end stops a quarter beat after the start.
    state().loopStart = 0.0;
    state().loopEnd = -1.0;
    mouse.press (ruler (1.0));
    // The press made a loop from 1.0 to 2.0. Beat 0.2 lies before its start, so the end is held at
    // 1.0 + 0.25.
    mouse.drag (ruler (0.2));
    EXPECT_DOUBLE_EQ (state().loopEnd, 1.25);
    mouse.release (ruler (0.2));

    // The start stops a quarter beat before the end.
    state().loopStart = 1.0;
    state().loopEnd = 2.0;
    // Beat 1.0 is exactly on the start marker, so the drag moves the start, which is held at 2.0 -
    // 0.25 = 1.75.
    mouse.press (ruler (1.0));
    mouse.drag (ruler (3.5));
    EXPECT_DOUBLE_EQ (state().loopStart, 1.75);
    mouse.release (ruler (3.5));

    // With a loop set, a press away from both markers changes nothing.
    calls.clear();
    // The loop left by the last drag has its markers at x = 200 and 220; this click is at x = 340,
    // well away from both.
    mouse.click (ruler (3.5));
    EXPECT_DOUBLE_EQ (state().loopStart, 1.75);
    EXPECT_DOUBLE_EQ (state().loopEnd, 2.0);
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (DrumGridFixture, NotePickerOffersEveryNoteByOctaveWithDrumNames)
{
    rhythm.setLaneNote (1, 38);
    // x = 8 is on the tuning glyph in the label, where a click opens the note menu instead of
    // toggling the lane.
    mouse.click ({ 8.0f, cell (1, 0).y });
    ASSERT_EQ (menus.count(), 1);
    const auto& items = menus.last().items;
    // 128 notes make ten full octaves and a last one of eight, so eleven submenus.
    ASSERT_EQ (items.size(), 11u);
    EXPECT_EQ (items[0].text, "Octave -1 (0-11)");
    EXPECT_EQ (items[1].text, "Octave 0");
    // The star marks the octave that holds the lane's current note, 38. Headings count octaves
    // from -1 and note names from -2, so the notes under this heading begin at C1.
    EXPECT_EQ (items[3].text, "Octave 2 *");
    EXPECT_EQ (items[10].subMenu.size(), 8u);
    EXPECT_EQ (items[10].subMenu.back().id, 128);
    EXPECT_EQ (items[3].subMenu[0].text, "C1 - Bass Drum 1");
    // Item ids are the note plus one, because a popup menu uses id 0 for a dismissal: note 36 has
    // id 37 and note 127 has id 128.
    EXPECT_EQ (items[3].subMenu[0].id, 37);
    EXPECT_EQ (items[3].subMenu[2].text, "D1 - Acoustic Snare");
    EXPECT_TRUE (items[3].subMenu[2].ticked);
    EXPECT_FALSE (items[3].subMenu[0].ticked);
    EXPECT_EQ (items[0].subMenu[0].text, "C-2");

    menus.choose (37);
    EXPECT_EQ (rhythm.getLaneNote (1), 36);
    EXPECT_EQ (calls, juce::StringArray ({ "hits" }));

    // Dismissing the menu leaves the note.
    mouse.click ({ 8.0f, cell (1, 0).y });
    menus.dismiss();
    EXPECT_EQ (rhythm.getLaneNote (1), 36);
}

TEST_F (DrumGridFixture, LabelClicksRightOfTheTuningGlyphToggleTheSelectedLane)
{
    // A selection is put in place first, to show that choosing a lane by its label clears the
    // selected hits.
    grid.selectedHits = { { 4, 0 } };
    mouse.click ({ 30.0f, cell (4, 0).y });
    EXPECT_EQ (grid.selectedLane, 4);
    EXPECT_TRUE (grid.selectedHits.empty());
    mouse.click ({ 30.0f, cell (4, 0).y });
    EXPECT_EQ (grid.selectedLane, -1);
    EXPECT_EQ (calls, juce::StringArray ({ "selection", "selection" }));
    EXPECT_EQ (menus.count(), 0);
}

TEST_F (DrumGridFixture, NamesNotesByOctaveFromMinusTwo)
{
    // 36 / 12 = 3, less 2, gives octave 1; 42 % 12 = 6 gives F#.
    EXPECT_EQ (Grid::midiNoteName (36), "C1");
    EXPECT_EQ (Grid::midiNoteName (60), "C3");
    EXPECT_EQ (Grid::midiNoteName (42), "F#1");
    EXPECT_EQ (Grid::midiNoteName (0), "C-2");
}

TEST_F (DrumGridFixture, PaintsHitsSelectionAndLoopAndWithoutARhythmOnlyItsMessage)
{
    rhythm.setHit (0, 0.0, 1.0f);
    // Beat 1.0 is column 4, whose middle is x = 150; its brightness is compared below with the
    // middle of column 0 at x = 70.
    rhythm.setHit (0, 1.0, 0.2f);
    rhythm.setHit (3, 0.5, 1.0f);
    grid.selectedLane = 3;
    grid.selectedHits = { { 3, 0 } };
    state().loopStart = 1.0;
    state().loopEnd = 3.0;
    const auto image = testing::snapshotOf (grid);
    testing::saveShot (image, "DrumGrid", "hits-loop-selected-lane");

    const auto rhythmColour = ZarpoLookAndFeel::getNodeColour (6);
    const auto background = ZarpoLookAndFeel::getSurfaceColour().darker (0.3f);
    // The full-velocity hit in lane 0, column 0 is the node colour; the empty column 2 is not.
    EXPECT_GT (testing::countNear (image, { 64, 158, 10, 10 }, rhythmColour, 40), 50);
    // Column 2 spans x 100 to 120 and lane 0 spans y 154 to 174, so this box lies inside the cell,
    // clear of the grid lines at its edges.
    EXPECT_EQ (testing::countNear (image, { 104, 158, 10, 10 }, rhythmColour, 20), 0);
    // The loose hit at 0.2 is fainter than the full one.
    EXPECT_LT (image.getPixelAt (150, 164).getBrightness() - background.getBrightness(),
               image.getPixelAt (70, 164).getBrightness() - background.getBrightness());

    // This grid is never given a rhythm, yet it must paint and take clicks. It has the fixture's
    // size, so cell() still gives the right positions.
    Grid empty;
    empty.setSize (380, 174);
    const auto blank = testing::snapshotOf (empty);
    EXPECT_GT (testing::inkCount (blank, { 100, 70, 180, 30 }, ZarpoLookAndFeel::getBackgroundColour()), 20);
    testing::SyntheticMouse onEmpty (empty);
    onEmpty.click (cell (0, 0));
    onEmpty.click ({ 8.0f, cell (0, 0).y });
    EXPECT_EQ (menus.count(), 0);
}
} // namespace zarpo
