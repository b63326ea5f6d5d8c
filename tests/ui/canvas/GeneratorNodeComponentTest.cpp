/*
 * Checks that a generator's box pulses in step with its notes and paints its state. The first test
 * advances generator and box together, frame by frame, and counts; the second takes one snapshot
 * and probes it for text, bars and track.
 */
#include "composition/Generator.h"
#include "ui/canvas/GeneratorNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

TEST (GeneratorNodeComponent, PulsesOncePerOnsetAfterSilence)
{
    Generator generator;
    generator.onNoteEvent = [] (const NoteEvent&) {};
    GeneratorNodeComponent box (&generator);

    int onsets = 0, pulses = 0, previous = 0;
    float lastPulse = 0.0f;
    for (int frame = 0; frame < 2000; ++frame)
    {
        // The generator moves first, so that the box ticks on the same state the onset count has
        // just read.
        generator.process (1.0 / 60.0);
        const int sounding = generator.getVisualState().activeNotes;
        onsets += sounding > 0 && previous == 0 ? 1 : 0;
        previous = sounding;
        box.animationTick (1.0f / 60.0f);
        // A rise from one frame to the next counts as a pulse; the decay in between does not.
        pulses += box.getActivityPulse() > lastPulse ? 1 : 0;
        lastPulse = box.getActivityPulse();
    }
    // Without an onset the equality below would hold as 0 = 0 and prove nothing.
    ASSERT_GT (onsets, 0);
    EXPECT_EQ (pulses, onsets);
}

TEST (GeneratorNodeComponent, ShowsScaleRhythmWeightsAndPosition)
{
    Generator generator;
    GeneratorNodeComponent box (&generator);
    EXPECT_EQ (box.getWidth(), 160);
    EXPECT_EQ (box.getHeight(), 110);
    // Set after the box was built and with no tick in between, so the picture has to reflect the
    // generator's current weights.
    generator.getActiveGeneratorState().scaleRule.degreeWeights = { 1.0f, 0.0f, 0.5f };
    const auto image = snapshotOf (box);
    saveShot (image, "GeneratorNodeComponent", "default");
    const auto dim = LF::getDimTextColour();
    EXPECT_TRUE (regionHolds (image, { 10, 30, 100, 12 }, dim, 50));   // "Scale: "
    EXPECT_TRUE (regionHolds (image, { 10, 42, 100, 12 }, dim, 50));   // "Rhythm: "
    // Three bars in slots of 140 / 3: the first full (20 high), the second empty.
    const auto accent = LF::getSurfaceColour().overlaidWith (LF::getAccentColour());
    // Slots are 46.7 wide from x 10, so x 20 is in the first and x 70 in the second.
    EXPECT_TRUE (coloursNear (image.getPixelAt (20, 56), accent, 6));
    EXPECT_FALSE (coloursNear (image.getPixelAt (70, 72), accent, 30));
    // The progress bar's empty track runs along the bottom of the content.
    EXPECT_TRUE (regionHolds (image, { 10, 100, 140, 4 }, LF::getSurfaceInset(), 4));
}
} // namespace zarpo
