#include "composition/SongArrangement.h"

#include <gtest/gtest.h>

using zarpo::SongArrangement;
using zarpo::SongSection;

TEST (SongArrangement, SectionsFollowEachOtherAndAreFoundByBar)
{
    SongArrangement song;
    EXPECT_EQ (song.getSectionIndexAtBar (0), -1);
    EXPECT_EQ (song.getTotalBeats (4), 0.0);

    SongSection intro, verse;
    intro.lengthBars = 2;
    intro.startBar = 99;        // recomputed from the sections before it
    verse.lengthBars = 8;
    song.addSection (intro);
    song.addSection (verse);

    struct Case { int bar, expected; };
    for (auto c : { Case { 0, 0 }, Case { 1, 0 }, Case { 2, 1 }, Case { 9, 1 }, Case { 10, -1 }, Case { -1, -1 } })
    {
        SCOPED_TRACE (c.bar);
        EXPECT_EQ (song.getSectionIndexAtBar (c.bar), c.expected);
    }
    EXPECT_EQ (song.getSection (1)->startBar, 2);
    EXPECT_EQ (song.getSection (2), nullptr);
    EXPECT_EQ (song.getTotalBeats (3), 30.0);

    for (int i = 2; i < SongArrangement::maxSections; ++i)
        EXPECT_TRUE (song.addSection ({}));
    EXPECT_FALSE (song.addSection ({}));
    EXPECT_EQ (song.getNumSections(), 64);
}
