#include "core/FreePlaceFinder.h"

#include <cmath>
#include <limits>

namespace zarpo
{
namespace
{
/** Rings of grid spots searched around the wanted spot before giving up on nearness. */
constexpr int searchRings = 80;

/** Whether spot a goes before spot b at the same distance: right before left, down before up. */
bool goesBefore (juce::Point<int> a, juce::Point<int> b)
{
    if (a.x != b.x)
        return a.x > b.x;
    return a.y > b.y;
}
} // namespace

bool FreePlaceFinder::isFree (const std::vector<juce::Rectangle<float>>& boxes, juce::Rectangle<float> box, float marginPixels)
{
    // A gap of exactly the margin is free: the grown box only touches the other.
    const auto grown = box.expanded (std::max (0.0f, marginPixels) - 0.001f);
    for (const auto& other : boxes)
        if (grown.intersects (other))
            return false;
    return true;
}

juce::Point<float> FreePlaceFinder::find (const std::vector<juce::Rectangle<float>>& boxes, juce::Rectangle<float> wanted,
                                          float marginPixels, float stepPixels)
{
    const auto step = stepPixels > 0.0f ? stepPixels : 20.0f;
    const auto origin = wanted.getPosition();
    auto bestDistance = std::numeric_limits<float>::max();
    juce::Point<int> best;
    bool found = false;
    for (int ring = 0; ring <= searchRings; ++ring)
    {
        // Every spot of a later ring lies at least ring * step away.
        if (found && (float) ring * step > bestDistance)
            break;
        for (int dy = -ring; dy <= ring; ++dy)
            for (int dx = -ring; dx <= ring; ++dx)
            {
                if (std::abs (dx) != ring && std::abs (dy) != ring)
                    continue;
                const juce::Point<int> spot { dx, dy };
                const auto distance = step * std::hypot ((float) dx, (float) dy);
                if (found && (distance > bestDistance || (distance == bestDistance && ! goesBefore (spot, best))))
                    continue;
                if (! isFree (boxes, wanted.withPosition (origin + spot.toFloat() * step), marginPixels))
                    continue;
                best = spot;
                bestDistance = distance;
                found = true;
            }
    }
    if (found)
        return origin + best.toFloat() * step;

    auto right = origin.x;
    for (const auto& box : boxes)
        right = std::max (right, box.getRight() + marginPixels);
    return { right, origin.y };
}
} // namespace zarpo
