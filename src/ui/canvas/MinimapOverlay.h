#pragma once

#include "ui/common/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class NodeCanvas;

/** The overview of the whole graph in the canvas's corner: every visible box, the selected ones
    outlined, and the part of the world the canvas shows; a press or a drag pans there. [msg] */
class MinimapOverlay : public juce::Component,
                       private UiFrameClock::Listener
{
public:
    static constexpr int defaultWidth = 200;
    static constexpr int defaultHeight = 140;
    static constexpr int repaintRateHz = 10;

    /** Registers with the shared frame clock at 10 Hz; repaints only while showing, and only
        when the canvas changed. */
    explicit MinimapOverlay (NodeCanvas& canvasToShow);
    ~MinimapOverlay() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    /** The visible boxes and the canvas's visible world rectangle, grown by 10 % a side;
        (0, 0, 1000, 600) without a visible box. */
    juce::Rectangle<float> computeWorldBounds() const;
    /** With the transform of the last paint. */
    juce::Point<float> worldToMinimap (juce::Point<float> world) const noexcept;
    juce::Point<float> minimapToWorld (juce::Point<float> point) const noexcept;
    /** With the transform captured by the last press. */
    juce::Point<float> minimapToWorldDrag (juce::Point<float> point) const noexcept;

    juce::Rectangle<float> getMapWorldBounds() const noexcept { return worldBounds; }
    float getMapScale() const noexcept { return scale; }
    juce::Point<float> getMapOffset() const noexcept { return offset; }
    juce::Rectangle<float> getMapArea() const noexcept { return mapArea; }

    /** Repaints only when what the map shows changed since the last tick. */
    void uiFrameTick() override;
    bool isUiFrameVisible() const override { return isShowing(); }
    /** Never by itself: it follows the canvas while anything else keeps the clock going, and
        what changes the canvas when all is still (the user's hand, a load) wakes the clock. */
    bool isUiFrameAnimating() const override { return false; }

private:
    /** The world rectangle the canvas shows. */
    juce::Rectangle<float> visibleWorld() const noexcept;
    /** A digest of everything a paint shows: the view, the size, the theme, and every box's
        place, size, colour and selection. */
    juce::uint64 shownDigest() const;

    juce::uint64 lastShown = 0;

    NodeCanvas& canvas;
    juce::Rectangle<float> worldBounds;
    float scale = 1.0f;
    juce::Point<float> offset;
    juce::Rectangle<float> mapArea;
    juce::Point<float> dragWorldOrigin;
    float dragScale = 1.0f;
    juce::Point<float> dragOffset;
};
} // namespace zarpo
