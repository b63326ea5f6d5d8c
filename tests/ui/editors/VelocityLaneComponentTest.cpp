/*
 * Tests the lane that draws one value stem per note and lets the mouse set the values. Some tests
 * feed it a hand-written source that only knows velocities and records what is written; others
 * connect it to a real Pattern through the editor panel's data source. The lane asks its source
 * for the items, zoom, scroll and left edge, turns a press into a stem and a value, and writes the
 * value back through the source. The last test uses the lane inside the complete pattern editor
 * and checks which undo steps are asked for.
 */
#include "ui/editors/VelocityLaneComponent.h"

#include "composition/Pattern.h"
#include "ui/editors/PatternVelocityDataSource.h"
#include "ui/editors/PianoRollGrid.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <map>

namespace zarpo
{
namespace
{
/** Velocity-only stems at beats that are also their x, from a grid edge at 0. */
struct VelocityOnlySource : VelocityLaneDataSource
{
    std::vector<VelocityItem> getVelocityItems() const override { return items; }
    // Only records the write and leaves the items as they are, so a test can tell which index was
    // edited, if any.
    void setVelocityForItem (int index, float value) override { written[index] = value; }
    double getVisibleLength() const override { return length; }
    float getHorizontalZoom() const override { return 1.0f; }
    float getHorizontalScrollOffset() const override { return 0.0f; }
    float getGridLeftEdgeX() const override { return leftEdge; }

    std::vector<VelocityItem> items;
    std::map<int, float> written;
    double length = 400.0;
    float leftEdge = 0.0f;
};

// Leaves the other fields at their defaults; tests recognise an untouched note by its default
// velocity of 0.8.
Note noteAt (double start, int pitch)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    return n;
}

/** A Pattern editor's lane under a 432 px grid: stems at x = 32 + 100 per beat, values over y 2..98. */
struct PatternLaneFixture : ::testing::Test
{
    PatternLaneFixture()
    {
        pattern.states[0].notes = { noteAt (0.0, 60), noteAt (1.0, 62), noteAt (2.0, 64) };
        pattern.reserveStorage();
        // The order follows the references: the panel needs the pattern, the source needs the
        // panel and the lane needs the source.
        panel = std::make_unique<PatternEditorPanel> (&pattern);
        source = std::make_unique<PatternEditorPanel::PatternVelocityDataSource> (*panel);
        lane.setSize (432, 100);
        lane.setDataSource (source.get());
        lane.onStatusMessage = [this] (const juce::String& s) { statuses.add (s); };
        lane.onValuesChanged = [this] { ++valuesChanged; };
    }

    std::vector<Note>& notes() { return pattern.states[0].notes; }

    // Members are destroyed in reverse order, so the lane goes before its source, the source
    // before the panel and the panel before the pattern.
    testing::ScopedLookAndFeel lookAndFeel;
    Pattern pattern;
    std::unique_ptr<PatternEditorPanel> panel;
    std::unique_ptr<PatternEditorPanel::PatternVelocityDataSource> source;
    VelocityLaneComponent lane;
    testing::SyntheticMouse mouse { lane };
    juce::StringArray statuses;
    int valuesChanged = 0;
};
} // namespace

TEST_F (PatternLaneFixture, TheModeButtonCyclesThroughEveryExpressionOfAPattern)
{
    EXPECT_TRUE (lane.modeButton.isVisible());
    EXPECT_EQ (lane.modeButton.getButtonText(), "Vel");
    // The button starts at "Vel", so the fifth click has to bring it round to the beginning.
    for (const char* label : { "AT", "Prs", "Sld", "PB", "Vel" })
    {
        testing::clickButton (lane.modeButton);
        EXPECT_EQ (lane.modeButton.getButtonText(), label);
    }
    EXPECT_EQ (lane.getStemArea(), juce::Rectangle<float> (32.0f, 2.0f, 400.0f, 96.0f));
}

