/*
 * Tests a level meter's gain scale, its painted bars and peak lines, and the filtering of small
 * value changes. Painting is checked by rendering a small mono meter to an image and then sampling
 * single pixels or counting those that differ from the background. The scale test fixes the
 * positions from which the expected peak rows follow.
 */
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/UiSnapshot.h"
#include "ui/widgets/LevelMeter.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** A mono 12 x 120 vertical meter without its panel, painted over the background. */
juce::Image paintMono (float level, float peak, const juce::String& shot)
{
    LevelMeter meter;
    meter.setStereo (false);
    // With the panel off, only the bar and the peak line can differ from the background, which the
    // ink counts below depend on.
    meter.setDrawsPanel (false);
    meter.setLevels (level, 0.0f);
    meter.setPeaks (peak, 0.0f);
    auto image = snapshotOf (meter, 12, 120);
    saveShot (image, "LevelMeter", shot);
    return image;
}
} // namespace

TEST (LevelMeter, MapsGainToTheSixtyDecibelScale)
{
    // The position is (dB + 60) / 60, clamped to 0..1. A gain of 0.0316228 is -30 dB and lands at
    // 0.5; 0.001 is -60 dB and lands at 0, as do smaller, zero and negative gains.
    struct Case { float gain, pos; };
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 0.0009f, 0.0f }, Case { 0.001f, 0.0f }, Case { 0.0316228f, 0.5f },
                           Case { 1.0f, 1.0f }, Case { 2.0f, 1.0f }, Case { -1.0f, 0.0f } })
    {
        SCOPED_TRACE (c.gain);
        EXPECT_NEAR (LevelMeter::linearToMeterPos (c.gain), c.pos, 1.0e-4f);
    }
}

TEST (LevelMeter, BarsAndPeakLinesByLevel)
{
    const auto green = ZarpoLookAndFeel::getMeterGreen(), red = ZarpoLookAndFeel::getMeterRed();
    struct Case { const char* name; float level; bool bar; bool full; };
    const Case levels[] {
        { "0.0009", 0.0009f, false, false },
        { "0.001", 0.001f, false, false },
        { "1.0", 1.0f, true, true },
        { "2.0", 2.0f, true, true },
    };
    for (const auto& c : levels)
    {
        SCOPED_TRACE (c.name);
        const auto image = paintMono (c.level, 0.0f, juce::String ("level ") + c.name);
        // Looks for both colours because a bar's colour depends on its level: a full one is
        // entirely red and would fail a search for green alone.
        const bool anyBar = ! regionLacks (image, image.getBounds(), green, 8) || ! regionLacks (image, image.getBounds(), red, 8);
        EXPECT_EQ (anyBar, c.bar);
        if (c.full)
        {
            // Column 6 is the middle of the 12 px width, clear of the rounded corners that the
            // last two checks sample.
            EXPECT_TRUE (coloursNear (image.getPixelAt (6, 2), red, 8));   // the whole bar is red
            EXPECT_TRUE (coloursNear (image.getPixelAt (6, 117), red, 8));
            EXPECT_FALSE (coloursNear (image.getPixelAt (0, 0), red, 8));  // rounded tip
            EXPECT_FALSE (coloursNear (image.getPixelAt (0, 119), red, 8)); // rounded base
        }
    }

    struct Peak { const char* name; float peak; int row; juce::Colour colour; };
    // The row is 120 * (1 - position), rounded down. A peak of 0.5 is -6.02 dB, position 0.8997,
    // and so row 12; 0.6 is -4.44 dB and row 8; 0.0101 is -39.9 dB and row 79. The line covers
    // that row and the next.
    const Peak peaks[] {
        { "0.0101", 0.0101f, 79, green.brighter (0.4f) },
        { "0.5", 0.5f, 12, ZarpoLookAndFeel::getMeterYellow().brighter (0.4f) },
        { "0.6", 0.6f, 8, red.brighter (0.4f) },
    };
    for (const auto& p : peaks)
    {
        SCOPED_TRACE (p.name);
        const auto image = paintMono (0.0f, p.peak, juce::String ("peak ") + p.name);
        EXPECT_TRUE (coloursNear (image.getPixelAt (6, p.row), p.colour, 6)) << image.getPixelAt (6, p.row).toString();
        EXPECT_TRUE (coloursNear (image.getPixelAt (6, p.row + 1), p.colour, 6));
        EXPECT_EQ (inkCount (image, image.getBounds(), ZarpoLookAndFeel::getBackgroundColour(), 4), 24); // 2 px x 12 px
    }
    // The limit is exclusive: a peak of exactly 0.01 draws no line, while 0.0101 above does.
    const auto none = paintMono (0.0f, 0.01f, "peak 0.01");
    EXPECT_EQ (inkCount (none, none.getBounds(), ZarpoLookAndFeel::getBackgroundColour(), 4), 0);
}

TEST (LevelMeter, IgnoresSmallChangesAndMonoDrawsOnlyTheLeft)
{
    LevelMeter meter;
    meter.setLevels (0.5f, 0.5f);
    // A step of 0.0005 is dropped and the stored level stays at 0.5, while the 0.002 step on the
    // right is taken. Peaks are filtered the same way, so a rise from 0 to 0.0009 is lost.
    meter.setLevels (0.5005f, 0.5f);
    EXPECT_EQ (meter.getLeftLevel(), 0.5f);
    meter.setLevels (0.5f, 0.502f);
    EXPECT_EQ (meter.getRightLevel(), 0.502f);
    meter.setPeaks (0.3f, 0.0f);
    meter.setPeaks (0.3f, 0.0009f);
    EXPECT_EQ (meter.getRightPeak(), 0.0f);

    // Both flags start as true, so the checks pass only if the meter reports false for each.
    bool interceptsSelf = true, interceptsChildren = true;
    meter.getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_FALSE (interceptsSelf);
    EXPECT_FALSE (interceptsChildren);

    // The right values of a mono meter are kept but not drawn.
    LevelMeter mono;
    mono.setStereo (false);
    mono.setDrawsPanel (false);
    // The left side is silent and the right side at full level, so any ink in the picture would
    // have to come from the right channel.
    mono.setLevels (0.0f, 1.0f);
    mono.setPeaks (0.0f, 1.0f);
    EXPECT_EQ (mono.getRightLevel(), 1.0f);
    const auto shot = snapshotOf (mono, 12, 120);
    EXPECT_EQ (inkCount (shot, shot.getBounds(), ZarpoLookAndFeel::getBackgroundColour(), 4), 0);
}
} // namespace zarpo
