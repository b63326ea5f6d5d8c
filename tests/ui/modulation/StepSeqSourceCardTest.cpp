/*
 * Tests the step sequencer card and the grid inside it, partly through the card and partly on a
 * grid built alone from the matrix and a source id. Pixels show whether bars are drawn, synthetic
 * mouse moves show how positions become step values, and a repaint counter shows that polling is
 * cheap while the playing step stands still. The grid sizes are chosen so that a step is a whole
 * number of pixels wide.
 */
#include "ui/modulation/StepSeqSourceCard.h"

#include "modulation/StepSequencerSource.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/ModulationCardFixture.h"
#include "ui/modulation/SourceCardTestSupport.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/RepaintCounter.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

TEST (StepSeqSourceCard, FortyEightStepsShowTheKnobAtItsTopAndEveryBar)
{
    ModulationCardFixture f;
    auto* seq = f.matrix.addStepSequencer ("Steps", 48);
    for (int i = 0; i < 48; ++i)
        seq->setStepValue (i, 1.0f);
    StepSeqSourceCard card (seq, &f.matrix);
    layOutCard (card, 496); // a 480 px grid: 10 px a step
    // The knob stops at 32 while the source keeps its 48 steps: showing the clamped value must not
    // write it back.
    EXPECT_EQ (card.stepsKnob.knob.getValue(), 32.0);
    EXPECT_EQ (seq->getNumSteps(), 48);

    auto& grid = *card.grid;
    ASSERT_EQ (grid.getWidth(), 480);
    const auto image = snapshotOf (grid);
    saveShot (image, "StepSeqSourceCard", "48 steps at +1");
    // Both ends of the grid, and the two neighbours where drawing would stop if it followed the
    // knob's limit of 32.
    for (int step : { 0, 31, 32, 47 })
    {
        SCOPED_TRACE (step);
        const int x = step * 10 + 3;
        const auto empty = image.getPixelAt (x + 2, 60); // under the centre line: no bar for +1
        // For step 31, x is 313, so the probe covers columns 313 to 316 inside a cell from 310 to
        // 319. Every one of its 96 pixels must belong to the bar.
        EXPECT_EQ (inkCount (image, { x, 8, 4, 24 }, empty, 30), 4 * 24);
        if (step > 0) // the gap between two 10 px bars
        {
            EXPECT_FALSE (coloursNear (image.getPixelAt (step * 10, 20), image.getPixelAt (x + 2, 20), 30));
        }
    }

    // A turn by the user does write: the source drops from 48 steps to 31.
    turn (card.stepsKnob.knob, 31.0);
    EXPECT_EQ (seq->getNumSteps(), 31);
}

TEST (StepSeqSourceCard, GridPressesAndDragsSetTheStepsTheyPass)
{
    ModulationCardFixture f;
    auto* seq = f.matrix.addStepSequencer ("Steps", 8);
    StepSeqGrid grid (&f.matrix, seq->id);
    grid.setSize (160, 80); // 20 px a step, centre at 40
    struct Case { const char* name; juce::Point<float> at; int step; float value; };
    // The step is x / 20 and the value (40 - y) / 40, limited to -1 and +1. So (50, 60) gives step
    // 2 and -20 / 40 = -0.5, while y = 95 would give -1.375 and is held at -1.
    const Case presses[] = {
        { "top edge: +1", { 10.0f, 0.0f }, 0, 1.0f },
        { "centre: 0", { 30.0f, 40.0f }, 1, 0.0f },
        { "below the centre: negative", { 50.0f, 60.0f }, 2, -0.5f },
        { "under the grid: -1", { 70.0f, 95.0f }, 3, -1.0f },
    };
    for (const auto& c : presses)
    {
        SCOPED_TRACE (c.name);
        // Starting from 0.3 proves that the press wrote the value, which matters most for the
        // expected 0.
        seq->setStepValue (c.step, 0.3f);
        SyntheticMouse mouse (grid);
        mouse.press (c.at);
        mouse.release (c.at);
        EXPECT_FLOAT_EQ (seq->getStepValue (c.step), c.value);
    }

    SyntheticMouse mouse (grid);
    // x = 90 falls in step 4 and x = 130 in step 6, both at y = 20, which is +0.5. The moves
    // outside the grid land on steps 7 and 0 with +1 and -1.
    mouse.press ({ 90.0f, 20.0f });
    mouse.drag ({ 130.0f, 20.0f });
    mouse.drag ({ 400.0f, 0.0f }); // past the right edge: the last step
    mouse.drag ({ -50.0f, 80.0f }); // past the left edge: the first step
    mouse.release ({ -50.0f, 80.0f });
    EXPECT_FLOAT_EQ (seq->getStepValue (4), 0.5f);
    EXPECT_FLOAT_EQ (seq->getStepValue (6), 0.5f);
    EXPECT_FLOAT_EQ (seq->getStepValue (7), 1.0f);
    EXPECT_FLOAT_EQ (seq->getStepValue (0), -1.0f);
}

TEST (StepSeqSourceCard, GridRepaintsOnlyWhenThePlayingStepMoves)
{
    ModulationCardFixture f;
    auto* seq = f.matrix.addStepSequencer ("Steps", 8);
    StepSeqGrid grid (&f.matrix, seq->id);
    grid.setSize (160, 80);
    grid.setVisible (true);
    // This first poll brings the grid up to the current step before counting starts, so it cannot
    // add a repaint to the total.
    grid.pollCurrentStep();
    auto& repaints = RepaintCounter::installOn (grid);
    grid.pollCurrentStep();
    EXPECT_EQ (repaints.count(), 0);
    // Moving the playing step costs one repaint at the next poll, and the poll after that adds
    // none.
    seq->currentStep = 3;
    grid.pollCurrentStep();
    EXPECT_EQ (repaints.count(), 1);
    grid.pollCurrentStep();
    EXPECT_EQ (repaints.count(), 1);
}

TEST (StepSeqSourceCard, RateAndSmoothEditTheSource)
{
    ModulationCardFixture f;
    auto* seq = f.matrix.addStepSequencer ("Steps", 8);
    StepSeqSourceCard card (seq, &f.matrix);
    layOutCard (card);
    EXPECT_TRUE (card.getScope().isBipolar());
    EXPECT_FALSE (card.smoothToggle.isActive());
    // Clicked twice to show that the tile switches both ways and that its light follows the
    // source.
    clickTile (card.smoothToggle);
    EXPECT_TRUE (seq->smooth.load());
    EXPECT_TRUE (card.smoothToggle.isActive());
    clickTile (card.smoothToggle);
    EXPECT_FALSE (seq->smooth.load());
    turn (card.rateKnob.knob, 4.0);
    EXPECT_FLOAT_EQ (seq->rate.load(), 4.0f);
    EXPECT_EQ (card.smoothToggle.getBounds().getWidth(), 40);
    EXPECT_EQ (card.smoothToggle.getBounds().getHeight(), 24);
}
} // namespace zarpo
