#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zarpo::testing
{
/** Whether every channel (alpha too) of the two colours differs by at most the tolerance (0..255). */
bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 10);

/** How many pixels of the region (clipped to the image) lie near the colour. */
int countNear (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance = 10);

/** Whether some pixel of the region lies near the colour. */
bool regionHolds (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance = 10);

/** Whether no pixel of the region lies near the colour. */
bool regionLacks (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance = 10);

/** The smallest rectangle around every pixel of the region that is not near the background;
    empty when the region shows only the background. */
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> region, juce::Colour background, int tolerance = 10);

/** The number of pixels of the region that are not near the background. */
int inkCount (const juce::Image& image, juce::Rectangle<int> region, juce::Colour background, int tolerance = 10);
} // namespace zarpo::testing
