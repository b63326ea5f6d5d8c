/*
 * Checks how a colour index is chosen for a new source and how an index maps to a colour. The
 * choice counts uses of the indices 0 to 11 and takes the lowest among the least used.
 */
#include "modulation/ModSourcePalette.h"

#include <gtest/gtest.h>

using namespace zarpo;

TEST (ModSourcePalette, PicksTheLeastUsedLowestIndex)
{
    struct Case { const char* name; std::vector<int> used; int expected; };
    std::vector<int> everyOnce;
    for (int i = 0; i < 12; ++i)
        everyOnce.push_back (i);
    const Case cases[] = {
        { "empty", {}, 0 },
        { "0 1 2", { 0, 1, 2 }, 3 },
        { "0 0 1", { 0, 0, 1 }, 2 },
        { "each once", everyOnce, 0 },
        { "out-of-range values are ignored", { 12, -1, 40 }, 0 },
        { "ties go low", { 1, 1, 0, 0, 2 }, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ModSourcePalette::pickNextIndex (c.used), c.expected);
    }
}

// Negative indices wrap upwards: -1 and -13 both land on 11. A plain C++ remainder would stay at
// -1 for both.
TEST (ModSourcePalette, IndicesWrapIntoThePalette)
{
    EXPECT_EQ (ModSourcePalette::getColour (-1).getARGB(), 0xFF80CBC4u);
    EXPECT_EQ (ModSourcePalette::getColour (12).getARGB(), 0xFF4FC3F7u);
    EXPECT_EQ (ModSourcePalette::getColour (25).getARGB(), 0xFFFFB74Du);
    EXPECT_EQ (ModSourcePalette::getColour (-13).getARGB(), 0xFF80CBC4u);
}
