#pragma once

#include "modulation/ModSource.h"
#include "ui/common/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class AutomationSource;
class ZarpoProject;

/** The breakpoint lane of an automation source: draw, drag, remove and record its curve over the
    song's beats, with record, clear, pop-out and curve-mode controls. [msg] */
class AutomationLanePanel : public juce::Component, private UiFrameClock::Listener
{
public:
    static constexpr int refreshRateHz = 15;
    static constexpr double minVisibleBeats = 32.0;
    static constexpr float hitTolerance = 6.0f;
    static constexpr double drawStepBeats = 0.1;
    static constexpr float thinningTolerance = 0.02f;

    /** The source is held weakly: once it is destroyed the lane paints its background only and
        every control and mouse action does nothing. */
    explicit AutomationLanePanel (AutomationSource* source);
    ~AutomationLanePanel() override;

    void setSource (AutomationSource* newSource);
    /** With a project the lane shows section markers and the playhead and follows "Rec". */
    void setProject (ZarpoProject* newProject);
    ZarpoProject* getProject() const noexcept { return project; }

    /** The source while it lives, else null. */
    AutomationSource* getSource() const noexcept;

    /** 0 to the song's total beats in song mode with sections, else max (32, last point + 4). */
    void updateViewRange();
    double getViewStart() const noexcept { return viewStart; }
    double getViewEnd() const noexcept { return viewEnd; }

    float beatToX (double beat) const noexcept;
    double xToBeat (float x) const noexcept;
    float valueToY (float value) const noexcept;
    float yToValue (float y) const noexcept;
    /** x 4 to w - 4, from under the header to 2 px above the bottom. */
    juce::Rectangle<float> getLaneArea() const noexcept;
    /** The first breakpoint in beat order within the tolerance in pixels (inclusive), or -1. */
    int getBreakpointAt (float x, float y, float tolerance) const;
    int getSelectedIndex() const noexcept { return selectedIndex; }

    /** Opens the lane's source in a window of its own; nothing when the source is gone. */
    void openPopOutEditor();

    /** What each 15 Hz tick does: "Rec" follows the source, the lane repaints while it moves. */
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** Told after each finished edit of the source (a release, a removal, an added point, a
        clear, a curve mode, the end of a recording); windows opened from this lane inherit it. */
    std::function<void()> onEdited;

    juce::TextButton recButton { "Rec" }, clearButton { "Clear" }, openButton;
    juce::ComboBox interpolationBox;

private:
    void uiFrameTick() override { refresh(); }
    bool isUiFrameVisible() const override { return isShowing(); }
    bool isUiFrameAnimating() const override;
    void showSourceState();
    void edited();
    /** Disables the controls once the source is gone; true while it lives. */
    bool checkSource();

    juce::WeakReference<ModSource> source;
    ZarpoProject* project = nullptr;
    double viewStart = 0.0, viewEnd = minVisibleBeats;
    float valueMin = -1.0f, valueMax = 1.0f;
    int selectedIndex = -1;
    bool drawing = false;
    double lastDrawnBeat = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationLanePanel)
};
} // namespace zarpo
