#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Shows that the UI test program reaches a display and can put a window on the desktop.
TEST (Desktop, AWindowNamedZarpoAppearsOnTheDisplay)
{
    juce::DocumentWindow window ("Zarpo", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.centreWithSize (400, 300);
    window.setVisible (true);
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_EQ (window.getName(), "Zarpo");
    EXPECT_GT (juce::Desktop::getInstance().getDisplays().displays.size(), 0);
}