TEST (VelocityLaneComponent, AVelocityOnlySourceHasNoModeButtonAndItsOwnLeftEdge)
{
    VelocityOnlySource source;
    source.leftEdge = 40.0f;
    VelocityLaneComponent lane;
    lane.setSize (400, 100);
    lane.setDataSource (&source);
    EXPECT_FALSE (lane.modeButton.isVisible());
    EXPECT_EQ (lane.getStemArea().getX(), 40.0f);
    // The button is hidden, so it is triggered directly. JUCE carries out triggerClick through a
    // posted message, which has to be delivered before the label changes.
    lane.modeButton.triggerClick();
    testing::deliverPostedMessages();
    EXPECT_EQ (lane.getLabelForMode(), "AT");
    lane.modeButton.triggerClick();
    testing::deliverPostedMessages();
    EXPECT_EQ (lane.getLabelForMode(), "Vel") << "without MPE support aftertouch goes back to velocity";
}

TEST_F (PatternLaneFixture, PressesSetTheModesValueWithinItsRangeAndSayIt)
{
    struct Case
    {
        int clicksOnModeButton;
        float y;
        // A pointer to member lets one loop check a different field of the note in each case.
        float Note::*field;
        float stored;
        const char* status;
    };
    // Height maps to value over y 98 to 2, so y 50 gives 48 / 96 = 0.5, and presses beyond either
    // end are clamped. The message cuts fractions: 0.5 * 127 = 63.5 reads 63. Velocity is stored
    // as at least 0.01 yet announced as 0, so the message uses the value before that floor. Pitch
    // bend stretches the same span over -1 to 1, which puts its zero at y 50.
    const Case cases[] = {
        { 0, 0.0f, &Note::velocity, 1.0f, "Velocity: 127" },
        { 0, 100.0f, &Note::velocity, 0.01f, "Velocity: 0" },
        { 1, 50.0f, &Note::aftertouch, 0.5f, "Aftertouch: 63" },
        { 2, 2.0f, &Note::pressure, 1.0f, "Pressure: 127" },
        { 3, 98.0f, &Note::slide, 0.0f, "Slide: 0" },
        { 4, 2.0f, &Note::pitchBend, 1.0f, "Pitch Bend: 100%" },
        { 4, 98.0f, &Note::pitchBend, -1.0f, "Pitch Bend: -100%" },
        { 4, 50.0f, &Note::pitchBend, 0.0f, "Pitch Bend: 0%" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        // Puts the lane back to velocity, so that the clicks of each case count from the same
        // mode.
        lane.mode = VelocityLaneComponent::Mode::Velocity;
        for (int i = 0; i < c.clicksOnModeButton; ++i)
            testing::clickButton (lane.modeButton);
        statuses.clear();
        mouse.click ({ 132.0f, c.y }); // the stem of note 1
        EXPECT_FLOAT_EQ (notes()[1].*(c.field), c.stored);
        // The second, empty message comes with the release and clears the status text.
        EXPECT_EQ (statuses, (juce::StringArray { c.status, "" }));
    }
    EXPECT_FLOAT_EQ (notes()[0].velocity, 0.8f);
    EXPECT_FLOAT_EQ (notes()[2].velocity, 0.8f);
}

TEST (VelocityLaneComponent, ASelectedStemWinsOnlyAgainstAStemAtMostHalfAPixelNearer)
{
    struct Case
    {
        const char* name;
        bool firstSelected;
        float pressX;
        int edited; // -1: none
    };
    // The stems stand at x 100 and 105. At 102.6 they are 2.6 and 2.4 px away; the selected one is
    // only 0.2 px farther and wins. At 102.9 the distances are 2.9 and 2.1, a gap of 0.8, so the
    // unselected stem is picked, and it may not change while another is selected. At 115 the
    // nearer stem is 10 px away, beyond the reach of 8.
    const Case cases[] = {
        { "102.6 takes the selected stem", true, 102.6f, 0 },
        { "102.9 picks the unselected one and edits nothing", true, 102.9f, -1 },
        { "nothing selected: 102.6 edits the nearer", false, 102.6f, 1 },
        { "nothing selected: 102.4 edits the nearer", false, 102.4f, 0 },
        { "more than 8 px away", false, 115.0f, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelocityOnlySource source;
        source.items = { { 100.0, 0.5f, c.firstSelected, 0 }, { 105.0, 0.5f, false, 1 } };
        VelocityLaneComponent lane;
        lane.setSize (400, 100);
        lane.setDataSource (&source);
        int released = 0;
        lane.onValuesChanged = [&] { ++released; };
        testing::SyntheticMouse (lane).click ({ c.pressX, 10.0f });
        if (c.edited < 0)
            EXPECT_TRUE (source.written.empty());
        else
            EXPECT_EQ (source.written.count (c.edited), 1u);
        EXPECT_EQ (source.written.size(), c.edited < 0 ? 0u : 1u);
        // The release is reported once even when the press changed nothing.
        EXPECT_EQ (released, 1);
    }
}

TEST_F (PatternLaneFixture, WithASelectionOnlySelectedNotesChange)
{
    panel->getGrid().selectedNotes = { 0, 2 };
    // The drag passes the stem of note 1 at x 132, which is not selected and must keep its value.
    // The selected stems at 32 and 232 are far out of reach.
    mouse.press ({ 120.0f, 10.0f });
    mouse.drag ({ 132.0f, 10.0f });
    mouse.drag ({ 140.0f, 10.0f });
    mouse.release ({ 140.0f, 10.0f });
    EXPECT_FLOAT_EQ (notes()[1].velocity, 0.8f);
    // Three mouse positions make one gesture, which is reported once.
    EXPECT_EQ (valuesChanged, 1);

    // Note 2 stands at 32 + 2 * 100 = 232 and is selected, so this press does change it, down to
    // the velocity floor.
    mouse.click ({ 232.0f, 98.0f });
    EXPECT_FLOAT_EQ (notes()[2].velocity, 0.01f);
}

TEST_F (PatternLaneFixture, StemsFollowTheGridsViewAndAnEmptyLengthPutsThemAtTheLeft)
{
    auto& grid = panel->getGrid();
    EXPECT_FLOAT_EQ (lane.beatToX (1.0), 132.0f);
    grid.horizontalZoom = 2.0f;
    grid.horizontalScrollOffset = 1.0f;
    // At zoom 2 a beat is 200 px wide, and the scroll is counted in beats: beat 1 lands at 32 + (1
    // - 1) * 200 = 32 and beat 2 at 232.
    EXPECT_FLOAT_EQ (lane.beatToX (1.0), 32.0f);
    EXPECT_FLOAT_EQ (lane.beatToX (2.0), 232.0f);

    const auto shot = testing::snapshotOf (lane);
    testing::saveShot (shot, "VelocityLaneComponent", "zoomed");
    const auto stem = ZarpoLookAndFeel::getAccentColour();
    lane.setStemColour (stem);
    const auto coloured = testing::snapshotOf (lane);
    // Velocity 0.8 puts the dot at y 98 - 0.8 * 96 = 21.2, so this 6 px square surrounds the point
    // (232, 21).
    EXPECT_GT (testing::countNear (coloured, { 229, 18, 6, 6 }, stem, 20), 0) << "the dot of note 2 at beat 2";
    EXPECT_EQ (testing::countNear (coloured, { 0, 0, 28, 100 }, stem, 40), 0) << "note 0 is scrolled out";

    // A pattern of no length gives no scale for the beats, so each of them maps to the left edge
    // at 32.
    pattern.states[0].length = 0.0;
    for (double beat : { 0.0, 1.0, 3.5 })
        EXPECT_FLOAT_EQ (lane.beatToX (beat), 32.0f);
}

TEST (VelocityLaneComponent, ThePatternSourceIgnoresBadIndicesAndAnswersWithoutAPattern)
{
    Pattern pattern;
    pattern.states[0].notes = { noteAt (0.0, 60) };
    pattern.reserveStorage();
    PatternEditorPanel panel (&pattern);
    PatternEditorPanel::PatternVelocityDataSource source (panel);
    // With one note, only index 0 is valid. Writes on either side of it are dropped, and a read
    // past the end answers 0.
    source.setVelocityForItem (-1, 0.3f);
    source.setVelocityForItem (1, 0.3f);
    EXPECT_FLOAT_EQ (pattern.states[0].notes[0].velocity, 0.8f);
    // The source itself limits pitch bend to -1 to 1, so -3 is stored as -1.
    source.setPitchBendForItem (0, -3.0f);
    EXPECT_FLOAT_EQ (source.getPitchBendForItem (0), -1.0f);
    EXPECT_FLOAT_EQ (source.getSlideForItem (5), 0.0f);

    // Without a node the source has no items and reports a length of 4 beats. The write that
    // follows must not reach the pattern shown before.
    panel.setNode (nullptr);
    EXPECT_TRUE (source.getVelocityItems().empty());
    EXPECT_EQ (source.getVisibleLength(), 4.0);
    source.setVelocityForItem (0, 0.3f);
    EXPECT_FLOAT_EQ (pattern.states[0].notes[0].velocity, 0.8f);
}
} // namespace zarpo

namespace zarpo
{
TEST (PatternEditorPanel, GridAndLaneEditsEachAskForOneUndoStep)
{
    testing::ScopedLookAndFeel lookAndFeel;
    Pattern pattern;
    pattern.states[0].notes = { noteAt (0.0, 52), noteAt (2.0, 55), noteAt (3.0, 50) };
    pattern.states[0].loopStart = 1.0;
    pattern.states[0].loopEnd = 3.0;
    pattern.reserveStorage();
    PatternEditorPanel panel (&pattern);
    panel.setSize (1400, 400);
    // One entry per request: true for a discrete edit, which gets its own undo step, and false for
    // one that may merge with its neighbours.
    std::vector<bool> edits;
    panel.onNodeEdited = [&] (bool discrete) { edits.push_back (discrete); };

    auto& grid = panel.getGrid();
    // The same left edge and width keep each stem under its note.
    EXPECT_EQ (grid.getX(), panel.velocityLane.getX());
    EXPECT_EQ (grid.getWidth(), panel.velocityLane.getWidth());

    // Beat 1.5 lies between the note starts, and 5 px above the bottom edge keeps the click inside
    // the grid, so it adds a fourth note.
    const auto onGrid = juce::Point<float> ((float) grid.beatToX (1.5), grid.getGridArea().getBottom() - 5.0f);
    testing::SyntheticMouse (grid).click (onGrid);
    ASSERT_EQ (pattern.states[0].notes.size(), 4u);
    EXPECT_EQ (edits, std::vector<bool> { true });

    // Takes the position from the lane itself, so the click hits the stem of the note at beat 2
    // whatever the panel's layout.
    const float stemX = panel.velocityLane.beatToX (2.0);
    testing::SyntheticMouse (panel.velocityLane).click ({ stemX, 4.0f });
    EXPECT_EQ (edits, (std::vector<bool> { true, true }));

    testing::clickButton (panel.laneStrips[2]->octaveUpButton);
    // One octave up adds 12 semitones to the lane's offset.
    EXPECT_EQ (pattern.lanes[2].pitchOffset.load(), 12);
    EXPECT_EQ (edits, (std::vector<bool> { true, true, false })) << "lane settings coalesce";

    // From here on the state is set by hand to give the picture a selection, an enabled lane and
    // two play positions. Nothing is checked after it.
    grid.selectedNotes = { 2 };
    pattern.lanes[1].enabled = true;
    grid.laneVisualStates[0].position = 0.3;
    grid.laneVisualStates[1].position = 0.6;
    testing::saveShot (testing::snapshotOf (panel), "PatternEditorPanel", "grid-and-lane");
}
} // namespace zarpo
