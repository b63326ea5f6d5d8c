/*
 * Checks the waveform box first without audio and then with a generated file. The audio test
 * depends on its order: the file is written and loaded, the background thumbnail finishes, the
 * lanes are set, and two ticks pass before the snapshot, one for the thumbnail and one for the
 * lanes. Port counts and positions need no tick and follow the routing field at once.
 */
#include "composition/Pattern.h"
#include "composition/Waveform.h"
#include "support/TempHome.h"
#include "support/WaveFiles.h"
#include "ui/canvas/WaveformNodeComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

TEST (WaveformNodeComponent, PerLaneOutputsAndNoAudio)
{
    Waveform wave;
    WaveformNodeComponent box (&wave);
    EXPECT_EQ (box.getWidth(), 160);
    EXPECT_EQ (box.getHeight(), 110);
    EXPECT_EQ (box.getNumOutputPorts(), 1);
    EXPECT_FLOAT_EQ (box.getOutputPortPosition (0).y, 55.0f);
    wave.outputRouting = 1;
    // Changing the routing field is enough to go from one port to four, at y = 22, 44, 66 and 88.
    // The colour samples at the end of this test use the first two of these rows.
    ASSERT_EQ (box.getNumOutputPorts(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (box.getOutputPortPosition (i).y, 110.0f * (float) (i + 1) / 5.0f);

    // No audio: the text in place of the waveform, and no lane lines even for a running lane.
    wave.lanes[0].enabled = true;
    wave.lanes[0].position = 1.0;
    box.animationTick (1.0f / 60.0f);
    const auto image = snapshotOf (box);
    saveShot (image, "WaveformNodeComponent", "no audio");
    EXPECT_TRUE (regionHolds (image, { 40, 55, 80, 20 }, LF::getDimTextColour(), 40));
    EXPECT_TRUE (coloursNear (image.getPixelAt (154, 22), juce::Colour (Pattern::laneColours[0]), 6));   // lane-coloured outputs
    EXPECT_TRUE (coloursNear (image.getPixelAt (154, 44), juce::Colour (Pattern::laneColours[1]), 6));
}

TEST (WaveformNodeComponent, DrawsTheThumbnailAndRunningLanes)
{
    ScopedTempDirectory temp;
    const auto file = temp.getFolder().getChildFile ("loop.wav");
    // One sine cycle takes about 126 samples (2 pi / 0.05), and each of the 140 content columns
    // covers about 57, so the curve fills a broad band instead of a thin line.
    writeWaveFile (file, 1, 8000.0, 8000, [] (int, int i) { return 0.8f * std::sin ((float) i * 0.05f); });
    Waveform wave;
    wave.loadAudioFile (file);
    WaveformNodeComponent box (&wave);

    // The thumbnail reads the file on the framework's thumbnail thread; wait for it, not for time.
    auto& thumbnail = wave.getThumbnail();
    for (const auto limit = juce::Time::getMillisecondCounter() + 60000;
         ! thumbnail.isFullyLoaded() && juce::Time::getMillisecondCounter() < limit;)
        juce::Thread::sleep (10);
    // The loop also ends when its 60 seconds run out, so this turns a thumbnail that never loaded
    // into a clear failure before any pixel is compared.
    ASSERT_TRUE (thumbnail.isFullyLoaded());

    wave.lanes[0].enabled = true;
    wave.lanes[1].enabled = true;
    // Half the length puts lane 0's line at x = 10 + 140 x 0.5 = 80, the middle of the three
    // columns probed below.
    wave.lanes[0].position = wave.length * 0.5;
    wave.lanes[1].position = 0.0;
    box.animationTick (1.0f / 60.0f);   // the thumbnail's loaded frame
    box.animationTick (1.0f / 60.0f);   // the lanes
    const auto image = snapshotOf (box);
    saveShot (image, "WaveformNodeComponent", "thumbnail and lane");
    EXPECT_TRUE (regionHolds (image, { 10, 30, 60, 74 }, LF::getWaveformFill(), 30));
    // The same rectangle holds the placeholder text in the test without audio. The tolerance is 4
    // here instead of 40, so that merely similar shades in the waveform do not count as text.
    EXPECT_TRUE (regionLacks (image, { 40, 55, 80, 20 }, LF::getDimTextColour(), 4));
    const auto laneLine = LF::getSurfaceColour().overlaidWith (juce::Colours::white.withAlpha (0.7f));
    EXPECT_TRUE (regionHolds (image, { 79, 30, 3, 74 }, laneLine, 40));
    EXPECT_TRUE (regionLacks (image, { 9, 30, 3, 74 }, juce::Colour (Pattern::laneColours[1]), 20));   // lane 1 at 0
}
} // namespace zarpo
