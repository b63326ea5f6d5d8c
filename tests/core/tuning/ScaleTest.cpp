/*
 * Checks how scale text becomes a list of pitches in cents, first from strings through
 * parseSCLData, then from files through readSCLFile, and last for the built-in scale. Text holds a
 * description, a pitch count and that many pitches, and lines starting with an exclamation mark
 * are skipped wherever they stand. Refused text has to raise a TuningError whose message gives the
 * cause.
 */
#include "core/tuning/Scale.h"

#include "core/tuning/TuningError.h"
#include "support/TempHome.h"
#include "support/TuningFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo::Tunings
{
TEST (Scale, ReadsCentsRatiosAndWholeNumbersBetweenComments)
{
    // The trailing blanks of the description, the blanks before a number and the words after a
    // pitch are all dropped.
    const auto scale = parseSCLData ("! a comment\nTest scale  \n 5\n! inside\n 100.0\n150.  the rest is ignored\n"
                                     "3/2\n -50.5\n 2\n");
    EXPECT_EQ (scale.description, "Test scale");
    EXPECT_EQ (scale.name, "Scale from patch");
    ASSERT_EQ (scale.count, 5);
    // A point makes a pitch a value in cents; without one it is a ratio, and a whole number is a
    // ratio over 1. So 3/2 gives about 701.955 cents and 2 gives 1200. Cents may be negative,
    // unlike ratios.
    const double expected[] = { 100.0, 150.0, 1200.0 * std::log2 (1.5), -50.5, 1200.0 };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (scale.tones[(size_t) i].cents, expected[i], 1e-9);
    }
    // The period is the last pitch of the list, here the 2 that gives 1200 cents, not the largest
    // or a fixed octave.
    EXPECT_NEAR (scale.periodCents(), 1200.0, 1e-9);
}

TEST (Scale, MalformedTextIsRefusedWithAReason)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* reason;
    };
    // A count of twenty digits does not fit in 64 bits and has to be refused as a number, not
    // wrapped into a small count. A blank line after the count is taken as a pitch line, so 3/2,
    // blank, 2/1 lists 3 and fails the count check.
    const Case cases[] = {
        { "empty", "", "no description" },
        { "count missing", "desc\n", "no description" },
        { "count not a number", "desc\nseven\n1/1\n", "Invalid pitch count" },
        { "count negative", "desc\n-2\n3/2\n2/1\n", "outside 0" },
        { "pitches after a count of zero", "desc\n0\n2/1\n", "says it has 0 pitches but lists 1" },
        { "count huge", "desc\n99999999999999999999\n2/1\n", "Invalid pitch count" },
        { "fewer pitches than the count", "desc\n3\n3/2\n2/1\n", "says it has 3 pitches but lists 2" },
        { "more pitches than the count", "desc\n1\n3/2\n2/1\n", "says it has 1 pitches but lists 2" },
        { "zero ratio", "desc\n2\n0/1\n2/1\n", "not positive" },
        { "negative ratio", "desc\n1\n-3/2\n", "not positive" },
        { "zero denominator", "desc\n1\n3/0\n", "not positive" },
        { "a word for a pitch", "desc\n1\nfifth\n", "Invalid pitch 'fifth'" },
        { "a word after a spaced slash", "desc\n1\n3 / fifth\n", "Invalid pitch '3/fifth'" },
        { "two points", "desc\n1\n1.2.3\n", "Invalid pitch" },
        { "exponent", "desc\n1\n1.5e400\n", "Invalid pitch" },
        { "blank line among the pitches", "desc\n2\n3/2\n\n2/1\n", "says it has 2 pitches but lists 3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            parseSCLData (c.text);
            ADD_FAILURE() << "accepted";
        }
        catch (const TuningError& error)
        {
            EXPECT_NE (std::string (error.what()).find (c.reason), std::string::npos) << error.what();
        }
    }
}

TEST (Scale, AFileIsNamedByItsDescriptionOrElseByItsFileName)
{
    testing::TempHome home;
    const auto named = testing::writeTuningFile (home.getFolder(), "just.scl", testing::justMajorScaleText());
    // The empty first line still counts as the description, so the 1 after it is the pitch count.
    const auto blank = testing::writeTuningFile (home.getFolder(), "untitled.scl", "\n1\n2/1\n");
    EXPECT_EQ (readSCLFile (named.getFullPathName().toStdString()).name, "Just major");
    // The file name is used without its extension.
    EXPECT_EQ (readSCLFile (blank.getFullPathName().toStdString()).name, "untitled");
    EXPECT_THROW (readSCLFile (home.getFolder().getChildFile ("missing.scl").getFullPathName().toStdString()), TuningError);
}

TEST (Scale, TheBuiltInScaleIsTwelveEqualStepsOfAnOctave)
{
    const auto scale = evenTemperament12NoteScale();
    EXPECT_EQ (scale.name, "Scale from patch");
    EXPECT_EQ (scale.description, "12 Tone Equal Temperament | ED2-12 - Equal division of harmonic 2 into 12 parts");
    ASSERT_EQ (scale.count, 12);
    // The tonic is not stored: index 0 is the first step at 100 cents and index 11 closes the
    // octave at 1200.
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR (scale.tones[(size_t) i].cents, 100.0 * (i + 1), 1e-9);
    EXPECT_EQ (scale.tones.back().text, "2/1");
}
} // namespace zarpo::Tunings
