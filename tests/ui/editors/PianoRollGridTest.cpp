/*
 * Checks the piano roll grid by sending it mouse, wheel and key input at computed positions and
 * reading back the notes, the loop, the selection and the view. A fixture holds one Pattern and
 * one grid of fixed size, so beats and pitches turn into round pixel numbers. Tests load notes
 * through show(), which also places the pitch view, and only then compute positions, because these
 * depend on the view and the length. Two counters record how often the grid reported changes. The
 * last tests look at repaints and at the pixels of a rendered picture.
 */
#include "ui/editors/PianoRollGrid.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/RepaintCounter.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using Grid = PatternEditorPanel::PianoRollGrid;

Note noteAt (double start, int pitch, double duration = 1.0)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

/** A 4-beat Pattern on a grid of 12 rows of 20 px and 100 px per beat, with counted callbacks. */
struct GridFixture : ::testing::Test
{
    GridFixture()
    {
        // 32 px on the left and the 30 px ruler on top are not note area. That leaves 400 x 240
        // px: 100 px for each of 4 beats and 20 px for each of 12 rows. The pixel numbers in the
        // tests rest on this, such as x = 232 for beat 2.
        grid.setSize (432, 270);
        grid.onNotesChanged = [this] { ++notesChanged; };
        grid.onSelectionChanged = [this] { ++selectionChanged; };
    }

    // setPattern comes last because it centres the pitch view on the notes it finds. A test that
    // wants another view has to set it after this call.
    void show (std::vector<Note> notes, double length = 4.0)
    {
        state().notes = std::move (notes);
        state().length = length;
        pattern.reserveStorage();
        grid.setPattern (&pattern);
    }

    Pattern::PatternState& state() { return pattern.states[0]; }
    std::vector<Note>& notes() { return state().notes; }

    /** The centre of the cell at beat and pitch in the current view. */
    juce::Point<float> at (double beat, int pitch) const
    {
        // Rows count down from the top, so the highest pitch is row 0. With 12 rows from 48 up,
        // pitch 52 is row 7: 30 + 7 * 20 + 10 = 180. Only y is centred; x lies exactly on the
        // beat.
        return { (float) grid.beatToX (beat),
                 30.0f + (float) (grid.lowestVisibleNote + grid.visibleNoteCount - 1 - pitch) * 240.0f / (float) grid.visibleNoteCount
                     + 120.0f / (float) grid.visibleNoteCount };
    }

    std::vector<int> selection() const { return { grid.selectedNotes.begin(), grid.selectedNotes.end() }; }

    // The order matters: the grid points to the pattern and the mouse refers to the grid, so each
    // is declared after what it uses.
    testing::ScopedLookAndFeel lookAndFeel;
    Pattern pattern;
    Grid grid;
    testing::SyntheticMouse mouse { grid };
    int notesChanged = 0;
    int selectionChanged = 0;
};

// A shift click carries the left button flag too, as the modifiers describe the whole state of the
// press.
const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
} // namespace

TEST_F (GridFixture, ANewPatternShowsOneOctaveFromC2AndNamesNotesByOctave)
{
    // Without notes there is nothing to centre on, so the view falls back to 48..59.
    show ({});
    EXPECT_EQ (grid.lowestVisibleNote, 48);
    EXPECT_EQ (grid.visibleNoteCount, 12);
    EXPECT_EQ (grid.screenToGrid (40.0f, 269.0f).pitch, 48);
    EXPECT_EQ (grid.screenToGrid (40.0f, 31.0f).pitch, 59);
    EXPECT_EQ (grid.screenToGrid (40.0f, 10.0f).pitch, 59); // the ruler maps to the top row

    // The octave is the note number divided by 12, minus 2: 60 / 12 - 2 = 3 gives C3, and 127 is
    // 10 * 12 + 7, which gives G8.
    const std::pair<int, const char*> names[] = { { 60, "C3" }, { 0, "C-2" }, { 48, "C2" }, { 59, "B2" }, { 61, "C#3" }, { 127, "G8" } };
    for (const auto& [note, name] : names)
        EXPECT_EQ (Grid::midiNoteName (note), name) << note;

    const auto shot = testing::snapshotOf (grid);
    EXPECT_GT (testing::inkCount (shot, { 150, 140, 150, 20 }, ZarpoLookAndFeel::getBackgroundColour().brighter (0.03f)), 0)
        << "the hint is drawn in the middle of the note area";
}

