/*
 * Builds a route from text properties in a value tree and checks that depth and rate multiplier
 * come back as finite floats, whatever the text says.
 */
#include "modulation/ModulationRoute.h"

#include <gtest/gtest.h>

#include <limits>

using zarpo::ModulationRoute;

TEST (ModulationRoute, ValuesFromAFileThatAreNoFiniteNumberReadAsTheDefaults)
{
    // Depth and rate are stored as text so that parsing takes part: 1e300 exceeds a float and is
    // held at the float's limit, while 1e9999999999 exceeds even a double and gives the default 1.
    struct Case { const char* name; const char* depth; const char* rate; float expectedDepth, expectedRate; };
    const Case cases[] = {
        { "plain numbers", "-0.25", "2", -0.25f, 2.0f },
        { "huge exponents", "1e9999999999", "-1e9999999999", 1.0f, 1.0f },
        { "beyond a float", "1e300", "-1e300", std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() },
        { "not numbers", "deep", "nan", 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("Route");
        tree.setProperty ("depth", c.depth, nullptr);
        tree.setProperty ("rateMultiplier", c.rate, nullptr);
        const auto route = ModulationRoute::fromValueTree (tree);
        EXPECT_EQ (route.depth, c.expectedDepth);
        EXPECT_EQ (route.rateMultiplier, c.expectedRate);
    }
}
