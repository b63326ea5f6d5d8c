/*
 * Checks a mixer strip that has no track behind it: one step of its meter, its answers when it is
 * built from null pointers, and the pixel bounds of its controls. The meter step is a static
 * function that changes two floats passed by reference, so a table can drive it without building a
 * strip.
 */
#include "ui/views/ChannelStrip.h"

#include <gtest/gtest.h>

namespace zarpo
{
TEST (ChannelStripMeter, BallisticsRiseByAFifthAndHoldPeaksThatFall)
{
    struct Case { const char* name; float level, peak, target, nextLevel, nextPeak; };
    // A step moves the level 17% of the way to the target: from 0.5 towards 1.0 it reaches 0.5 +
    // 0.17 * 0.5 = 0.585. A peak above the level keeps 97.5% of itself, so 0.9 becomes 0.8775. The
    // last two rows would give about 0.0046 and 0.0049, which are small enough to be set to zero.
    const Case cases[] = {
        { "rises by 0.17", 0.0f, 0.0f, 1.0f, 0.17f, 0.17f },
        { "a new high is held", 0.5f, 0.4f, 1.0f, 0.585f, 0.585f },
        { "the held peak falls", 0.5f, 0.9f, 0.5f, 0.5f, 0.8775f },
        { "a quiet level is zero", 0.0055f, 0.0f, 0.0f, 0.0f, 0.0f },
        { "a faint peak is zero", 0.0f, 0.005f, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float level = c.level, peak = c.peak;
        ChannelStrip::stepMeter (level, peak, c.target);
        EXPECT_NEAR (level, c.nextLevel, 1e-5f);
        EXPECT_NEAR (peak, c.nextPeak, 1e-5f);
    }
}

TEST (ChannelStripMeter, AStripWithoutTrackShowsDashesAndIgnoresItsControls)
{
    ChannelStrip strip (nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    strip.setSize (72, 300);
    EXPECT_EQ (strip.getNameLabel().getText(), "--");
    EXPECT_EQ (strip.getFader().getTitle(), "-- Volume");
    strip.getFader().setValue (-20.0, juce::sendNotificationSync);
    strip.showMidiLearnMenu (true);   // nothing to learn without a track or a binding table
    strip.uiFrameTick();
    strip.setSpectrumEnabled (true);
    EXPECT_EQ (strip.getSpectrumPlugin(), nullptr);
    strip.invalidateTrack();
    EXPECT_EQ (strip.getChannel(), -1);
}

TEST (ChannelStripMeter, LayoutStacksTheControlsAsTheStripReads)
{
    ChannelStrip strip (nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    strip.setBounds (0, 0, 72, 300);
    // Each row spans x 8 to 64: two 26 pixel knobs with 4 between them, or a 25 pixel meter, a gap
    // of 7 and a 24 pixel fader.
    EXPECT_EQ (strip.getNameLabel().getBounds(), juce::Rectangle<int> (8, 4, 56, 20));
    EXPECT_EQ (strip.getMuteButton().getBounds(), juce::Rectangle<int> (8, 27, 24, 24));
    EXPECT_EQ (strip.getSoloButton().getBounds(), juce::Rectangle<int> (40, 27, 24, 24));
    EXPECT_EQ (strip.getPanSlider().getBounds(), juce::Rectangle<int> (8, 56, 56, 14));
    EXPECT_EQ (strip.getSendKnob (0).getBounds(), juce::Rectangle<int> (8, 73, 26, 28));
    EXPECT_EQ (strip.getSendKnob (1).getBounds(), juce::Rectangle<int> (38, 73, 26, 28));
    EXPECT_EQ (strip.getMeter().getBounds(), juce::Rectangle<int> (8, 104, 25, 296 - 16 - 104));
    EXPECT_EQ (strip.getFader().getBounds(), juce::Rectangle<int> (40, 104, 24, 296 - 16 - 104));
}
} // namespace zarpo
