/*
 * Checks the chord progression table and the note helpers of the harmony rules. The table gives,
 * for a scale degree in a major or minor key, the likely next degrees with their probabilities; it
 * is read through two accessors that must agree, and its rows must sum to one. The other tests
 * cover pitch class membership in a chord and the placing of chord tones near the previous voices
 * or within a range. All of the calls are static, so the tests share no state.
 */
#include "composition/HarmonyRules.h"

#include <gtest/gtest.h>

#include <numeric>

using zarpo::ChordType;
using zarpo::HarmonyRules;

namespace
{
using Row = std::vector<HarmonyRules::Candidate>;
// Intervals are semitones above the root, so on root 60 this is 60, 64 and 67.
const ChordType majorTriad { "triad", { 0, 4, 7 } };
} // namespace

TEST (HarmonyRules, NextChordRowsFollowTheKeyAndFallBackOutsideOneToSeven)
{
    struct Case { const char* name; int degree; bool minor; Row expected; };
    // Degrees 0, 9 and -3 lie outside 1 to 7 and get one common row, 1, 4 and 5 with 0.5, 0.25 and
    // 0.25, whichever key is asked for.
    const Case cases[] = {
        { "major I",    1, false, { { 4, 0.25f }, { 5, 0.25f }, { 6, 0.2f }, { 2, 0.15f }, { 3, 0.15f } } },
        { "major V",    5, false, { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.15f }, { 3, 0.15f } } },
        { "major vii",  7, false, { { 1, 0.5f }, { 3, 0.25f }, { 6, 0.15f }, { 5, 0.1f } } },
        { "minor i",    1, true,  { { 4, 0.3f }, { 5, 0.25f }, { 6, 0.2f }, { 3, 0.15f }, { 7, 0.1f } } },
        { "minor v",    5, true,  { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.2f }, { 7, 0.1f } } },
        { "minor VI",   6, true,  { { 4, 0.3f }, { 5, 0.25f }, { 2, 0.25f }, { 7, 0.2f } } },
        { "degree 0",   0, false, { { 1, 0.5f }, { 4, 0.25f }, { 5, 0.25f } } },
        { "degree 9 minor", 9, true, { { 1, 0.5f }, { 4, 0.25f }, { 5, 0.25f } } },
        { "negative",   -3, false, { { 1, 0.5f }, { 4, 0.25f }, { 5, 0.25f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The probabilities are compared exactly, without tolerance, and the order of the
        // candidates counts too.
        EXPECT_EQ (HarmonyRules::getNextChordProbabilities (c.degree, c.minor), c.expected);
        // The second accessor gives a range over the same row, copied into a Row only so that the
        // two can be compared.
        const auto view = HarmonyRules::getNextChordCandidates (c.degree, c.minor);
        EXPECT_EQ (Row (view.begin(), view.end()), c.expected);
    }
}

TEST (HarmonyRules, EveryRowSumsToOne)
{
    // Degrees 0 and 8 add the fallback row on both sides of the seven real ones.
    for (const bool minor : { false, true })
        for (int degree = 0; degree <= 8; ++degree)
        {
            SCOPED_TRACE (testing::Message() << (minor ? "minor " : "major ") << degree);
            const auto row = HarmonyRules::getNextChordProbabilities (degree, minor);
            const float sum = std::accumulate (row.begin(), row.end(), 0.0f, [] (float s, const auto& c) { return s + c.second; });
            // Values such as 0.15 and 0.2 have no exact float form, so a correct row may miss 1 by
            // a tiny rounding error.
            EXPECT_NEAR (sum, 1.0f, 1e-6f);
        }
}

TEST (HarmonyRules, NoteInChordComparesPitchClassesAboveTheRoot)
{
    // 59 is one below the root, which wraps to 11 and is not in the triad. A plain remainder would
    // give -1. Likewise 55 wraps from -5 to 7, the fifth, and 76 lies 16 above, which reduces to
    // 4, the third.
    EXPECT_FALSE (HarmonyRules::noteInChord (59, 60, majorTriad));
    EXPECT_TRUE (HarmonyRules::noteInChord (55, 60, majorTriad));
    EXPECT_TRUE (HarmonyRules::noteInChord (76, 60, majorTriad));
    // With no intervals even the root itself does not belong to the chord.
    EXPECT_FALSE (HarmonyRules::noteInChord (60, 60, ChordType { "empty", {} }));
}

TEST (HarmonyRules, VoiceLeadPlacesEachToneInOrNearTheRange)
{
    struct Case { const char* name; std::vector<int> previous; int root; ChordType chord; int low, high; std::vector<int> expected; };
    // In the first case 48, 52 and 55 become 60, 64 and 55: the low tones move up an octave and
    // the order stays that of the intervals. In the second, the results lie 0, 1 and 2 semitones
    // from the previous voices. The range 70 to 72 holds none of the pitch classes of 50, 53 and
    // 57, so with a previous voicing they stay as they are, and without one they end an octave
    // higher, just below the range.
    const Case cases[] = {
        { "first chord keeps interval order",     {},           48, majorTriad, 55, 78, { 60, 64, 55 } },
        { "nearest octave to the previous voices", { 60, 64, 67 }, 53, majorTriad, 55, 78, { 60, 65, 69 } },
        { "no candidate in a narrow range",       { 60 },       50, { "minor", { 0, 3, 7 } }, 70, 72, { 50, 53, 57 } },
        { "narrow range without previous voicing", {},          50, { "minor", { 0, 3, 7 } }, 70, 72, { 62, 65, 69 } },
        { "tie goes to the lower candidate",      { 66 },       60, { "root", { 0 } }, 40, 90, { 60 } },
        { "empty chord",                          { 60 },       60, { "none", {} }, 55, 78, {} },
        { "far-off range costs nothing",          {},           0, { "root", { 0 } }, 1200000000, 1200000011, { 1200000000 } },
    };
    // For the tie, 60 and 72 are both 6 away from 66 and the lower one wins. In the last case
    // 1200000000 is a multiple of 12, so it matches root 0 exactly; climbing there octave by
    // octave would take 100 million steps.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (HarmonyRules::voiceLead (c.previous, c.root, c.chord, c.low, c.high), c.expected);
    }
}

