/*
 * Checks how a frame's repaint areas are reduced to a limited number of rectangles. Each test adds
 * areas, calls limit() and then reads getAreas(), looking for two things: what was asked for is
 * still covered, and merging stays local instead of growing into one box around everything.
 */
#include "ui/canvas/FrameRepaintAreas.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using Box = juce::Rectangle<int>;

// Adding to a RectangleList cuts away overlaps, so pixels shared by several areas count once.
juce::int64 coveredBy (const std::vector<Box>& areas)
{
    juce::RectangleList<int> list;
    for (const auto& a : areas)
        list.add (a);
    juce::int64 sum = 0;
    for (const auto& r : list)
        sum += (juce::int64) r.getWidth() * r.getHeight();
    return sum;
}

TEST (FrameRepaintAreas, KeepsFarAreasApartAndMergesOnlyTheClosestPastTheLimit)
{
    struct Case
    {
        const char* name;
        size_t limit;
        std::vector<Box> in, out;
        juce::int64 freePixels = 0;
    };
    // The cost of a merge is the extra area its union takes in. The first box and the one beside
    // it, 4 apart, make 44 x 20 = 880 against 800, so 80 extra, which the last case's allowance of
    // 100 permits even under the limit. With the one below, the union would be 20 x 50 = 1000, so
    // 200 extra, and that pair comes second.
    const Box topLeft { 0, 0, 20, 20 }, beside { 24, 0, 20, 20 }, farCorner { 1500, 900, 20, 20 }, below { 0, 30, 20, 20 };
    for (const auto& c : { Case { "under the limit nothing merges", 4, { topLeft, farCorner, beside }, { topLeft, farCorner, beside } },
                           Case { "one over: the two neighbours merge, the far one stays", 2, { topLeft, farCorner, beside },
                                  { topLeft.getUnion (beside), farCorner } },
                           Case { "two over: the neighbours first, the far one last", 2, { farCorner, below, topLeft, beside },
                                  { farCorner, topLeft.getUnion (beside).getUnion (below) } },
                           Case { "a limit of one gives the box around all", 1, { topLeft, farCorner }, { topLeft.getUnion (farCorner) } },
                           Case { "empty areas are dropped", 4, { topLeft, {}, Box { 5, 5, 0, 9 } }, { topLeft } },
                           Case { "under the limit only what costs few pixels merges", 4, { topLeft, farCorner, beside },
                                  { topLeft.getUnion (beside), farCorner }, 100 } })
    {
        SCOPED_TRACE (c.name);
        FrameRepaintAreas areas (c.limit, c.freePixels);
        for (const auto& a : c.in)
            areas.add (a);
        const auto before = coveredBy (areas.getAreas());
        areas.limit();
        auto got = areas.getAreas();
        auto want = c.out;
        // The order of the merged areas is not part of what is checked, so both lists are sorted
        // the same way before they are compared.
        const auto order = [] (Box a, Box b) { return std::make_tuple (a.getX(), a.getY(), a.getWidth()) < std::make_tuple (b.getX(), b.getY(), b.getWidth()); };
        std::sort (got.begin(), got.end(), order);
        std::sort (want.begin(), want.end(), order);
        EXPECT_EQ (got, want);
        EXPECT_GE (coveredBy (got), before);   // nothing asked for is lost
    }
}

TEST (FrameRepaintAreas, AFrameOfManyStripsKeepsToTheLimitAndCoversThemAll)
{
    // Strips along two diagonals crossing the canvas, far more than the limit.
    FrameRepaintAreas areas (32, 0);
    std::vector<Box> strips;
    for (int i = 0; i < 60; ++i)
    {
        strips.push_back ({ i * 25, i * 15, 40, 30 });
        strips.push_back ({ 1500 - i * 25, i * 15, 40, 30 });
    }
    for (const auto& s : strips)
        areas.add (s);
    areas.limit();
    ASSERT_EQ (areas.getAreas().size(), 32u);
    // A strip may end up covered by several areas together, so it is tested against their combined
    // region rather than against single rectangles.
    juce::RectangleList<int> merged;
    for (const auto& a : areas.getAreas())
        merged.add (a);
    for (const auto& s : strips)
        EXPECT_TRUE (merged.containsRectangle (s)) << s.toString();
    // Still close to the strips: far less than the box around them.
    EXPECT_LT (coveredBy (areas.getAreas()) * 3, (juce::int64) 1540 * 915);
}
// Joining two neighbours in a row adds 2 x 6 = 12 pixels, joining across rows over two thousand.
// Twelve areas for five rows leave at least one for each, so no merge has to bridge a gap.
TEST (FrameRepaintAreas, AThousandSmallAreasAreGatheredNearWhereTheyAre)
{
    // Two hundred cables' worth of flashes and dots: small squares along rows far apart.
    FrameRepaintAreas areas (12, 0);
    std::vector<Box> squares;
    for (int row = 0; row < 5; ++row)
        for (int i = 0; i < 200; ++i)
            squares.push_back ({ i * 8, row * 400, 6, 6 });
    for (const auto& s : squares)
        areas.add (s);
    areas.limit();
    ASSERT_LE (areas.getAreas().size(), 12u);
    juce::RectangleList<int> merged;
    for (const auto& a : areas.getAreas())
        merged.add (a);
    for (const auto& s : squares)
        EXPECT_TRUE (merged.containsRectangle (s)) << s.toString();
    // The rows stay rows: nothing spans the gaps between them.
    for (const auto& a : areas.getAreas())
        EXPECT_LE (a.getHeight(), 6) << a.toString();
}
} // namespace
} // namespace zarpo
