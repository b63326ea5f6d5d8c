/*
 * Checks the seeded variation of a list of rhythm notes and the test for an empty style profile. A
 * variation depends only on its arguments, so equal seeds must give equal notes, sorted by start
 * and inside the given length.
 */
#include "composition/GeneratorStyle.h"

#include <gtest/gtest.h>

using zarpo::Note;
namespace style = zarpo::generatorstyle;

namespace
{
Note hit (double start, float velocity = 0.8f)
{
    Note n;
    n.start = start;
    n.duration = 0.25;
    n.pitch = 36;
    n.velocity = velocity;
    return n;
}
} // namespace

TEST (GeneratorStyle, RhythmVariationIsRepeatableAndStaysInsideItsLength)
{
    const std::vector<Note> base { hit (0.0), hit (1.0), hit (2.0), hit (3.75) };
    for (std::uint64_t seed = 1; seed < 40; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto a = style::makeRhythmVariation (base, seed, 0.675f, 4.0);
        const auto b = style::makeRhythmVariation (base, seed, 0.675f, 4.0);
        ASSERT_EQ (a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_EQ (a[i].start, b[i].start);
            EXPECT_EQ (a[i].velocity, b[i].velocity);
            EXPECT_LT (a[i].start, 4.0);
            EXPECT_TRUE (a[i].velocity >= 0.0f && a[i].velocity <= 1.0f);
            if (i > 0)
                EXPECT_LE (a[i - 1].start, a[i].start);
        }
    }
}

TEST (GeneratorStyle, GhostNotesReachingTheLengthAreLeftOut)
{
    // At intensity 4 every note that survives gets a ghost, and a drop pass removes every note.
    const std::vector<Note> base { hit (0.0, 0.5f), hit (3.75, 0.5f) };
    // Whether the drop pass runs depends on the seed. Both outcomes have to turn up among the 19
    // seeds, or one of the branches below would go untested.
    bool sawKept = false, sawEmpty = false;
    for (std::uint64_t seed = 1; seed < 20; ++seed)
    {
        const auto v = style::makeRhythmVariation (base, seed, 4.0f, 4.0);
        if (v.empty())
        {
            sawEmpty = true;
            continue;
        }
        sawKept = true;
        // The notes are the hit at 0, its ghost at 0.25 and the hit at 3.75. The last ghost would
        // start at 4.0, which is the length itself, and is left out.
        ASSERT_EQ (v.size(), 3u);
        EXPECT_EQ (v[0].start, 0.0);
        EXPECT_EQ (v[1].start, 0.25);
        // The ghost follows the velocity its note ended up with, not the 0.5 it came in with.
        EXPECT_FLOAT_EQ (v[1].velocity, 0.6f * v[0].velocity);
        EXPECT_EQ (v[2].start, 3.75);
    }
    EXPECT_TRUE (sawKept);
    EXPECT_TRUE (sawEmpty);
}

TEST (GeneratorStyle, EmptyProfileIsRecognised)
{
    zarpo::MusicalProfile profile;
    EXPECT_TRUE (style::isEmptyProfile (profile));
    profile.degreeWeights = { 1.0f };
    EXPECT_FALSE (style::isEmptyProfile (profile));
}
