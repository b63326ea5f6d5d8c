#pragma once

#include "composition/SongArrangement.h"
#include "ui/common/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class ZarpoProject;

/** The song strip of the transport bar: the arrangement's sections as blocks on a zoomable
    timeline, song mode, a following playhead and the automation curves over it. [msg] */
class ArrangementPanel : public juce::Component, private UiFrameClock::Listener
{
public:
    static constexpr float minZoom = 4.0f, maxZoom = 80.0f, startZoom = 30.0f;
    static constexpr int drawnOrigin = 36;      // left edge of the drawn timeline
    static constexpr int mouseOrigin = 38;      // the origin mouse tests, following and clamping use
    static constexpr int rightMargin = 28;
    static constexpr int edgeTolerance = 6;
    static constexpr int refreshRateHz = 15;

    /** The project may be null. */
    explicit ArrangementPanel (ZarpoProject* project);
    ~ArrangementPanel() override;

    /** Takes the project, puts the scroll back to 0 and shows its song mode. */
    void setProject (ZarpoProject* newProject);
    ZarpoProject* getProject() const noexcept { return project; }
    /** Sets the song-mode toggle from the arrangement, without a notification. */
    void refreshEnableState();

    juce::TextButton& getEnableToggle() noexcept { return enableToggle; }
    juce::TextButton& getAddButton() noexcept { return addButton; }

    /** The scroll position in pixels (0: the song's start at the timeline's origin). */
    void setScrollOffset (float pixels) noexcept { scrollOffset = juce::jmax (0.0f, pixels); }
    float getScrollOffset() const noexcept { return scrollOffset; }
    float getZoom() const noexcept { return pixelsPerBar; }
    void setZoom (float newPixelsPerBar) noexcept { pixelsPerBar = juce::jlimit (minZoom, maxZoom, newPixelsPerBar); }

    /** Relative to the timeline origin. */
    float barToX (int bar) const noexcept { return (float) bar * pixelsPerBar - scrollOffset; }
    float xToBar (float x) const noexcept { return (x + scrollOffset) / pixelsPerBar; }
    /** The first section whose span holds x - 38, or -1. */
    int getSectionAtX (float x) const;
    bool isNearRightEdge (float x, int sectionIndex) const;
    static juce::Colour getSceneColour (int sceneIndex);
    int getTimelineWidth() const noexcept { return getWidth() - mouseOrigin - rightMargin; }
    /** The text a section's block shows: its name and, with a scene, " [A]". */
    static juce::String getBlockText (const SongSection& section);

    void clampScrollOffset();
    /** One step of the 15 Hz follow: keeps the playhead in view while the song plays. */
    void autoFollowPlayhead();
    void showSectionEditor (int sectionIndex);
    void showSectionContextMenu (int sectionIndex, juce::Point<int> screenPosition);
    /** A new section as "+" and "Add Section After" make it. */
    static SongSection makeNewSection (int existingSections);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    bool isResizing() const noexcept { return resizing; }

private:
    void uiFrameTick() override { autoFollowPlayhead(); }
    bool isUiFrameVisible() const override { return isShowing(); }
    bool isUiFrameAnimating() const override;

    /** Runs an edit of the section list under the clock lock, then commits. */
    template <typename Edit> void editSong (Edit&& edit);
    void commit();
    void handleMenuResult (int sectionIndex, int result);
    void paintAutomationOverlay (juce::Graphics&, juce::Rectangle<float> area) const;

    ZarpoProject* project = nullptr;
    float pixelsPerBar = startZoom;
    float scrollOffset = 0.0f;
    bool resizing = false;
    int resizeIndex = -1;
    int resizeStartX = 0;
    int resizeStartLength = 0;
    juce::TextButton enableToggle { "Arr" }, addButton { "+" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ArrangementPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangementPanel)
};
} // namespace zarpo
