#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace zarpo
{
/** The areas one frame of the canvas repaints, gathered from every cable before any is asked
    for. Areas far apart stay apart; only past a limit are those merged whose union adds the
    fewest pixels, so a frame never turns into one box spanning the canvas. [msg] */
class FrameRepaintAreas
{
public:
    /** Pairs whose union adds no more than freePixels merge whatever their number: each area
        costs every paint under it a clip rectangle, worth about that many pixels. */
    FrameRepaintAreas (size_t maxAreas, juce::int64 freePixels);

    void clear() noexcept { areas.clear(); }
    /** Empty areas are skipped. Allocates only when the frame holds more than ever before. */
    void add (juce::Rectangle<int> area);
    /** Merges the cheapest pairs while they are free or more than the limit are left. */
    void limit();
    const std::vector<juce::Rectangle<int>>& getAreas() const noexcept { return areas; }
    size_t getLimit() const noexcept { return maxAreas; }

    /** The pixels merging the two adds to what they cover apart. */
    static juce::int64 mergeCost (juce::Rectangle<int> a, juce::Rectangle<int> b) noexcept;

    /** Past this many areas a frame is first gathered into a grid of gridSize x gridSize cells
        over the areas' bounds, each cell the union of the areas whose centre it holds, so the
        pairwise merging that follows stays cheap however many cables move. */
    static constexpr size_t maxPairwise = 128;
    static constexpr int gridSize = 8;

private:
    /** The cheapest partner of area i among the others, into best[i]. */
    void findBest (size_t i);
    void gatherIntoGrid();

    size_t maxAreas;
    juce::int64 freePixels;
    std::vector<juce::Rectangle<int>> areas;
    struct Partner
    {
        size_t index = 0;
        juce::int64 cost = 0;
    };
    std::vector<Partner> best;
    std::array<juce::Rectangle<int>, (size_t) (gridSize * gridSize)> cells;
};
} // namespace zarpo