TEST_F (GridFixture, ThePitchViewCentresOnTheNotesAndFitsThemWithMargins)
{
    // Centring puts the middle of the notes half the rows above the bottom: (60 + 72) / 2 - 6 =
    // 60. For 120..127 that would be 117, but 12 rows have to end at 127, so it becomes 116.
    // Fitting adds rows around the notes: 13 pitches plus 3 on either side make 19. It never goes
    // below 12 rows, as 60..64 shows.
    struct Case
    {
        int lowest, highest;
        int centredLowest, fittedRows, fittedLowest;
    };
    const Case cases[] = {
        { 60, 72, 60, 19, 57 },
        { 60, 64, 56, 12, 58 },
        { 120, 127, 116, 12, 116 }, // the top row reaches 127
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lowest) + ".." + juce::String (c.highest));
        // Undoes the fit of the previous case, which may have left 19 rows. The zoom and offset
        // are set away from their defaults to show that setPattern keeps the zoom and that
        // fitToContent resets both.
        grid.visibleNoteCount = 12;
        grid.horizontalZoom = 4.0f;
        grid.horizontalScrollOffset = 1.0f;
        show ({ noteAt (0.0, c.lowest), noteAt (1.0, c.highest) });
        EXPECT_EQ (grid.lowestVisibleNote, c.centredLowest);
        EXPECT_EQ (grid.horizontalZoom, 4.0f); // setPattern keeps the time view
        grid.fitToContent();
        EXPECT_EQ (grid.visibleNoteCount, c.fittedRows);
        EXPECT_EQ (grid.lowestVisibleNote, c.fittedLowest);
        EXPECT_EQ (grid.horizontalZoom, 1.0f);
        EXPECT_EQ (grid.horizontalScrollOffset, 0.0f);
    }
}

