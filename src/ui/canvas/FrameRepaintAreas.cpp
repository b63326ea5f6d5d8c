/*
 * Collects the rectangles of one frame and merges them until few enough remain, choosing at each
 * step the merge that adds the fewest pixels. The areas come in through add, and limit then
 * reduces them in place. A crowded frame first goes through the grid, then each area remembers its
 * cheapest partner in best, which runs parallel to areas and must follow every move or removal
 * there.
 */
#include "ui/canvas/FrameRepaintAreas.h"

#include <limits>

namespace zarpo
{
namespace
{
juce::int64 areaOf (juce::Rectangle<int> r) noexcept { return (juce::int64) r.getWidth() * r.getHeight(); }
} // namespace

FrameRepaintAreas::FrameRepaintAreas (size_t limitOfAreas, juce::int64 pixelsFree)
    : maxAreas (std::max<size_t> (1, limitOfAreas)), freePixels (pixelsFree)
{
    areas.reserve (64);
    best.reserve (64);
}

void FrameRepaintAreas::add (juce::Rectangle<int> area)
{
    if (! area.isEmpty())
        areas.push_back (area);
}

juce::int64 FrameRepaintAreas::mergeCost (juce::Rectangle<int> a, juce::Rectangle<int> b) noexcept
{
    // The overlap is subtracted once so it is not counted twice. Two 10 x 10 squares with a 10
    // pixel gap side by side cost 300 - 200 = 100; an area inside another costs 0.
    return areaOf (a.getUnion (b)) - (areaOf (a) + areaOf (b) - areaOf (a.getIntersection (b)));
}

void FrameRepaintAreas::findBest (size_t i)
{
    best[i] = { i, std::numeric_limits<juce::int64>::max() };
    for (size_t j = 0; j < areas.size(); ++j)
        if (j != i)
            if (const auto cost = mergeCost (areas[i], areas[j]); cost < best[i].cost)
                best[i] = { j, cost };
}

void FrameRepaintAreas::gatherIntoGrid()
{
    auto bounds = areas.front();
    for (const auto& a : areas)
        bounds = bounds.getUnion (a);
    cells.fill ({});
    const auto cellOf = [&] (int centre, int start, int length)
    {
        // Widened to 64 bits before multiplying, so large coordinates cannot overflow. A centre
        // 100 into a length of 400 gives cell 100 * 8 / 400 = 2.
        return juce::jlimit (0, gridSize - 1, (int) ((juce::int64) (centre - start) * gridSize / std::max (1, length)));
    };
    for (const auto& a : areas)
    {
        const auto centre = a.getCentre();
        auto& cell = cells[(size_t) (cellOf (centre.y, bounds.getY(), bounds.getHeight()) * gridSize
                                     + cellOf (centre.x, bounds.getX(), bounds.getWidth()))];
        cell = cell.isEmpty() ? a : cell.getUnion (a);
    }
    areas.clear();
    for (const auto& cell : cells)
        if (! cell.isEmpty())
            areas.push_back (cell);
}

void FrameRepaintAreas::limit()
{
    if (areas.size() < 2)
        return;
    if (areas.size() > maxPairwise)
        gatherIntoGrid();

    // Each area keeps its cheapest partner; a merge looks again only for the areas that had
    // one of the two as theirs (or whose partner moved), so a frame costs about n x n.
    best.resize (areas.size());
    for (size_t i = 0; i < areas.size(); ++i)
        findBest (i);

    while (areas.size() > 1)
    {
        size_t a = 0;
        for (size_t i = 1; i < areas.size(); ++i)
            if (best[i].cost < best[a].cost)
                a = i;
        // The limit forces merges at any price; once it is met, only pairs costing at most
        // freePixels still merge.
        if (areas.size() <= maxAreas && best[a].cost > freePixels)
            break;
        size_t b = best[a].index;
        // With a the smaller index, a is never the last slot, so the pop below cannot remove the
        // merged area.
        if (b < a)
            std::swap (a, b);

        // b goes: the last area takes its place.
        areas[a] = areas[a].getUnion (areas[b]);
        const size_t last = areas.size() - 1;
        areas[b] = areas[last];
        best[b] = best[last];
        areas.pop_back();
        best.pop_back();

        for (size_t i = 0; i < areas.size(); ++i)
        {
            auto& partner = best[i].index;
            if (partner == b)
                partner = a;   // merged into a, which grew: look again
            else if (partner == last)
                partner = b;   // moved, not merged
            // The other stored costs stay valid because neither of their areas changed; only the
            // grown a can now offer a cheaper partner.
            if (i == a || partner == a)
                findBest (i);
            else if (const auto cost = mergeCost (areas[i], areas[a]); cost < best[i].cost)
                best[i] = { a, cost };
        }
    }
}
} // namespace zarpo
