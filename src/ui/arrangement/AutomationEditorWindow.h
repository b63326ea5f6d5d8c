#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class AutomationLanePanel;
class AutomationSource;
class ZarpoProject;

/** A desktop window holding a second lane on an automation source; it deletes itself when
    closed. [msg] */
class AutomationEditorWindow : public juce::DocumentWindow
{
public:
    static constexpr int defaultWidth = 800, defaultHeight = 300;

    /** The source is held weakly by the lane; the project may be null. */
    AutomationEditorWindow (AutomationSource* source, ZarpoProject* project);
    ~AutomationEditorWindow() override;

    AutomationLanePanel& getLane() const noexcept;

    /** Deletes the window once the close button's click has finished. */
    void closeButtonPressed() override;

    /** The windows open now, oldest first. */
    static juce::Array<AutomationEditorWindow*> getOpenWindows();
    /** Deletes every open window (the program's tear-down). */
    static void deleteAllOpenWindows();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationEditorWindow)
};
} // namespace zarpo