TEST_F (GridFixture, PressingAnEmptyCellAddsAQuarterSnappedNoteAndDraggingStretchesIt)
{
    // The start snaps down to a quarter beat, so 1.9 becomes 1.75, while a stretch goes to the
    // nearest quarter: 3.1 - 1.0 = 2.1 becomes 2.0, and 2.99 becomes 3.0. A new note is one beat
    // long even at 3.75, where it reaches past the end of the pattern.
    struct Case
    {
        const char* name;
        double pressBeat;
        juce::ModifierKeys mods;
        double dragToBeat; // negative: no drag
        double start, duration;
    };
    const Case cases[] = {
        { "beat 1.9", 1.9, juce::ModifierKeys::leftButtonModifier, -1.0, 1.75, 1.0 },
        { "last quarter beat", 3.9, juce::ModifierKeys::leftButtonModifier, -1.0, 3.75, 1.0 },
        { "right button", 0.6, right, -1.0, 0.5, 1.0 },
        { "stretched", 1.0, juce::ModifierKeys::leftButtonModifier, 3.1, 1.0, 2.0 },
        { "never below a quarter", 1.0, juce::ModifierKeys::leftButtonModifier, 0.2, 1.0, 0.25 },
        { "never past the end", 1.0, juce::ModifierKeys::leftButtonModifier, 3.99, 1.0, 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        show ({});
        notesChanged = 0;
        mouse.press (at (c.pressBeat, 52), c.mods);
        if (c.dragToBeat >= 0.0)
            mouse.drag (at (c.dragToBeat, 52));
        mouse.release (at (c.dragToBeat >= 0.0 ? c.dragToBeat : c.pressBeat, 52));
        ASSERT_EQ (notes().size(), 1u);
        EXPECT_DOUBLE_EQ (notes()[0].start, c.start);
        EXPECT_DOUBLE_EQ (notes()[0].duration, c.duration);
        EXPECT_EQ (notes()[0].pitch, 52);
        EXPECT_FLOAT_EQ (notes()[0].velocity, 0.8f);
        EXPECT_EQ (notes()[0].channel, 1);
        // Press, drag and release make one gesture and give one report, not one for each step.
        EXPECT_EQ (notesChanged, 1);
    }
}

TEST_F (GridFixture, MovingANoteSnapsToQuartersAndStaysInsideThePatternAndTheKeyboard)
{
    // The drag distance is added to the note's own start, not to the pointer's beat: grabbed at
    // 1.3 and moved by 0.6, the note goes from 1.0 to 1.6 and snaps to 1.5. The latest start is 4
    // - 1 = 3, so the end stays inside. 400 px are 20 rows, enough to run into either end of the
    // keyboard.
    struct Case
    {
        const char* name;
        int lowest;
        int pitch;
        double dragBeats;
        float dragPixelsY;
        double start;
        int movedPitch;
    };
    const Case cases[] = {
        { "right by 0.6", 48, 52, 0.6, 0.0f, 1.5, 52 },
        { "up two rows", 48, 52, 0.0, -40.0f, 1.0, 54 },
        { "far left", 48, 52, -3.0, 0.0f, 0.0, 52 },
        { "far right", 48, 52, 5.0, 0.0f, 3.0, 52 },
        { "down past note 0", 0, 2, 0.0, 400.0f, 1.0, 0 },
        { "up to note 127", 116, 125, 0.0, -400.0f, 1.0, 127 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        show ({ noteAt (1.0, c.pitch) });
        // Has to follow show(), which centres the view again, and precede at(), which reads it.
        grid.lowestVisibleNote = c.lowest;
        const auto from = at (1.3, c.pitch);
        mouse.press (from);
        mouse.drag (from + juce::Point<float> ((float) (c.dragBeats * 100.0), c.dragPixelsY));
        mouse.release (from + juce::Point<float> ((float) (c.dragBeats * 100.0), c.dragPixelsY));
        ASSERT_EQ (notes().size(), 1u);
        EXPECT_DOUBLE_EQ (notes()[0].start, c.start);
        EXPECT_EQ (notes()[0].pitch, c.movedPitch);
        EXPECT_DOUBLE_EQ (notes()[0].duration, 1.0);
        EXPECT_TRUE (grid.selectedNotes.empty()); // a move may reorder the list
    }
}

TEST_F (GridFixture, AClickWithoutMovementChangesNothingButStillReports)
{
    show ({ noteAt (1.0, 52) });
    mouse.press (at (1.5, 52));
    mouse.drag (at (1.5, 52) + juce::Point<float> (2.0f, 1.0f)); // under the 3 px threshold
    mouse.release (at (1.5, 52));
    EXPECT_DOUBLE_EQ (notes()[0].start, 1.0);
    EXPECT_EQ (notes()[0].pitch, 52);
    // The release reports even though no note changed, so a report does not prove an edit.
    EXPECT_EQ (notesChanged, 1);
    EXPECT_EQ (selection(), std::vector<int> { 0 });
}

TEST_F (GridFixture, SelectionFollowsClicksShiftClicksAndDeletions)
{
    show ({ noteAt (0.0, 50, 0.5), noteAt (0.5, 51, 0.5), noteAt (1.0, 52, 0.5), noteAt (1.5, 53, 0.5), noteAt (2.0, 54, 0.5) });
    grid.selectedNotes = { 1, 2 };

    mouse.press (at (0.6, 51));
    EXPECT_EQ (selection(), (std::vector<int> { 1, 2 })) << "a press keeps a selected group";
    mouse.release (at (0.6, 51));
    EXPECT_EQ (selection(), std::vector<int> { 1 });

    // A shift click toggles one note and leaves the rest of the selection: the first adds note 2,
    // the second takes out note 1.
    mouse.click (at (1.1, 52), shift);
    EXPECT_EQ (selection(), (std::vector<int> { 1, 2 }));
    mouse.click (at (0.6, 51), shift);
    EXPECT_EQ (selection(), std::vector<int> { 2 });

    // Deleting note 2 moves the later notes down by one, so the selected index 4 must become 3 to
    // stay on the same note.
    grid.selectedNotes = { 1, 4 };
    selectionChanged = notesChanged = 0;
    mouse.click (at (1.1, 52), right);
    EXPECT_EQ (notes().size(), 4u);
    EXPECT_EQ (selection(), (std::vector<int> { 1, 3 }));
    EXPECT_EQ (selectionChanged, 1);
    EXPECT_EQ (notesChanged, 2); // at the deletion and again at the release
}

TEST_F (GridFixture, DeleteRemovesExactlyTheSelectedNotesAndCtrlASelectsAll)
{
    show ({ noteAt (0.0, 50), noteAt (0.5, 51), noteAt (1.0, 52), noteAt (1.5, 53), noteAt (2.0, 54) });
    EXPECT_TRUE (testing::pressKey (grid, juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (notesChanged, 0) << "nothing selected: consumed, nothing changes";

    EXPECT_TRUE (testing::pressKey (grid, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (selection(), (std::vector<int> { 0, 1, 2, 3, 4 }));

    // The indices refer to the list before the deletion. Removing them one after another from the
    // front without allowing for the shift would hit other notes; what has to remain are the old
    // notes 1 and 3.
    grid.selectedNotes = { 0, 2, 4 };
    EXPECT_TRUE (testing::pressKey (grid, juce::KeyPress (juce::KeyPress::backspaceKey)));
    ASSERT_EQ (notes().size(), 2u);
    EXPECT_EQ (notes()[0].pitch, 51);
    EXPECT_EQ (notes()[1].pitch, 53);
    EXPECT_TRUE (grid.selectedNotes.empty());
    EXPECT_EQ (notesChanged, 1);
    EXPECT_FALSE (testing::pressKey (grid, juce::KeyPress ('x')));
}

TEST_F (GridFixture, TheRulerSetsAndDragsTheLoop)
{
    // With loopEnd at -1 a press creates a loop one beat long, cut off at the pattern's end, and a
    // drag then moves its end. With a loop set, only a press on a marker has an effect. Markers
    // snap to quarters, 3.6 to 3.5, and the start stays a quarter before the end: 2.0 - 0.25 =
    // 1.75.
    struct Case
    {
        const char* name;
        double length, loopStart, loopEnd;
        double pressBeat, dragToBeat; // negative: no drag
        double expectedStart, expectedEnd;
    };
    const Case cases[] = {
        { "new loop at beat 2", 4.0, 0.0, -1.0, 2.0, -1.0, 2.0, 3.0 },
        { "new loop end stops at 2.5", 2.5, 0.0, -1.0, 2.0, -1.0, 2.0, 2.5 },
        { "new loop dragged on", 4.0, 0.0, -1.0, 1.0, 3.1, 1.0, 3.0 },
        { "start stops before the end", 4.0, 1.0, 2.0, 1.0, 3.5, 1.75, 2.0 },
        { "end marker", 4.0, 1.0, 2.0, 2.0, 3.6, 1.0, 3.5 },
        { "away from the markers with a loop set", 4.0, 1.0, 2.0, 3.0, 3.5, 1.0, 2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        show ({}, c.length);
        state().loopStart = c.loopStart;
        state().loopEnd = c.loopEnd;
        // y = 20 lies inside the 30 px ruler. The beats are converted after show() because their
        // width depends on the length: at 2.5 beats each is 160 px wide.
        const auto press = juce::Point<float> ((float) grid.beatToX (c.pressBeat), 20.0f);
        const auto to = c.dragToBeat < 0.0 ? press : juce::Point<float> ((float) grid.beatToX (c.dragToBeat), 20.0f);
        notesChanged = 0;
        mouse.press (press);
        if (c.dragToBeat >= 0.0)
            mouse.drag (to);
        mouse.release (to);
        EXPECT_DOUBLE_EQ (state().loopStart, c.expectedStart);
        EXPECT_DOUBLE_EQ (state().loopEnd, c.expectedEnd);
        EXPECT_TRUE (notes().empty());
        EXPECT_EQ (notesChanged, 1);
    }
}

TEST_F (GridFixture, WheelZoomsAndScrollsWithinTheViewLimits)
{
    show ({});
    const auto wheel = [this] (float x, float delta, juce::ModifierKeys mods)
    {
        testing::SyntheticMouse (grid).wheel ({ x, 150.0f }, delta, mods);
    };
    // 40 notches are more than the zoom range needs, so the limits are tested and not the size of
    // a step. At zoom 8 half a beat of the 4 is visible, hence the largest offset of 3.5.
    for (int i = 0; i < 40; ++i)
        wheel (232.0f, 1.0f, juce::ModifierKeys::commandModifier);
    EXPECT_FLOAT_EQ (grid.horizontalZoom, 8.0f);
    EXPECT_LE (grid.horizontalScrollOffset, 3.5f);
    for (int i = 0; i < 40; ++i)
        wheel (232.0f, -1.0f, juce::ModifierKeys::commandModifier);
    EXPECT_FLOAT_EQ (grid.horizontalZoom, 0.5f);
    EXPECT_FLOAT_EQ (grid.horizontalScrollOffset, 0.0f);

    grid.fitToContent();
    const auto before = grid.screenToGrid (232.0f, 150.0f).beat;
    wheel (232.0f, 1.0f, juce::ModifierKeys::commandModifier);
    EXPECT_NEAR (grid.screenToGrid (232.0f, 150.0f).beat, before, 1e-4) << "the beat under the pointer stays";

    grid.fitToContent();
    wheel (232.0f, 1.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ (grid.horizontalScrollOffset, 0.0f) << "no time scroll at zoom 1";

    grid.lowestVisibleNote = 48;
    // Six rows are added, three on either side, so the middle of the view stays put: 48 + 6 = 54
    // and 45 + 9 = 54.
    wheel (232.0f, -1.0f, juce::ModifierKeys::altModifier);
    EXPECT_EQ (grid.visibleNoteCount, 18);
    EXPECT_EQ (grid.lowestVisibleNote, 45);

    grid.visibleNoteCount = 12;
    for (int i = 0; i < 40; ++i)
        wheel (232.0f, 1.0f, {});
    EXPECT_EQ (grid.lowestVisibleNote, 116);
    EXPECT_EQ (grid.screenToGrid (232.0f, 31.0f).pitch, 127) << "the top row shows note 127";
}

TEST_F (GridFixture, TheTimerRepaintsOnlyWhenAPlayheadMoved)
{
    show ({ noteAt (0.0, 52) });
    // JUCE components start out invisible, and repaint() has no effect on them in that state, so
    // the counter would stay at 0.
    grid.setVisible (true);
    auto& counter = testing::RepaintCounter::installOn (grid);
    grid.timerCallback();
    EXPECT_EQ (counter.count(), 0);
    pattern.lanes[0].enabled = true;
    // The timer is called by hand, so no waiting is involved. The first call after the change
    // repaints; the next finds the same position and does not.
    pattern.lanes[0].position = 2.0; // as the clock thread leaves it
    grid.timerCallback();
    EXPECT_EQ (counter.count(), 1);
    grid.timerCallback();
    EXPECT_EQ (counter.count(), 1);
}

TEST_F (GridFixture, PaintShowsNotesPlayheadsAndTheShadedLoop)
{
    show ({ noteAt (0.0, 52), noteAt (2.0, 55), noteAt (3.0, 50, 0.5) });
    state().loopStart = 1.0;
    state().loopEnd = 3.0;
    grid.selectedNotes = { 1 };
    pattern.lanes[1].enabled = true;
    // The position is a fraction of the length: 0.625 * 4 = 2.5 beats, which is x = 32 + 250 =
    // 282, inside the 4 px wide strip counted below.
    grid.laneVisualStates[1].position = 0.625; // beat 2.5

    const auto shot = testing::snapshotOf (grid);
    testing::saveShot (shot, "PianoRollGrid", "notes-loop-playhead");
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    const auto cell = at (0.5, 52).toInt();
    EXPECT_TRUE (testing::coloursNear (shot.getPixelAt (cell.x, cell.y), accent, 20)) << "a note outside the loop";
    const auto inside = at (2.2, 55).toInt();
    EXPECT_TRUE (testing::coloursNear (shot.getPixelAt (inside.x, inside.y), accent, 8));
    const auto lane = juce::Colour (Pattern::laneColours[1]);
    EXPECT_GT (testing::countNear (shot, { 280, 40, 4, 220 }, lane, 40), 100) << "lane 1's playhead at beat 2.5";
    // Both pixels lie in the row of pitch 57, which has no note, one before the loop and one
    // within it. Sharing a row rules out a difference between row colours, leaving the shade.
    const auto freeRowOutside = shot.getPixelAt (90, at (0.5, 57).toInt().y);
    const auto freeRowInside = shot.getPixelAt (190, at (1.5, 57).toInt().y);
    EXPECT_LT (freeRowOutside.getBrightness(), freeRowInside.getBrightness()) << "outside the loop is shaded";
}
} // namespace zarpo
