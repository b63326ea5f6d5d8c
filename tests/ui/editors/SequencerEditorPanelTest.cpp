/*
 * Clicks the step cells and controls of a SequencerEditorPanel and checks what reaches the
 * Sequencer node. The cells' positions come from the panel itself, so the tests do not depend on
 * its exact layout. A step holds a state index or -1 for empty, and the panel shows the index as a
 * letter. The last test links a target node and reads pixels from a snapshot, because whether a
 * step is valid depends on how many states the target has.
 */
#include "ui/editors/SequencerEditorPanel.h"

#include "composition/Pattern.h"
#include "composition/Sequencer.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
class SequencerPanelTest : public ::testing::Test
{
protected:
    // The panel starts with a null node and gets the real one through setNode. `calls` is not
    // cleared here, so tests that compare it from the start also rely on setNode and setSize
    // reporting nothing.
    SequencerPanelTest()
    {
        sequencer = dynamic_cast<Sequencer*> (setup->addNode (std::make_unique<Sequencer>()));
        panel.project = setup.project.get();
        panel.onNodeEdited = [this] (bool now) { calls.add (now ? "edited now" : "edited"); };
        panel.setNode (sequencer);
        panel.setSize (700, 220);
    }

    // In panel coordinates, and meaningful only once the panel has its size.
    juce::Point<float> centreOf (int step) const { return panel.getCellBounds (step).getCentre(); }

