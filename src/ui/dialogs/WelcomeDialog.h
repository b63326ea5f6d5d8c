#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** The first-run welcome: the demo list with "Open Demo", "Start with an Empty Canvas" and
    "Show this on startup". [msg] */
class WelcomeDialog : public juce::Component,
                      private juce::ListBoxModel
{
public:
    explicit WelcomeDialog (const juce::StringArray& demoNames);
    ~WelcomeDialog() override;

    /** The chosen demo's index; only when one is chosen. The dialog window closes after it. */
    std::function<void (int)> onOpenDemo;
    /** The dialog window closes after it. */
    std::function<void()> onEmptyCanvas;
    /** The toggle's new state. */
    std::function<void (bool)> onShowOnStartupChanged;

    juce::ListBox& getDemoList() noexcept { return demoList; }
    juce::TextButton& getOpenDemoButton() noexcept { return openDemoButton; }
    juce::TextButton& getEmptyCanvasButton() noexcept { return emptyCanvasButton; }
    juce::ToggleButton& getShowOnStartupToggle() noexcept { return showOnStartupToggle; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    int getNumRows() override { return names.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void openSelectedDemo();
    void closeWindow();

    juce::StringArray names;
    juce::Label heading { {}, "Welcome to Zarpo" };
    juce::ListBox demoList;
    juce::TextButton openDemoButton { "Open Demo" }, emptyCanvasButton { "Start with an Empty Canvas" };
    juce::ToggleButton showOnStartupToggle { "Show this on startup" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeDialog)
};
} // namespace zarpo
