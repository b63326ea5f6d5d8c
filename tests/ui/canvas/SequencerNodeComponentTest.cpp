/*
 * Checks the sequencer box by writing to a Sequencer's fields and comparing rendered pixels with
 * theme colours blended over the surface. Mode and cells are read when the snapshot is drawn, so
 * those checks need no tick. The activity pulse is raised in animationTick(), on the first frame
 * and when the current step has changed since the previous one.
 */
#include "composition/Sequencer.h"
#include "ui/canvas/SequencerNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

// Content of a 160 x 100 box: (10, 30, 140, 64); header 12; cells 17 x 12 from (12.5, 44.5).
TEST (SequencerNodeComponent, ModeLineAndCellColours)
{
    Sequencer sequencer;
    SequencerNodeComponent box (&sequencer);
    EXPECT_EQ (box.getWidth(), 160);
    EXPECT_EQ (box.getHeight(), 100);
    EXPECT_EQ (box.getNumInputPorts(), 0);
    EXPECT_EQ (box.getNodeColour(), LF::getControlSignalColour());

    const auto dim = LF::getDimTextColour();
    // Measures the header's text by counting pixels that differ from the surface. It leaves
    // endMode changed, so the test sets the mode again before the cell checks.
    auto headerInk = [&] (int mode) {
        sequencer.endMode = mode;
        return inkCount (snapshotOf (box), { 10, 30, 140, 12 }, LF::getSurfaceColour(), 30);
    };
    const int modeOnly = headerInk (3);
    EXPECT_GT (modeOnly, 0);
    EXPECT_GT (headerInk (0), modeOnly);   // "Mode: Loop"
    EXPECT_GT (headerInk (2), modeOnly);   // "Mode: Jump"

    sequencer.endMode = 0;
    // With three target states the valid indices are 0 to 2, so 5 is invalid while 1 in the next
    // cell is valid.
    sequencer.setStep (0, 5);   // "F"
    sequencer.setStep (1, 1);
    sequencer.targetStateCount = 3;
    sequencer.currentStep = 1;
    const auto image = snapshotOf (box);
    saveShot (image, "SequencerNodeComponent", "invalid F and current B");
    const auto surface = LF::getSurfaceColour();
    // Each sample lies just inside a cell's top left corner, away from the letter; cells are 17
    // pixels apart, giving x = 14, 31 and 48.
    EXPECT_TRUE (coloursNear (image.getPixelAt (14, 46), surface.overlaidWith (LF::getInvalidDarkBackground().withAlpha (0.35f)), 4));
    EXPECT_TRUE (regionHolds (image, { 13, 45, 16, 11 }, surface.overlaidWith (LF::getInvalidDarkBackground().withAlpha (0.35f))
                                                                     .overlaidWith (LF::getInvalidForeground().withAlpha (0.8f)), 40));
    EXPECT_TRUE (coloursNear (image.getPixelAt (31, 46), surface.overlaidWith (LF::getAccentColour().withAlpha (0.6f)), 4));   // current
    EXPECT_TRUE (coloursNear (image.getPixelAt (48, 46), LF::getSurfaceInset(), 4));   // empty
    juce::ignoreUnused (dim);
}

TEST (SequencerNodeComponent, PulsesOnItsFirstFrameAndOnEveryStep)
{
    Sequencer sequencer;
    SequencerNodeComponent box (&sequencer);
    box.animationTick (1.0f / 60.0f);
    EXPECT_GT (box.getActivityPulse(), 0.9f);   // stopped at step 0, still one pulse
    // Clears the first pulse by hand, so what is left of it cannot pass for a new one.
    box.setActivityPulse (0.0f);
    box.animationTick (1.0f / 60.0f);
    EXPECT_EQ (box.getActivityPulse(), 0.0f);
    sequencer.currentStep = 4;
    box.animationTick (1.0f / 60.0f);
    EXPECT_GT (box.getActivityPulse(), 0.9f);
}
} // namespace zarpo
