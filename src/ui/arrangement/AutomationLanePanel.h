#pragma once

#include "modulation/ModSource.h"
#include "ui/common/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class AutomationSource;
class ZarpoProject;

/** The breakpoint lane of an automation source with its record, clear and curve controls. [msg] */
class AutomationLanePanel : public juce::Component, private UiFrameClock::Listener
{
public:
    static constexpr int refreshRateHz = 15;
    static constexpr double minVisibleBeats = 32.0;

    /** The source is held weakly: once it is destroyed the panel disables itself and reads nothing. */
    explicit AutomationLanePanel (AutomationSource* source);
    ~AutomationLanePanel() override;

    /** With a project the refresh keeps "Rec" in step with the source and repaints during playback. */
    void setProject (ZarpoProject* newProject);

    /** The source while it lives, else null. */
    AutomationSource* getSource() const noexcept;
    /** The larger of 32 beats and the last breakpoint's beat plus 4. */
    double getVisibleBeats() const;
    /** The lane's rectangle, under the controls. */
    juce::Rectangle<int> getLaneBounds() const noexcept { return laneBounds; }

    /** What each 15 Hz tick does while showing. */
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton recButton { "Rec" }, clearButton { "Clear" }, openButton;
    juce::ComboBox interpolationBox;

private:
    void uiFrameTick() override { refresh(); }
    bool isUiFrameVisible() const override { return isShowing(); }
    /** Disables the controls once the source is gone; true while it lives. */
    bool checkSource();

    juce::WeakReference<ModSource> source;
    ZarpoProject* project = nullptr;
    juce::Rectangle<int> laneBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationLanePanel)
};
} // namespace zarpo
