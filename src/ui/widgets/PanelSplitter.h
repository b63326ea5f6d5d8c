#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** The thin drag bar that resizes the panel docked to its right; the owner applies the width. [msg] */
class PanelSplitter : public juce::Component
{
public:
    PanelSplitter();

    /** The resized panel's width after each drag step, clamped to minWidth..maxWidth. */
    std::function<void (int newWidth)> onWidthChanged;

    // Written by the owner: the panel's current width and the limits of a drag.
    int currentWidth = 0;
    int minWidth = 280;
    int maxWidth = 700;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    int dragStartWidth = 0;
    bool hovered = false;
};
} // namespace zarpo
