/*
 * Holds the naming and step counting of exports to exact results, mostly through tables whose rows
 * pair one input with one expected value. Each test stands alone and needs neither a project nor a
 * file. The folder name builds on the file name rules, so a change to those shows in both tests.
 */
#include "core/ExportNames.h"

#include <gtest/gtest.h>

namespace zarpo
{
TEST (ExportNames, FileNamesLoseTheNineReservedCharactersAndOuterBlanks)
{
    struct Case { const char* in; const char* out; };
    // Each reserved character becomes one underscore and is not dropped; blanks inside a name
    // stay.
    const Case cases[] = {
        { "My:Song?", "My_Song_" },
        { "a/b\\c*d\"e<f>g|h", "a_b_c_d_e_f_g_h" },
        { "  Pad  ", "Pad" },
        { "Bass 1", "Bass 1" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (exportnames::sanitizeFileName (c.in), c.out);
    }
}

TEST (ExportNames, TagRoundsTheTempoHalvesToEvenAndNamesTheMasterKey)
{
    struct Case { const char* name; double tempo; bool key; int root; const char* scale; const char* tag; };
    // Roots outside 0 to 11 are clamped, not wrapped: 14 becomes 11, B, and -3 becomes 0, C.
    // Without a key, root and scale are ignored.
    const Case cases[] = {
        { "no key", 120.0, false, 0, "Major", "120bpm" },
        { "half down to even", 120.5, false, 0, "", "120bpm" },
        { "half up to even", 121.5, false, 0, "", "122bpm" },
        { "D minor", 120.0, true, 2, "Minor", "120bpm_Dmin" },
        { "C sharp Dorian", 120.0, true, 1, "Dorian", "120bpm_Csdorian" },
        { "F sharp major", 90.2, true, 6, "major", "90bpm_Fsmaj" },
        { "scale with a blank", 120.0, true, 2, "Harmonic Minor", "120bpm_Dharmonic minor" },
        { "root above the octave", 120.0, true, 14, "Minor", "120bpm_Bmin" },
        { "root below", 120.0, true, -3, "Minor", "120bpm_Cmin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (exportnames::nameTag (c.tempo, c.key, c.root, c.scale), c.tag);
    }
}

TEST (ExportNames, FolderNameIsTheSafeBaseAndTheLocalTime)
{
    // juce::Time counts months from 0, so the 2 here must appear as 03.
    const juce::Time when (2026, 2, 7, 9, 5, 3, 0, true);   // 7 March 2026, 09:05:03 local
    EXPECT_EQ (exportnames::exportFolderName ("My:Song?", when), "My_Song__Export_20260307_090503");
    EXPECT_EQ (exportnames::exportFolderName ("Zarpo", when), "Zarpo_Export_20260307_090503");
}

// Short numbers are padded, but longer ones are never cut.
TEST (ExportNames, NumbersHaveAtLeastTwoDigits)
{
    EXPECT_EQ (exportnames::twoDigits (1), "01");
    EXPECT_EQ (exportnames::twoDigits (9), "09");
    EXPECT_EQ (exportnames::twoDigits (10), "10");
    EXPECT_EQ (exportnames::twoDigits (123), "123");
}

TEST (ExportNames, StepCountsPerScopeAndOutput)
{
    struct Case { const char* name; int scope, output; bool mp3; int tracks, sections, steps; };
    // With three sections mixed, MP3 adds one step per section, 5 to 8; for the whole mix it adds
    // just one, 3 to 4.
    const Case cases[] = {
        { "whole mix", 0, 0, false, 2, 0, 3 },
        { "whole mix with MP3", 0, 0, true, 2, 0, 4 },
        { "duration per track", 2, 1, false, 2, 0, 5 },
        { "per track with MP3", 0, 1, true, 2, 3, 6 },
        { "sections mixed", 1, 0, false, 2, 3, 5 },
        { "sections mixed with MP3", 1, 0, true, 2, 3, 8 },
        { "sections per track with MP3", 1, 1, true, 2, 3, 11 },
        { "an output other than 1 counts as mixed", 1, 7, false, 2, 2, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (exportnames::stepCount (c.scope, c.output, c.mp3, c.tracks, c.sections), c.steps);
    }
}
} // namespace zarpo
