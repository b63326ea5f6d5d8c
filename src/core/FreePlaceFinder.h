#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace zarpo
{
/** Finds where a new box goes on the canvas: the nearest spot to the wanted one that keeps a gap
    to every box, so cables between boxes stay visible. World coordinates. [any] */
class FreePlaceFinder
{
public:
    /** Cable room kept between a new box and every other box, in world pixels. */
    static constexpr float defaultMarginPixels = 40.0f;

    /** The spot on a grid of stepPixels that lies nearest to the wanted box's top-left corner
        and where a box of the wanted size stays at least marginPixels away from every box.
        Spots at the same distance go right before left and down before up. When none lies
        within the search range, the spot right of every box at the wanted height. */
    static juce::Point<float> find (const std::vector<juce::Rectangle<float>>& boxes, juce::Rectangle<float> wanted,
                                    float marginPixels = defaultMarginPixels, float stepPixels = 20.0f);

    /** Whether a box there stays at least marginPixels away from every box. */
    static bool isFree (const std::vector<juce::Rectangle<float>>& boxes, juce::Rectangle<float> box, float marginPixels);
};
} // namespace zarpo
