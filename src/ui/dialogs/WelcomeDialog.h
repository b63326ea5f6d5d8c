#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** The first-start greeting: a demo project, an empty canvas, and whether to greet again. [msg] */
class WelcomeDialog : public juce::Component
{
public:
    /** The demo names, offered in this order; sizes the dialog to 420 x 320. */
    explicit WelcomeDialog (const juce::StringArray& demoNames);
    ~WelcomeDialog() override;

    /** The chosen demo's index in the names given, from 0; only when one is chosen. */
    std::function<void (int demoIndex)> onOpenDemo;
    std::function<void()> onEmptyCanvas;
    /** The toggle's new state; the dialog stays open. */
    std::function<void (bool showOnStartup)> onShowOnStartupChanged;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label title, tagline, demoHeading;
    juce::ComboBox demoList;
    juce::TextButton openButton { "Open Demo" }, emptyCanvasButton { "Start with an Empty Canvas" };
    juce::ToggleButton showOnStartupToggle { "Show this on startup" };

private:
    void applyColours();
    /** Ends the modal state of the dialog window holding this, which then closes. */
    void closeDialog();

    JUCE_DECLARE_NON_COPYABLE (WelcomeDialog)
};
} // namespace zarpo
