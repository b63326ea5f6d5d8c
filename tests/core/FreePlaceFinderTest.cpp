/*
 * Checks the search for a free spot on a canvas of boxes: a table of layouts with the exact place
 * expected, the edge of the margin, and a run of ten boxes placed one after another. In the table,
 * the place found is also put to isFree, so the search and the test for room must agree on the
 * margin. The run feeds each result back in as an obstacle and measures the gaps with a helper of
 * its own.
 */
#include "core/FreePlaceFinder.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using Boxes = std::vector<juce::Rectangle<float>>;

/** The smallest gap between two boxes, 0 when they overlap or touch. */
float gapBetween (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    // A negative distance means overlap on that axis and counts as 0. The larger axis decides:
    // boxes 10 apart across and 50 apart down have a gap of 50, so room on one axis is enough.
    const auto dx = std::max ({ 0.0f, b.getX() - a.getRight(), a.getX() - b.getRight() });
    const auto dy = std::max ({ 0.0f, b.getY() - a.getBottom(), a.getY() - b.getBottom() });
    return std::max (dx, dy);
}

void expectRoomBetweenAll (const Boxes& boxes, float margin)
{
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_GE (gapBetween (boxes[i], boxes[j]), margin)
                << "box " << i << " " << boxes[i].toString() << " and box " << j << " " << boxes[j].toString();
}
} // namespace

TEST (FreePlaceFinder, TheNearestSpotThatLeavesCableRoom)
{
    const juce::Rectangle<float> box { 0.0f, 0.0f, 160.0f, 110.0f };
    struct Case
    {
        const char* name;
        Boxes boxes;
        juce::Rectangle<float> wanted;
        juce::Point<float> expected;
    };
    // Places are tried in whole steps from the wanted one. In the third case the box ends at 210
    // and the margin at 250, yet the result is 260, which is nearer than the first free places to
    // the right, left or above. In the gap case 160 to 440 leaves x from 200 to 240, and 240 is
    // nearest to 300.
    const Case cases[] = {
        { "an empty canvas", {}, { 100, 100, 160, 150 }, { 100, 100 } },
        { "room enough beside a box", { box }, { 200, 0, 160, 150 }, { 200, 0 } },
        { "a box at the wanted place: below it, nearest", { box.withPosition (100, 100) }, { 100, 100, 160, 150 }, { 100, 260 } },
        { "too close on the right: moved right by whole steps", { box }, { 180, 0, 160, 150 }, { 200, 0 } },
        { "a row of boxes: below the row", { box, box.withX (220), box.withX (440), box.withX (660) }, { 200, 0, 160, 150 }, { 200, 160 } },
        { "a row with a gap wide enough: into the gap", { box, box.withX (440) }, { 300, 0, 160, 150 }, { 240, 0 } },
        { "nothing free near: right of everything", { { -5000, -5000, 10000, 10000 } }, { 0, 0, 160, 150 }, { 5040, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto place = FreePlaceFinder::find (c.boxes, c.wanted);
        EXPECT_EQ (place, c.expected);
        EXPECT_TRUE (FreePlaceFinder::isFree (c.boxes, c.wanted.withPosition (place), FreePlaceFinder::defaultMarginPixels));
    }
}

TEST (FreePlaceFinder, AGapOfExactlyTheMarginIsFree)
{
    const Boxes boxes { { 0, 0, 160, 110 } };
    // The box ends at x 160, so 200 leaves exactly 40 and 199 only 39. The lower pair overlaps it
    // across, which leaves the decision to the distance down from 110.
    EXPECT_TRUE (FreePlaceFinder::isFree (boxes, { 200, 0, 160, 110 }, 40.0f));
    EXPECT_FALSE (FreePlaceFinder::isFree (boxes, { 199, 0, 160, 110 }, 40.0f));
    EXPECT_FALSE (FreePlaceFinder::isFree (boxes, { 20, 149, 160, 110 }, 40.0f));
    EXPECT_TRUE (FreePlaceFinder::isFree (boxes, { 20, 150, 160, 110 }, 40.0f));
}

TEST (FreePlaceFinder, TenNodesMadeOneAfterAnotherNeverOverlap)
{
    // Made with nothing selected, each wants the same spot; made beside the newest, each wants
    // the spot right of it. Boxes of the canvas's sizes, a Mixer already there.
    for (const bool besideTheLast : { false, true })
    {
        SCOPED_TRACE (besideTheLast ? "beside the newest" : "at the view's centre");
        Boxes boxes { { 600, 250, 120, 160 } };
        const float heights[] = { 110, 150, 90, 100, 110, 90, 150, 110, 100, 90 };
        for (const auto height : heights)
        {
            // While only the Mixer is there, both passes want the centre spot; "beside the newest"
            // starts with the second node.
            const juce::Rectangle<float> wanted = besideTheLast && boxes.size() > 1
                                                    ? juce::Rectangle<float> (boxes.back().getRight() + 40.0f, boxes.back().getY(), 160, height)
                                                    : juce::Rectangle<float> (520, 280, 160, height);
            boxes.push_back (wanted.withPosition (FreePlaceFinder::find (boxes, wanted)));
        }
        ASSERT_EQ (boxes.size(), 11u);
        expectRoomBetweenAll (boxes, FreePlaceFinder::defaultMarginPixels);
    }
}
} // namespace zarpo