TEST (HarmonyRules, AllFourteenNextChordRowsMatchTheReferenceTable)
{
    // Both keys' full tables, kept here as reference data: current degree, minor key, row.
    struct Case { int degree; bool minor; Row expected; };
    const Case cases[] = {
        { 1, false, { { 4, 0.25f }, { 5, 0.25f }, { 6, 0.2f }, { 2, 0.15f }, { 3, 0.15f } } },
        { 2, false, { { 5, 0.4f }, { 7, 0.25f }, { 4, 0.2f }, { 1, 0.15f } } },
        { 3, false, { { 6, 0.35f }, { 4, 0.25f }, { 2, 0.2f }, { 1, 0.2f } } },
        { 4, false, { { 5, 0.35f }, { 1, 0.25f }, { 2, 0.2f }, { 7, 0.2f } } },
        { 5, false, { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.15f }, { 3, 0.15f } } },
        { 6, false, { { 2, 0.3f }, { 4, 0.25f }, { 5, 0.25f }, { 1, 0.2f } } },
        { 7, false, { { 1, 0.5f }, { 3, 0.25f }, { 6, 0.15f }, { 5, 0.1f } } },
        { 1, true, { { 4, 0.3f }, { 5, 0.25f }, { 6, 0.2f }, { 3, 0.15f }, { 7, 0.1f } } },
        { 2, true, { { 5, 0.4f }, { 7, 0.3f }, { 1, 0.2f }, { 4, 0.1f } } },
        { 3, true, { { 4, 0.3f }, { 6, 0.3f }, { 1, 0.2f }, { 7, 0.2f } } },
        { 4, true, { { 5, 0.35f }, { 1, 0.25f }, { 7, 0.2f }, { 2, 0.2f } } },
        { 5, true, { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.2f }, { 7, 0.1f } } },
        { 6, true, { { 4, 0.3f }, { 5, 0.25f }, { 2, 0.25f }, { 7, 0.2f } } },
        { 7, true, { { 1, 0.4f }, { 3, 0.3f }, { 6, 0.2f }, { 4, 0.1f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minor ? "minor " : "major ") + juce::String (c.degree));
        EXPECT_EQ (HarmonyRules::getNextChordProbabilities (c.degree, c.minor), c.expected);
    }
    const Row otherDegrees { { 1, 0.5f }, { 4, 0.25f }, { 5, 0.25f } };
    // Degree 8 is the first one past the table, and both keys must give the same fallback row for
    // it.
    for (const bool minor : { false, true })
        EXPECT_EQ (HarmonyRules::getNextChordProbabilities (8, minor), otherDegrees);
}
