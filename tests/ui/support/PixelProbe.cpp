/*
 * Compares image pixels with a colour and reports how many match or where the others lie. The
 * counting and bounding functions walk the region through forEachPixel() and judge each pixel with
 * coloursNear(); regionHolds() and regionLacks() only test the result of countNear().
 */
#include "ui/support/PixelProbe.h"

#include <cstdlib>
#include <limits>

namespace zarpo::testing
{
namespace
{
template <typename Visit>
void forEachPixel (const juce::Image& image, juce::Rectangle<int> region, Visit&& visit)
{
    // Clipping keeps the reads inside the image. A region wholly outside it visits no pixel, so
    // regionHolds() is false and regionLacks() is true.
    const auto area = region.getIntersection (image.getBounds());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            visit (x, y, pixels.getPixelColour (x, y));
}
} // namespace

bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    // The limit is inclusive and applies to each channel on its own: with tolerance 10, reds of
    // 100 and 110 are near, 100 and 111 are not.
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

int countNear (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance)
{
    int count = 0;
    forEachPixel (image, region, [&] (int, int, juce::Colour c) { count += coloursNear (c, colour, tolerance) ? 1 : 0; });
    return count;
}

bool regionHolds (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance)
{
    return countNear (image, region, colour, tolerance) > 0;
}

bool regionLacks (const juce::Image& image, juce::Rectangle<int> region, juce::Colour colour, int tolerance)
{
    return countNear (image, region, colour, tolerance) == 0;
}

juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> region, juce::Colour background, int tolerance)
{
    // Starts inside out, so the first ink pixel sets all four edges, and right stays below left if
    // there is none.
    int left = std::numeric_limits<int>::max(), top = left, right = std::numeric_limits<int>::min(), bottom = right;
    forEachPixel (image, region, [&] (int x, int y, juce::Colour c)
    {
        if (coloursNear (c, background, tolerance))
            return;
        left = juce::jmin (left, x);
        top = juce::jmin (top, y);
        // Right and bottom are exclusive: a single ink pixel at (5, 7) gives right 6 and bottom 8,
        // a size of 1 by 1.
        right = juce::jmax (right, x + 1);
        bottom = juce::jmax (bottom, y + 1);
    });
    if (right < left)
        return {};
    return { left, top, right - left, bottom - top };
}

int inkCount (const juce::Image& image, juce::Rectangle<int> region, juce::Colour background, int tolerance)
{
    int count = 0;
    forEachPixel (image, region, [&] (int, int, juce::Colour c) { count += coloursNear (c, background, tolerance) ? 0 : 1; });
    return count;
}
} // namespace zarpo::testing
