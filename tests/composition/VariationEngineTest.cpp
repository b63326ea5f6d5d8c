#include "composition/VariationEngine.h"

#include "composition/ScaleLibrary.h"

#include <gtest/gtest.h>

#include <set>

using zarpo::ElementRole;
using zarpo::Note;
using zarpo::SectionRole;
using zarpo::VariationEngine;
using Generator = zarpo::random::Generator;

namespace
{
Note noteAt (double start, int pitch, double duration = 0.5, float velocity = 0.8f)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    n.duration = duration;
    n.velocity = velocity;
    return n;
}

/** Eight notes over four beats, some off the C major scale. */
std::vector<Note> melody()
{
    return { noteAt (0.0, 60), noteAt (0.5, 61), noteAt (1.0, 64), noteAt (1.5, 66),
             noteAt (2.0, 67), noteAt (2.5, 70), noteAt (3.0, 72), noteAt (3.5, 74) };
}

std::vector<Note> drums()
{
    return { noteAt (0.0, 36, 0.25), noteAt (1.0, 38, 0.25), noteAt (1.5, 37, 0.25), noteAt (2.0, 42, 0.25),
             noteAt (3.0, 39, 0.25), noteAt (3.75, 49, 0.25) };
}

std::vector<Note> mutate (const std::vector<Note>& notes, SectionRole section, ElementRole element,
                          std::uint64_t seed, const char* scale = "Major")
{
    Generator rng (seed);
    return VariationEngine::mutateForSection (notes, section, element, 0, scale, rng);
}

constexpr int numRoles = 17;
SectionRole role (int i) { return (SectionRole) i; }

bool same (const Note& a, const Note& b)
{
    return a.start == b.start && a.duration == b.duration && a.pitch == b.pitch && a.velocity == b.velocity
        && a.timingOffset == b.timingOffset && a.channel == b.channel;
}
} // namespace

TEST (VariationEngine, EmptyPartsStayEmptyAndOnlySomeTreatmentsDraw)
{
    for (int r = 0; r <= numRoles; ++r)
    {
        SCOPED_TRACE (r);
        Generator rng (7), reference (7);
        EXPECT_TRUE (VariationEngine::mutateForSection ({}, role (r), ElementRole::Melody, 0, "Major", rng).empty());

        // Intro and outro draw their drop chance, the bridge its interval, before looking at any note.
        const auto section = role (r);
        const bool drawsFirst = section == SectionRole::Intro || section == SectionRole::Outro || section == SectionRole::E
                             || section == SectionRole::Bridge || section == SectionRole::D;
        if (drawsFirst)
            reference.discard (1);
        EXPECT_EQ (rng, reference);
    }
}

TEST (VariationEngine, OneSeedGivesOneResultAndTheInputIsLeftAlone)
{
    const auto input = melody();
    for (int r = 0; r <= numRoles; ++r)
    {
        SCOPED_TRACE (r);
        for (auto element : { ElementRole::Melody, ElementRole::Bass, ElementRole::Drums })
        {
            const auto a = mutate (input, role (r), element, 1234);
            const auto b = mutate (input, role (r), element, 1234);
            ASSERT_EQ (a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i)
                EXPECT_TRUE (same (a[i], b[i]));
            EXPECT_TRUE (std::is_sorted (a.begin(), a.end()));
        }
    }
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_TRUE (same (input[i], melody()[i]));
}

