#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::tilebackground
{
/** Fills a source card tile (active in its accent, else the grid colour) and returns the colour
    its glyph or text is drawn in. */
juce::Colour draw (juce::Graphics& g, juce::Rectangle<float> tile, bool active, bool hovered, juce::Colour accent);

/** The local bounds less 1 px on every side, never negative. */
juce::Rectangle<float> tileRect (juce::Rectangle<int> localBounds) noexcept;

/** The click rule of the tiles: no drag since the press, released inside, in whole pixels. */
bool isClick (const juce::MouseEvent& e, juce::Rectangle<int> localBounds);
} // namespace zarpo::tilebackground
