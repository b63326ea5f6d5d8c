/*
 * Pins the table of eight chord progressions by name, degrees and position, since getByIndex picks
 * an entry by its position alone, and checks that an index outside the table falls back to the
 * first entry.
 */
#include "composition/ChordProgressionLibrary.h"

#include <gtest/gtest.h>

#include <climits>

using zarpo::ChordProgressionLibrary;

TEST (ChordProgressionLibrary, HoldsTheEightProgressionsInIndexOrder)
{
    struct Expected { const char* name; std::vector<int> degrees; };
    // Degrees count scale steps from 1, as the numerals show: "vi-IV-I-V" is 6, 4, 1, 5. The three
    // chords of "ii-V-I" fill four places by repeating the 1.
    const Expected expected[] = {
        { "I-IV-V-I", { 1, 4, 5, 1 } },   { "I-V-vi-IV", { 1, 5, 6, 4 } },
        { "ii-V-I", { 2, 5, 1, 1 } },     { "12-bar Blues", { 1, 1, 1, 1, 4, 4, 1, 1, 5, 4, 1, 5 } },
        { "Andalusian", { 6, 5, 4, 3 } }, { "I-vi-IV-V", { 1, 6, 4, 5 } },
        { "vi-IV-I-V", { 6, 4, 1, 5 } },  { "I-IV-vi-V", { 1, 4, 6, 5 } },
    };
    const auto& progressions = ChordProgressionLibrary::getProgressions();
    ASSERT_EQ (progressions.size(), 8u);
    const auto names = ChordProgressionLibrary::getProgressionNames();
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (progressions[size_t (i)].name, expected[i].name);
        EXPECT_EQ (progressions[size_t (i)].degrees, expected[i].degrees);
        EXPECT_EQ (names[i], expected[i].name);
        // Comparing addresses shows that the stored entry itself is returned, not a copy.
        EXPECT_EQ (&ChordProgressionLibrary::getByIndex (i), &progressions[size_t (i)]);
    }
}

TEST (ChordProgressionLibrary, OutOfRangeIndexGivesTheFirstProgression)
{
    // The value 8 is the first index past the end, and -1 the nearest one below the start.
    for (const int index : { -1, 8, 1000, INT_MIN })
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (ChordProgressionLibrary::getByIndex (index).name, "I-IV-V-I");
    }
    EXPECT_EQ (ChordProgressionLibrary::getByIndex (3).degrees.size(), 12u);
}
