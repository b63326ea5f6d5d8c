/*
 * Checks three replaceable links between the UI and its surroundings: delayed calls driven by a
 * manual clock, announcements caught by a capture object, and a click sent through a window's peer
 * to a button. The clock and the capture are locals that must exist before the static calls they
 * are to catch.
 */
#include "support/MessageLoop.h"
#include "ui/common/AccessibilityAnnouncer.h"
#include "ui/common/UiTime.h"
#include "ui/support/AnnouncementCapture.h"
#include "ui/support/ManualUiTime.h"
#include "ui/support/SyntheticInput.h"

#include <gtest/gtest.h>

#include <string>

namespace zarpo
{
using namespace zarpo::testing;

TEST (UiTime, DelayedCallsRunWhenTheClockPassesThem)
{
    ManualUiTime time;
    std::string order;
    const auto start = UiTime::getMillisecondCounterHiRes();
    UiTime::callAfterDelay (300, [&] { order += "b"; });
    UiTime::callAfterDelay (100, [&] { order += "a"; UiTime::callAfterDelay (100, [&] { order += "c"; }); });
    // At 99 ms the first call is still 1 ms short; the next step lands exactly on its due time,
    // which is enough to run it.
    time.advance (99);
    EXPECT_EQ (order, "");
    time.advance (1);
    EXPECT_EQ (order, "a");
    time.advance (200); // the call made at 100 falls due at 200, before the one at 300
    EXPECT_EQ (order, "acb");
    EXPECT_EQ (UiTime::getMillisecondCounterHiRes() - start, 300.0);
}

TEST (AccessibilityAnnouncer, AnnouncementsReachTheSink)
{
    AnnouncementCapture capture;
    AccessibilityAnnouncer::announce ("Route added");
    EXPECT_EQ (capture.texts, juce::StringArray ({ "Route added" }));
}

TEST (SyntheticInput, ClickThroughThePeerReachesAButtonInAWindow)
{
    juce::Component window;
    window.setBounds (100, 100, 200, 100);
    juce::TextButton button ("Press");
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    window.addAndMakeVisible (button);
    button.setBounds (20, 20, 80, 30);
    window.addToDesktop (0);
    window.setVisible (true);
    // The window comes up on the desktop through the message loop, so the click waits until the
    // button is really showing.
    ASSERT_TRUE (pumpUntil ([&] { return button.isShowing(); }));

    // The point is the middle of the 80 by 30 button.
    clickThroughPeer (button, { 40.0f, 15.0f });
    ASSERT_TRUE (pumpUntil ([&] { return clicks > 0; }));
    EXPECT_EQ (clicks, 1);
    window.removeFromDesktop();
}
} // namespace zarpo