TEST (VariationEngine, ChorusLiftsMelodiesAndDoublesBassOnlyWhereAnOctaveBelowExists)
{
    for (auto element : { ElementRole::Melody, ElementRole::Lead })
    {
        const auto out = mutate ({ noteAt (0.0, 120, 0.5, 0.3f), noteAt (1.0, 100) }, SectionRole::Chorus, element, 5, "Chromatic");
        ASSERT_EQ (out.size(), 2u);
        EXPECT_EQ (out[0].pitch, 127);
        EXPECT_EQ (out[1].pitch, 112);
        EXPECT_FLOAT_EQ (out[0].velocity, 0.5f);       // 0.36 raised to the chorus floor
        EXPECT_FLOAT_EQ (out[1].velocity, 0.96f);
    }

    bool doubled = false;
    for (std::uint64_t seed = 0; seed < 200; ++seed)
    {
        EXPECT_EQ (mutate ({ noteAt (0.0, 23) }, SectionRole::Chorus, ElementRole::Bass, seed, "Chromatic").size(), 1u);
        const auto out = mutate ({ noteAt (0.0, 24) }, SectionRole::Chorus, ElementRole::Bass, seed, "Chromatic");
        if (out.size() == 2)
        {
            doubled = true;
            const auto& copy = out[0].pitch == 12 ? out[0] : out[1];
            EXPECT_EQ (copy.pitch, 12);
            EXPECT_EQ (copy.start, 0.0);
            EXPECT_FLOAT_EQ (copy.velocity, 0.96f * 0.7f);
        }
    }
    EXPECT_TRUE (doubled);

    const auto pad = mutate ({ noteAt (0.0, 60) }, SectionRole::Drop, ElementRole::Pad, 1, "Chromatic");
    ASSERT_EQ (pad.size(), 1u);
    EXPECT_EQ (pad[0].pitch, 60);
}

TEST (VariationEngine, DrumsKeepPitchesAndDurationsOtherPartsAreSnappedToTheScale)
{
    const auto input = drums();
    std::set<int> drumPitches;
    for (const auto& n : input)
        drumPitches.insert (n.pitch);

    const auto& major = zarpo::ScaleLibrary::getByName ("Major");
    for (int r = 0; r <= numRoles; ++r)
    {
        SCOPED_TRACE (r);
        for (std::uint64_t seed = 0; seed < 20; ++seed)
        {
            for (const auto& n : mutate (input, role (r), ElementRole::Drums, seed))
            {
                EXPECT_TRUE (drumPitches.count (n.pitch)) << n.pitch;
                EXPECT_EQ (n.duration, 0.25);
            }
            for (const auto& n : mutate (melody(), role (r), ElementRole::Melody, seed))
            {
                EXPECT_TRUE (major.containsPitch (n.pitch, 0)) << n.pitch;
                EXPECT_TRUE (n.pitch >= 0 && n.pitch <= 127);
            }
        }
    }

    for (auto section : { SectionRole::Breakdown, SectionRole::Break })
        for (std::uint64_t seed = 0; seed < 20; ++seed)
            for (const auto& n : mutate (melody(), section, ElementRole::Pad, seed))
            {
                EXPECT_GE (n.duration, 2.0);
                EXPECT_LE (n.velocity, 0.5f);
            }
}

TEST (VariationEngine, SectionsOnlyAddOrOnlyRemoveNotes)
{
    struct Case { SectionRole section; int direction; };     // 0 same count, 1 only adds, -1 only removes
    const Case cases[] = {
        { SectionRole::Verse, 0 }, { SectionRole::A, 0 }, { SectionRole::Loop, 0 },
        { SectionRole::PreChorus, 1 }, { SectionRole::B, 1 }, { SectionRole::Variation, 1 }, { SectionRole::Buildup, 1 },
        { SectionRole::Intro, -1 }, { SectionRole::Bridge, -1 }, { SectionRole::D, -1 }, { SectionRole::Breakdown, -1 },
        { SectionRole::Break, -1 }, { SectionRole::Outro, -1 }, { SectionRole::E, -1 },
    };
    const auto input = melody();
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.section);
        bool changed = false;
        for (std::uint64_t seed = 0; seed < 50; ++seed)
        {
            const auto count = (int) mutate (input, c.section, ElementRole::Melody, seed).size();
            const int input8 = (int) input.size();
            if (c.direction == 0)
                EXPECT_EQ (count, input8);
            else if (c.direction > 0)
                EXPECT_GE (count, input8);
            else
                EXPECT_LE (count, input8);
            changed = changed || count != input8;
        }
        EXPECT_EQ (changed, c.direction != 0);
    }
}

