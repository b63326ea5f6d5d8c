#include "ui/windows/WindowPlacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Point = juce::Point<int>;
using Decorations = juce::ComponentPeer::OptionalBorderSize;

// What the window manager of the test's display puts around a window: 1 pixel left and right,
// a 20 pixel title bar and a 5 pixel bottom edge.
const Decorations titled { juce::BorderSize<int> (20, 1, 5, 1) };
const Decorations none { juce::BorderSize<int>() };
const Point wanted (60, 40);

TEST (WindowPlacement, TheFrameIsAskedForOnceTheDecorationsAreKnownAndGoesAsideFirstFromTheWindowsOwnPlace)
{
    struct Case
    {
        const char* name;
        Decorations decorations;
        Point window;
        std::vector<Point> asks;
    };
    const Case cases[] = {
        // Before the window manager has told the decorations, or without one, nothing is known.
        { "decorations not told yet, window where its frame should be", {}, wanted, {} },
        { "decorations not told yet, window elsewhere", {}, { 81, 70 }, {} },
        // Told: the frame is where the window's top left less the decorations is.
        { "frame where it should be", titled, { 61, 60 }, {} },
        { "frame left where the window opened", titled, { 81, 70 }, { wanted } },
        { "frame moved up by the decorations", titled, { 60, 40 }, { { 60, 41 }, wanted } },
        // A window manager that draws nothing around the window.
        { "no decorations, window there", none, wanted, {} },
        { "no decorations, window elsewhere", none, { 80, 50 }, { wanted } },
        // Told in two steps, none first: the window placed right looks misplaced by the
        // decorations still to come, and what is asked for is the wanted frame all the same.
        { "decorations told as none first", none, { 61, 60 }, { wanted } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (zarpo::WindowPlacement::framesToAsk (c.decorations, c.window, wanted), c.asks);
    }
}
} // namespace
