/*
 * Tests the strip that switches one playhead lane and sets its speed and octave, together with its
 * settings call-out. A switch acts at once when no other lane plays; otherwise it is left in the
 * lane's pendingChange, and the strip blinks on a timer until the request is applied, cancelled
 * or, with the transport stopped, a second old. The fixture supplies the clock and the transport
 * state, and the tests call timerCallback() by hand, so no real time passes. Tests also write to
 * the Pattern's lanes directly and then call updateFromLane() to bring the strip into line.
 */
#include "ui/editors/LaneControlStrip.h"

#include "composition/Pattern.h"
#include "ui/editors/LaneSettingsContent.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** Four strips over a Pattern whose lanes start switched off, with a clock the test moves. */
struct StripFixture : ::testing::Test
{
    StripFixture()
    {
        // A loop start other than 0 lets a test tell a restart at the loop start from a plain
        // reset to zero.
        pattern->states[0].loopStart = 1.5;
        for (int i = 0; i < Pattern::numLanes; ++i)
        {
            pattern->lanes[(size_t) i].enabled = false;
            auto& strip = *strips.emplace_back (std::make_unique<LaneControlStrip> (i));
            strip.setSize (300, 28);
            // The hooks are in place before setPattern(), so the strip works with the test's clock
            // and transport from its first look at a lane.
            strip.nowMs = [this] { return now; };
            strip.isTransportPlaying = [this] { return playing; };
            strip.onLaneChanged = [this] { ++changes; };
            strip.setPattern (pattern.get());
        }
    }

    PlayheadLane& lane (int i) { return pattern->lanes[(size_t) i]; }
    void click (int i) { testing::clickButton (strips[(size_t) i]->enableButton); }

    testing::ScopedLookAndFeel lookAndFeel;
    // Declared before the strips and so destroyed after them, since they hold a plain pointer to
    // it.
    std::unique_ptr<Pattern> pattern = std::make_unique<Pattern>();
    std::vector<std::unique_ptr<LaneControlStrip>> strips;
    double now = 5000.0;
    bool playing = false;
    int changes = 0;
};
} // namespace

TEST_F (StripFixture, WithNoLanePlayingASwitchIsImmediateAndRestartsTheLaneAtTheLoopStart)
{
    // Placed away from the loop start at 1.5, so the restart is a visible jump.
    lane (1).position = 3.0;
    click (1);
    EXPECT_TRUE (lane (1).enabled.load());
    EXPECT_DOUBLE_EQ (lane (1).position.load(), 1.5);
    EXPECT_EQ (lane (1).pendingChange.load(), 0);
    EXPECT_FALSE (strips[1]->isTimerRunning());
    EXPECT_EQ (changes, 1);
    EXPECT_FLOAT_EQ (strips[1]->directionBox.getAlpha(), 1.0f);
    // A lane that is off has its controls dimmed to 0.4.
    EXPECT_FLOAT_EQ (strips[2]->directionBox.getAlpha(), 0.4f);
    testing::saveShot (testing::snapshotOf (*strips[1]), "LaneControlStrip", "lane-2-on");

    click (1); // the only playing lane goes off at once
    EXPECT_FALSE (lane (1).enabled.load());
    EXPECT_EQ (lane (1).pendingChange.load(), 0);
}

TEST_F (StripFixture, WhileAnotherLanePlaysTheSwitchWaitsBlinksAndCanBeCancelled)
{
    // Nothing plays yet, so lane 0 starts at once. From here on it is the other playing lane that
    // makes lane 1 wait.
    click (0);
    ASSERT_TRUE (lane (0).enabled.load());
    click (1);
    EXPECT_FALSE (lane (1).enabled.load());
    EXPECT_FALSE (strips[1]->enableButton.getToggleState()) << "the button shows the real state";
    EXPECT_EQ (lane (1).pendingChange.load(), (int) PlayheadLane::enableAtNextBeat);
    EXPECT_TRUE (strips[1]->isTimerRunning());

    now += 125.0;
    strips[1]->timerCallback();
    // JUCE keeps a component's alpha in 8 bits, so 0.3 comes back only approximately.
    EXPECT_NEAR (strips[1]->enableButton.getAlpha(), 0.3f, 0.01f);
    // The clock stands still between these two ticks, yet the button returns to full strength:
    // each tick flips the blink.
    strips[1]->timerCallback();
    EXPECT_FLOAT_EQ (strips[1]->enableButton.getAlpha(), 1.0f);

    // A second click on a waiting switch withdraws it, and the lane stays as it was.
    click (1);
    EXPECT_EQ (lane (1).pendingChange.load(), 0);
    EXPECT_FALSE (lane (1).enabled.load());
    EXPECT_FALSE (strips[1]->isTimerRunning());

    lane (1).enabled = true; // switching off one of two playing lanes waits too
    strips[1]->updateFromLane();
    click (0);
    EXPECT_TRUE (lane (0).enabled.load());
    EXPECT_EQ (lane (0).pendingChange.load(), (int) PlayheadLane::disableAtNextBeat);
}