TEST (VariationEngine, AddedNotesFollowTheirOriginalAndAreNotWrapped)
{
    // One note near the end of a four-beat part: its pickup copy lands past the end.
    struct Case { SectionRole section; double offset; float velocity; };
    for (auto c : { Case { SectionRole::PreChorus, 0.25, 0.8f * 1.15f * 0.75f }, Case { SectionRole::Buildup, 0.125, 0.8f * 0.95f * 0.8f } })
    {
        SCOPED_TRACE ((int) c.section);
        bool seen = false;
        for (std::uint64_t seed = 0; seed < 100 && ! seen; ++seed)
        {
            const auto out = mutate ({ noteAt (3.9, 60) }, c.section, ElementRole::Drums, seed);
            if (out.size() == 2)
            {
                seen = true;
                EXPECT_DOUBLE_EQ (out[1].start, 3.9 + c.offset);
                EXPECT_EQ (out[1].pitch, 60);
                EXPECT_NEAR (out[1].velocity, c.velocity, 1.0e-6f);
            }
        }
        EXPECT_TRUE (seen);
    }
}

TEST (VariationEngine, BreakdownDrawsOncePerNoteInOrder)
{
    std::vector<Note> input;
    for (int i = 0; i < 16; ++i)
        input.push_back (noteAt (i * 0.25, 60 + (i % 2) * 2));

    Generator draws (99);
    std::vector<double> expectedStarts;
    for (const auto& n : input)
        if (zarpo::random::unitFloat (draws) >= 0.7f)
            expectedStarts.push_back (n.start);

    std::vector<double> starts;
    for (const auto& n : mutate (input, SectionRole::Breakdown, ElementRole::Drums, 99))
        starts.push_back (n.start);
    EXPECT_EQ (starts, expectedStarts);
}

TEST (VariationEngine, IntroKeepsTheRootAndFifthStepMoreOften)
{
    // Degrees 0 and 4 of C major (C, G) against degrees 1 and 3 (D, F).
    const std::vector<Note> input { noteAt (0.0, 60), noteAt (1.0, 67), noteAt (2.0, 62), noteAt (3.0, 65) };
    int strong = 0, weak = 0;
    const int runs = 2000;
    for (std::uint64_t seed = 0; seed < (std::uint64_t) runs; ++seed)
        for (const auto& n : mutate (input, SectionRole::Intro, ElementRole::Melody, seed))
        {
            (n.pitch == 60 || n.pitch == 67 ? strong : weak)++;
            EXPECT_LE (n.velocity, 0.7f);
        }

    // Expected survival: about 0.85 for the strong steps, 0.5 for the others.
    EXPECT_NEAR (strong / (2.0 * runs), 0.85, 0.03);
    EXPECT_NEAR (weak / (2.0 * runs), 0.5, 0.03);
}

TEST (VariationEngine, SnappingNeverLeavesTheMidiRange)
{
    // On C# the pentatonic's nearest tone to 127 is 128.
    ASSERT_EQ (zarpo::ScaleLibrary::getByName ("Pentatonic Major").quantizePitch (127, 1), 128);
    Generator rng (3);
    const auto out = VariationEngine::mutateForSection ({ noteAt (0.0, 127) }, SectionRole::Verse, ElementRole::Melody,
                                                        1, "Pentatonic Major", rng);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_LE (out[0].pitch, 127);
}

TEST (VariationEngine, SectionTables)
{
    struct Case { SectionRole section; float energy, variation; };
    for (auto c : { Case { SectionRole::Intro, 0.3f, 0.3f }, Case { SectionRole::Breakdown, 0.25f, 0.5f },
                    Case { SectionRole::Drop, 1.0f, 0.7f }, Case { SectionRole::E, 0.5f, 0.9f },
                    Case { SectionRole::Break, 0.25f, 0.4f }, Case { (SectionRole) 17, 0.5f, 0.5f },
                    Case { (SectionRole) -1, 0.5f, 0.5f } })
    {
        SCOPED_TRACE ((int) c.section);
        EXPECT_FLOAT_EQ (VariationEngine::getSectionEnergy (c.section), c.energy);
        EXPECT_FLOAT_EQ (VariationEngine::getSectionVariation (c.section), c.variation);
    }
}