    // A left click moves the step's state forwards and a right click backwards.
    void clickStep (int step, bool right = false)
    {
        testing::SyntheticMouse mouse (panel);
        mouse.click (centreOf (step), right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    Sequencer* sequencer = nullptr;
    SequencerEditorPanel panel { nullptr };
    juce::StringArray calls;
};
} // namespace

// The starting point for the other tests: empty steps, "Loop" as end mode, and no jump slider,
// which appears only in the jump mode.
TEST_F (SequencerPanelTest, ANewSequencerShowsEmptyStepsLoopAndNoTarget)
{
    EXPECT_EQ (panel.endModeBox.getText(), "Loop");
    EXPECT_FALSE (panel.jumpSlider.isVisible());
    EXPECT_EQ (panel.targetLabel.getText(), "No target (connect to a node)");
    for (int step = 0; step < Sequencer::numSteps; ++step)
        EXPECT_EQ (sequencer->getStep (step), -1);
    // An empty step shows U+2014, the em dash. Indices up to 25 fit the alphabet, so 15 is "P";
    // from 26 on the label is the index + 1, hence "27".
    EXPECT_EQ (SequencerEditorPanel::stateIndexToLetter (-1), juce::String::charToString ((juce::juce_wchar) 0x2014));
    EXPECT_EQ (SequencerEditorPanel::stateIndexToLetter (15), "P");
    EXPECT_EQ (SequencerEditorPanel::stateIndexToLetter (26), "27");
}

// A step's cycle has 17 stops, the 16 states and empty. Starting from empty, 16 clicks run from
// "A" to "P" and the 17th empties the step again.
TEST_F (SequencerPanelTest, ClicksWalkTheStatesRoundAndEachMarksAnEdit)
{
    juce::StringArray seen;
    for (int i = 0; i < 17; ++i)
    {
        clickStep (9);
        seen.add (SequencerEditorPanel::stateIndexToLetter (sequencer->getStep (9)));
    }
    EXPECT_EQ (seen.joinIntoString (""), "ABCDEFGHIJKLMNOP" + SequencerEditorPanel::stateIndexToLetter (-1));
    // One report per click, including the one that empties the step.
    EXPECT_EQ (calls.size(), 17);
    EXPECT_EQ (calls[0], "edited now");

    clickStep (3, true);
    EXPECT_EQ (sequencer->getStep (3), 15); // a right click on an empty step gives "P"
    clickStep (9);
    clickStep (9, true);
    EXPECT_EQ (sequencer->getStep (9), -1); // and one on "A" empties it
}

// A press at the very top hits no cell and must fall through to the resize drag. Moving up by 60
// px makes the panel taller: 220 + 60 = 280.
TEST_F (SequencerPanelTest, PressesOutsideTheGridReachTheHeightDrag)
{
    testing::SyntheticMouse mouse (panel);
    mouse.press ({ 100.0f, 0.0f });
    mouse.drag ({ 100.0f, -60.0f });
    mouse.release ({ 100.0f, -60.0f });
    EXPECT_EQ (panel.userHeight, 280);
    EXPECT_TRUE (calls.isEmpty());
    for (int step = 0; step < Sequencer::numSteps; ++step)
        EXPECT_EQ (sequencer->getStep (step), -1);
}

// Item ids 3 and 1 of the box are the jump and loop modes. Each change must reach the node, switch
// the slider's visibility and be reported.
TEST_F (SequencerPanelTest, EndModeJumpAndClearWriteTheNodeAndReport)
{
    panel.endModeBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (sequencer->endMode, Sequencer::JumpToStep);
    EXPECT_TRUE (panel.jumpSlider.isVisible());
    panel.jumpSlider.setValue (5.0, juce::sendNotificationSync);
    // The slider counts steps from 1 and the node from 0, so 5 is stored as 4.
    EXPECT_EQ (sequencer->jumpTarget, 4);
    panel.endModeBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (panel.jumpSlider.isVisible());
    EXPECT_EQ (calls, juce::StringArray ({ "edited now", "edited", "edited now" }));

    clickStep (0);
    clickStep (1);
    // Moved off 0 so that the reset by the clear button can be seen.
    sequencer->currentStep = 1;
    calls.clear();
    testing::clickButton (panel.clearButton);
    EXPECT_EQ (sequencer->getStep (0), -1);
    EXPECT_EQ (sequencer->getStep (1), -1);
    EXPECT_EQ (sequencer->currentStep.load(), 0);
    // Clearing is one edit, however many steps it empties.
    EXPECT_EQ (calls, juce::StringArray ("edited now"));
}

// The target has three states, so steps holding 0 to 2 are valid and those holding 3 to 7 are not.
TEST_F (SequencerPanelTest, StepsBeyondTheTargetsStatesAreDrawnInvalid)
{
    auto* target = dynamic_cast<Pattern*> (setup->addNode (std::make_unique<Pattern>()));
    target->addState();
    target->addState();
    ASSERT_EQ (target->getNumStates(), 3);
    sequencer->targetNodeId = target->id;
    for (int step = 0; step < 8; ++step)
        sequencer->setStep (step, step); // "A".."H"
    sequencer->currentStep = 4;
    // Setting the node again makes the panel look the target up; that is when it writes the state
    // count into the sequencer.
    panel.setNode (sequencer);
    EXPECT_EQ (panel.targetLabel.getText(), "Target: connected");
    EXPECT_EQ (sequencer->targetStateCount, 3);

    const auto shot = testing::snapshotOf (panel);
    testing::saveShot (shot, "SequencerEditorPanel", "invalid-steps");
    const auto invalidDark = ZarpoLookAndFeel::getInvalidDarkBackground().withAlpha (0.35f);
    const auto fillOf = [&] (int step)
    {
        const auto cell = panel.getCellBounds (step).reduced (3.0f).toNearestInt();
        // A 4 x 4 px patch at the cell's inner corner, where the fill shows without the letter in
        // the middle.
        return juce::Rectangle<int> (cell.getX(), cell.getY(), 4, 4);
    };
    // The invalid tint is translucent, so the colour to look for is its blend over the surface
    // colour.
    const auto over = ZarpoLookAndFeel::getSurfaceColour().overlaidWith (invalidDark);
    for (int step = 0; step < 8; ++step)
    {
        SCOPED_TRACE (step);
        if (step == 4)
            continue; // the current step has its own look
        // One comparison covers both directions: the tint must be there from step 3 on and missing
        // before it.
        EXPECT_EQ (testing::regionHolds (shot, fillOf (step), over, 6), step >= 3);
    }
    // The current step is invalid as well (4 is not below 3), so it has to show that in its
    // foreground colour.
    EXPECT_TRUE (testing::regionHolds (shot, panel.getCellBounds (4).toNearestInt(), ZarpoLookAndFeel::getInvalidForeground(), 20));

    sequencer->targetStateCount = 0; // nothing known about the target: every step is valid
    for (int step = 0; step < 8; ++step)
        EXPECT_TRUE (sequencer->isStepValid (step));
}
} // namespace zarpo
