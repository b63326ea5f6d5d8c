/*
 * Checks the pitch arithmetic of a scale: membership, degree lookup, snapping to a scale note, and
 * turning a degree back into a pitch. Roots are given both as small pitch classes and as full note
 * numbers, and pitches may lie below the root or below zero. The scales come from the library,
 * except for an empty one built by hand.
 */
#include "composition/ScaleLibrary.h"

#include <gtest/gtest.h>

#include <climits>

using zarpo::Scale;
using zarpo::ScaleLibrary;

TEST (Scale, MembershipAndDegreeUseThePitchClassAboveTheRoot)
{
    const auto& major = ScaleLibrary::getMajor();
    struct Case { const char* name; int pitch, root; bool contained; int degree; };
    // Pitch -1 over root 0 wraps to 11, which is index 6 in Major. INT_MIN minus INT_MAX is
    // -4294967295, too wide for an int; it wraps to 9, index 5.
    const Case cases[] = {
        { "C sharp is outside C major",   61, 0,  false, -1 },
        { "a negative pitch wraps to B",  -1, 0,  true,  6 },
        { "E is degree 2 over root 60",   64, 60, true,  2 },
        { "C sharp over root 60",         61, 60, false, -1 },
        { "the root itself",              60, 60, true,  0 },
        { "pitch below a full-note root", 59, 60, true,  6 },
        { "extreme values do not overflow", INT_MIN, INT_MAX, true, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (major.containsPitch (c.pitch, c.root), c.contained);
        EXPECT_EQ (major.getScaleDegree (c.pitch, c.root), c.degree);
    }
}

TEST (Scale, QuantizeSnapsToTheNearestScalePitch)
{
    struct Case { const char* name; const char* scale; int pitch, root, expected; };
    // A pitch midway between two notes takes the lower one, but the next root wins at the top of
    // the octave: in Minor, 71 is one away from both 70 and 72 and becomes 72.
    const Case cases[] = {
        { "C sharp down to C",               "Major", 61, 0, 60 },
        { "F sharp down to F (tie, lower)",  "Major", 66, 0, 65 },
        { "A sharp down to A (tie, lower)",  "Major", 70, 0, 69 },
        { "B is in the scale",               "Major", 71, 0, 71 },
        { "B up to the next root",           "Minor", 71, 0, 72 },
        { "F sharp up to G",                 "Pentatonic Major", 66, 0, 67 },
        { "B up to the next root, pentatonic", "Pentatonic Major", 71, 0, 72 },
        { "below the root keeps its octave", "Major", 5, 7, 4 },
        { "negative pitch",                  "Major", -11, 0, -12 },
        { "full-note root",                  "Major", 73, 60, 72 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ScaleLibrary::getByName (c.scale).quantizePitch (c.pitch, c.root), c.expected);
    }
}

TEST (Scale, DegreesContinueIntoNeighbouringOctaves)
{
    struct Case { const char* scale; int degree, root, octave, expected; };
    // Octaves are counted by rounding down, so negative degrees work too: degree -8 of seven notes
    // is index 6 two octaves down, 60 - 24 + 11 = 47.
    const Case cases[] = {
        { "Major", 0, 60, 0, 60 },   { "Major", 6, 60, 0, 71 },   { "Major", 7, 60, 0, 72 },
        { "Major", 9, 60, 0, 76 },   { "Major", -1, 60, 0, 59 },  { "Major", -7, 60, 0, 48 },
        { "Major", -8, 60, 0, 47 },  { "Major", -14, 60, 0, 36 }, { "Pentatonic Major", 9, 0, 5, 81 },
        { "Minor", 2, 9, 4, 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.scale << " degree " << c.degree);
        EXPECT_EQ (ScaleLibrary::getByName (c.scale).getPitchForDegree (c.degree, c.root, c.octave), c.expected);
    }
}

TEST (Scale, EmptyScaleHasNoPitchesAndMapsEverythingToTheRoot)
{
    const Scale empty { "Empty", "None", {} };
    EXPECT_FALSE (empty.containsPitch (60, 0));
    EXPECT_EQ (empty.getScaleDegree (60, 0), -1);
    // Snaps to the root at or below the pitch, even though 72 is nearer.
    EXPECT_EQ (empty.quantizePitch (71, 0), 60);
    // With no notes to count, the degree is ignored: root 2 plus five octaves is 62.
    for (const int degree : { -9, 0, 3, 100 })
        EXPECT_EQ (empty.getPitchForDegree (degree, 2, 5), 62);
}