TEST_F (StripFixture, APendingSwitchFallsBackAfterASecondOnlyWhileStopped)
{
    struct Case
    {
        const char* name;
        bool playing;
        bool enabledAfter;
        int pendingAfter;
    };
    const Case cases[] = {
        { "stopped", false, true, 0 },
        { "playing: the Pattern switches on the beat", true, false, (int) PlayheadLane::enableAtNextBeat },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The lanes are put back by hand, because the case before may have left lane 1 on. Lane 0
        // has to play, or the click would act at once.
        lane (1).enabled = false;
        lane (1).pendingChange = 0;
        lane (0).enabled = true;
        strips[1]->updateFromLane();
        click (1);
        playing = c.playing;
        // Just past the limit of one second, counted from the click.
        now += 1001.0;
        // Cleared after the click, so only a change made by the fallback is counted.
        changes = 0;
        strips[1]->timerCallback();
        EXPECT_EQ (lane (1).enabled.load(), c.enabledAfter);
        EXPECT_EQ (lane (1).pendingChange.load(), c.pendingAfter);
        EXPECT_EQ (strips[1]->isTimerRunning(), c.playing);
        EXPECT_EQ (changes, c.playing ? 0 : 1);
        playing = false;
        // Stopped again, the request left over from the playing case is old enough to fall back,
        // so the timer has nothing more to wait for.
        strips[1]->timerCallback();
    }

    lane (2).pendingChange = (int) PlayheadLane::enableAtNextBeat;
    lane (0).enabled = true;
    click (2); // pending already: this cancels
    lane (2).pendingChange = 0;
    strips[2]->timerCallback(); // the Pattern applied it meanwhile: the strip only stops blinking
    EXPECT_FALSE (strips[2]->isTimerRunning());
}

TEST_F (StripFixture, OctaveAndSpeedButtonsStayInTheirRanges)
{
    // Five octaves up would be 60 semitones, but the offset stops at 48.
    for (int i = 0; i < 5; ++i)
        testing::clickButton (strips[0]->octaveUpButton);
    EXPECT_EQ (lane (0).pitchOffset.load(), 48);
    // From -40 a full octave down would be -52. The step is shortened to reach -48 rather than
    // refused.
    lane (0).pitchOffset = -40;
    testing::clickButton (strips[0]->octaveDownButton);
    EXPECT_EQ (lane (0).pitchOffset.load(), -48);

    struct Case
    {
        float speed;
        int toggled; // -1: none
    };
    // A button lights when the speed is close to its own: 0.255 counts as a quarter, while 1.5
    // matches no button and leaves all four off.
    for (const Case c : { Case { 1.5f, -1 }, Case { 0.255f, 0 }, Case { 2.0f, 3 } })
    {
        SCOPED_TRACE (c.speed);
        lane (0).speedRatio = c.speed;
        strips[0]->updateFromLane();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (strips[0]->speedButtons[(size_t) i].getToggleState(), i == c.toggled);
    }
    testing::clickButton (strips[0]->speedButtons[1]);
    EXPECT_FLOAT_EQ (lane (0).speedRatio.load(), 0.5f);
    EXPECT_TRUE (strips[0]->speedButtons[1].getToggleState());
}

TEST_F (StripFixture, TheCallOutWritesAllFiveValuesAtEveryChange)
{
    lane (2).speedRatio = 0.5f;
    lane (2).pitchOffset = 7;
    lane (2).inverted = true;
    lane (2).looping = false;
    int calls = 0;
    LaneSettingsContent content (pattern.get(), 2, [&] { ++calls; });
    EXPECT_EQ (content.getWidth(), 220);
    EXPECT_EQ (content.getHeight(), 150);
    EXPECT_DOUBLE_EQ (content.pitchSlider.getValue(), 7.0);
    EXPECT_EQ (calls, 0) << "filling the controls writes nothing";
    testing::saveShot (testing::snapshotOf (content), "LaneSettingsContent", "call-out");

    // Four controls are changed silently and only the last one notifies. That single notification
    // has to write all five values and call back once.
    content.speedSlider.setValue (1.5, juce::dontSendNotification);
    content.pitchSlider.setValue (-12.0, juce::dontSendNotification);
    content.invertedToggle.setToggleState (false, juce::dontSendNotification);
    content.loopToggle.setToggleState (true, juce::dontSendNotification);
    content.velocitySlider.setValue (1.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (lane (2).velocityScale.load(), 1.25f);
    EXPECT_FLOAT_EQ (lane (2).speedRatio.load(), 1.5f);
    EXPECT_EQ (lane (2).pitchOffset.load(), -12);
    EXPECT_FALSE (lane (2).inverted.load());
    EXPECT_TRUE (lane (2).looping.load());
    EXPECT_EQ (calls, 1);
    EXPECT_DOUBLE_EQ (content.speedSlider.proportionOfLengthToValue (0.5), 1.0) << "1 sits in the middle";
}

TEST_F (StripFixture, ACallOutNeverWritesIntoAPatternThatHasGone)
{
    LaneControlStrip bare (0);
    bare.showSettingsPopup();
    EXPECT_EQ (bare.openSettings.getComponent(), nullptr) << "no pattern, no call-out";

    strips[3]->showSettingsPopup();
    // A SafePointer turns null when its component is deleted, so the test can follow the call-out
    // after its strip is gone.
    juce::Component::SafePointer<LaneSettingsContent> content = strips[3]->openSettings;
    ASSERT_NE (content.getComponent(), nullptr);
    // The strips go first, as they point into the Pattern. A call-out still open after this must
    // already have let go of it.
    strips.clear();
    pattern.reset();
    if (content != nullptr)
        content->velocitySlider.setValue (0.5, juce::sendNotificationSync); // would write into the freed Pattern
    // Closing may finish through a posted message, so the queue is emptied before checking that
    // the call-out is gone.
    testing::deliverPostedMessages();
    EXPECT_EQ (content.getComponent(), nullptr) << "the call-out closed with its strip";
}
} // namespace zarpo
