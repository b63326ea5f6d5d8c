#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class NodeCanvas;

/** The overview of the whole graph in the canvas's corner. [msg]

    It keeps its place and size on the canvas; its drawing and navigation come with the
    canvas's editing, so for now it shows nothing and lets the mouse through. */
class MinimapOverlay : public juce::Component
{
public:
    static constexpr int defaultWidth = 160;
    static constexpr int defaultHeight = 100;

    explicit MinimapOverlay (NodeCanvas& canvasToShow);

private:
    NodeCanvas& canvas;
};
} // namespace zarpo
