/*
 * Checks how a rhythm node's box paints its lanes, places its output ports and pulses, by changing
 * a Rhythm directly and then reading pixels from a rendered snapshot. The box works on the Rhythm
 * it was given by pointer, so edits made after construction show in the next snapshot or port
 * query. Playback takes a longer path: process() moves the rhythm forward, animationTick() lets
 * the box take up the new state, and the snapshot follows.
 */
#include "composition/Rhythm.h"
#include "ui/canvas/RhythmNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

TEST (RhythmNodeComponent, LanesStackFromTheBottomAndPerLaneRoutingGivesEightOutputs)
{
    Rhythm rhythm;
    // Empties every lane, so the first snapshot shows the placeholder text and the only hits drawn
    // later are the two put on lane 7.
    for (auto& lane : rhythm.states[0].lanes)
        lane.hits.clear();
    RhythmNodeComponent box (&rhythm);
    EXPECT_EQ (box.getHeight(), 150);
    const auto emptyImage = snapshotOf (box);
    EXPECT_TRUE (regionHolds (emptyImage, { 10, 30, 140, 114 }, LF::getDimTextColour(), 40));   // "Empty"

    rhythm.states[0].lanes[7].hits = { { 0.0, 1.0f }, { 2.0, 1.0f } };
    rhythm.states[0].outputRouting = 1;
    ASSERT_EQ (box.getNumOutputPorts(), 8);
    // Eight ports cut the height into nine equal gaps: port 0 sits at 16.67 and port 7 at 133.33.
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (box.getOutputPortPosition (i).y, 150.0f / 9.0f * (float) (i + 1));

    const auto image = snapshotOf (box);
    saveShot (image, "RhythmNodeComponent", "lane 7");
    // Content (10, 30, 140, 114): lanes 14.25 high, lane 7 on top.
    const auto text = LF::getTextColour();
    // Beat 0 falls on the content's left edge, x = 10, and beat 2 of 4 on 10 + 140 x 2 / 4 = 80.
    // The rows from 46 down belong to lanes 0 to 6 and must stay bare.
    EXPECT_TRUE (regionHolds (image, { 10, 30, 4, 14 }, text, 30));
    EXPECT_TRUE (regionHolds (image, { 80, 30, 4, 14 }, text, 30));
    EXPECT_TRUE (regionLacks (image, { 10, 46, 140, 96 }, text, 30));
}

TEST (RhythmNodeComponent, PulsesWhileHitsSoundAndDrawsThePlayhead)
{
    Rhythm rhythm;
    rhythm.onNoteEvent = [] (const NoteEvent&) {};
    rhythm.states[0].lanes[0].hits = { { 0.0, 1.0f } };
    RhythmNodeComponent box (&rhythm);
    rhythm.process (0.01);
    box.animationTick (1.0f / 60.0f);
    ASSERT_GT (rhythm.getVisualState().activeNotes, 0);
    // The tick that raises the pulse to 1 also lets it decay, so about 0.964 is left.
    EXPECT_NEAR (box.getActivityPulse(), std::pow (0.93f, 0.5f), 1.0e-5f);

    rhythm.process (1.99);   // halfway through the 4-beat loop
    box.animationTick (1.0f / 60.0f);
    const auto image = snapshotOf (box);
    saveShot (image, "RhythmNodeComponent", "playhead");
    // The playhead is expected at x = 10 + 140 / 2 = 80, inside the probed columns 78 to 81.
    EXPECT_TRUE (regionHolds (image, { 78, 60, 4, 40 }, LF::getSurfaceColour().overlaidWith (LF::getPlayheadLine().withAlpha (0.7f)), 12));
}

TEST (RhythmNodeComponent, HitsFromADamagedFileOutsideTheSpanAreNotDrawn)
{
    Rhythm rhythm;
    for (auto& lane : rhythm.states[0].lanes)
        lane.hits.clear();
    // The NaN needs its own entry because every ordered comparison with it is false, so a check
    // that only rejects values below or above the span would let it through.
    rhythm.states[0].lanes[7].hits = { { 1.0e12, 1.0f }, { -3.0, 1.0f }, { std::nan (""), 1.0f }, { 0.0, 1.0f } };
    RhythmNodeComponent box (&rhythm);
    const auto image = snapshotOf (box);
    const auto text = LF::getTextColour();
    EXPECT_TRUE (regionHolds (image, { 10, 30, 4, 14 }, text, 30));     // the hit at 0 still draws
    EXPECT_TRUE (regionLacks (image, { 20, 30, 130, 14 }, text, 30));   // nothing else on the lane
}
} // namespace zarpo
