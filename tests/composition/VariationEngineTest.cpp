/*
 * Checks how notes are varied by section role and element, and how patterns and rhythms are given
 * one state per role from such variations or from a generator. Results depend on a seeded random
 * generator, so the tests either replay the same seed to predict the draws, or run many seeds and
 * check what must hold for each of them or on average. The later tests build on the first ones:
 * the states of a pattern are compared with direct calls of the note mutation, made in the same
 * order on one generator. Role presets change the generator's rules in place and are tested on
 * their own at the end.
 */
#include "composition/VariationEngine.h"

#include "composition/Generator.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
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
// Timing offset and channel keep the defaults of Note; the comparison below includes them, so a
// variation that changes them differently between two runs is noticed.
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
    // Pitches 61, 66 and 70 are outside C major, so a missing snap to the scale shows up in the
    // tests that use this part.
    return { noteAt (0.0, 60), noteAt (0.5, 61), noteAt (1.0, 64), noteAt (1.5, 66),
             noteAt (2.0, 67), noteAt (2.5, 70), noteAt (3.0, 72), noteAt (3.5, 74) };
}

std::vector<Note> drums()
{
    // Several of these pitches, such as 37, 39, 42 and 49, are outside C major as well. If drums
    // were snapped like other parts they would turn into other instruments, and the pitch check
    // would fail.
    return { noteAt (0.0, 36, 0.25), noteAt (1.0, 38, 0.25), noteAt (1.5, 37, 0.25), noteAt (2.0, 42, 0.25),
             noteAt (3.0, 39, 0.25), noteAt (3.75, 49, 0.25) };
}

std::vector<Note> mutate (const std::vector<Note>& notes, SectionRole section, ElementRole element,
                          std::uint64_t seed, const char* scale = "Major")
{
    // A new generator for each call makes the result depend on the arguments alone. The root is 0,
    // so scales are built on C.
    Generator rng (seed);
    return VariationEngine::mutateForSection (notes, section, element, 0, scale, rng);
}

// Loops run up to and including this value. They cover the roles 0 to 16 and also 17, one past the
// last, which must be handled like a role without special treatment.
constexpr int numRoles = 17;
SectionRole role (int i) { return (SectionRole) i; }

// Compares floats exactly on purpose: equal seeds must repeat the same arithmetic, not merely come
// close.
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
        // The second generator is the yardstick. It is moved on by the number of draws expected,
        // and equality at the end proves that exactly this many were made, none for most roles.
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
            // Added notes are placed in order by Note's own comparison, not left at the end. Other
            // tests rely on it when they take the second note as the later one.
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
        // The chromatic scale keeps snapping out of the way. An octave up takes 120 to 132, which
        // is held at 127, and 100 to 112. Velocities are scaled by 1.2: 0.8 gives 0.96, while 0.3
        // gives 0.36 and is lifted to 0.5.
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
        // An octave below 23 is 11, under the lowest pitch allowed for a doubling, so no seed may
        // add a note. From 24 the copy lands on 12, the first that is accepted.
        EXPECT_EQ (mutate ({ noteAt (0.0, 23) }, SectionRole::Chorus, ElementRole::Bass, seed, "Chromatic").size(), 1u);
        const auto out = mutate ({ noteAt (0.0, 24) }, SectionRole::Chorus, ElementRole::Bass, seed, "Chromatic");
        if (out.size() == 2)
        {
            doubled = true;
            // Both notes start at 0, so their order says nothing about which is the copy; the
            // pitch does. Its velocity is 0.96 x 0.7 = 0.672.
            const auto& copy = out[0].pitch == 12 ? out[0] : out[1];
            EXPECT_EQ (copy.pitch, 12);
            EXPECT_EQ (copy.start, 0.0);
            EXPECT_FLOAT_EQ (copy.velocity, 0.96f * 0.7f);
        }
    }
    // Doubling is a matter of chance. Without this check the loop would also pass if it never
    // happened.
    EXPECT_TRUE (doubled);

    // A pad is neither lifted nor doubled, even in a drop.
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
                // Only membership is checked, because notes may be dropped or repeated and so
                // cannot be matched by index.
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

    // The input notes last 0.5 beats at velocity 0.8, so both limits fail unless the pad is really
    // stretched and softened.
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
        // Remembers whether any seed moved the count. Roles that add or remove must do so at least
        // once in 50 seeds, and roles with direction 0 not once, so a treatment that does nothing
        // cannot pass as one that only adds.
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
    // The velocity is the section's own scaling times that of the copy: 0.8 x 1.15 x 0.75 = 0.69
    // for the pre-chorus and 0.8 x 0.95 x 0.8 = 0.608 for the build-up. The copies start at 4.15
    // and 4.025, beyond the four beats, and must stay there.
    for (auto c : { Case { SectionRole::PreChorus, 0.25, 0.8f * 1.15f * 0.75f }, Case { SectionRole::Buildup, 0.125, 0.8f * 0.95f * 0.8f } })
    {
        SCOPED_TRACE ((int) c.section);
        bool seen = false;
        // Whether a copy is made is random, so seeds are tried until the first one that adds a
        // note.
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

    // Works out the survivors independently. A note stays when its draw is 0.7 or more, about 5 of
    // the 16. An extra draw, or notes visited in another order, would shift the later decisions
    // and give other start times.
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
    // Each run draws one drop chance that its notes share, so a single run says little. Over 2,000
    // runs with two notes in each group there are 4,000 chances for either kind, enough for the
    // averages to settle within 0.03.
    for (std::uint64_t seed = 0; seed < (std::uint64_t) runs; ++seed)
        for (const auto& n : mutate (input, SectionRole::Intro, ElementRole::Melody, seed))
        {
            (n.pitch == 60 || n.pitch == 67 ? strong : weak)++;
            // The input velocity is 0.8, so this fails if the intro does not soften its notes.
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
    // The snap alone would give 128, so the range must be enforced after it and not only before.
    // The note is held in range, not removed.
    ASSERT_EQ (out.size(), 1u);
    EXPECT_LE (out[0].pitch, 127);
}

TEST (VariationEngine, SectionTables)
{
    // The values 17 and -1 lie outside the enumeration on either side, and both must fall back to
    // 0.5 instead of reading past a table.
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

namespace
{
/** A one-state pattern of the melody above, four beats long. */
std::unique_ptr<zarpo::Pattern> melodyPattern()
{
    auto p = std::make_unique<zarpo::Pattern>();
    p->states[0].notes = melody();
    // States added later must take over this length, which the state count test checks on each new
    // one.
    p->states[0].length = 4.0;
    p->reserveStorage();
    return p;
}

/** A one-bar beat whose lanes play notes of their own: 40 and 50 (not the lanes' defaults). */
std::unique_ptr<zarpo::Rhythm> beat()
{
    auto r = std::make_unique<zarpo::Rhythm>();
    auto& lanes = r->states[0].lanes;
    lanes[0].midiNote = 40;
    lanes[0].hits = { { 0.0, 0.9f }, { 2.0, 0.9f } };
    lanes[3].midiNote = 50;
    // Eight hits half a beat apart, from 0 to 3.5, give the mutation enough material for some to
    // survive in the sparse sections.
    for (int i = 0; i < 8; ++i)
        lanes[3].hits.push_back ({ i * 0.5, 0.6f });
    return r;
}

const std::vector<SectionRole> threeRoles { SectionRole::Intro, SectionRole::Verse, SectionRole::Chorus };
const std::vector<SectionRole> fiveRoles { SectionRole::Intro, SectionRole::Verse, SectionRole::PreChorus,
                                           SectionRole::Chorus, SectionRole::Outro };

// Relies on Break being the last role and on values without gaps. The 17 roles are one more than
// the 16 states a pattern may have, which is what the limit rows need.
std::vector<SectionRole> everyRole()
{
    std::vector<SectionRole> roles;
    for (int r = 0; r <= (int) SectionRole::Break; ++r)
        roles.push_back ((SectionRole) r);
    return roles;
}
const std::vector<SectionRole> allRoles = everyRole();
} // namespace

TEST (VariationEngine, PatternsGetOneStatePerRoleUpToSixteen)
{
    // States are added only while there are fewer than roles, and not beyond 16. One state and
    // three roles need two more; 15 states are enough for five roles; 15 states and 17 roles leave
    // room for one.
    struct Row { const char* name; int statesBefore; const std::vector<SectionRole>* roles; bool withGenerator; int statesAfter; };
    const Row rows[] = {
        { "three roles by mutation", 1, &threeRoles, false, 3 },
        { "three roles by the generator", 1, &threeRoles, true, 3 },
        { "already one per role", 3, &threeRoles, false, 3 },
        { "sixteen states get nothing", 16, &fiveRoles, false, 16 },
        { "fifteen states serve five roles as they are", 15, &fiveRoles, false, 15 },
        { "fifteen states and seventeen roles stop at sixteen", 15, &allRoles, false, 16 },
        { "the generator stops at sixteen too", 15, &allRoles, true, 16 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto pattern = melodyPattern();
        while (pattern->getNumStates() < row.statesBefore)
            pattern->addStateFromNotes (melody(), 4.0);
        zarpo::Generator generator;
        Generator rng (21);
        // A null generator selects mutation of the existing notes, a given one lets it compose the
        // new states. Both ways must give the same counts.
        VariationEngine::createPatternVariations (*pattern, ElementRole::Melody, *row.roles,
                                                  row.withGenerator ? &generator : nullptr, 0, "Major", rng);
        EXPECT_EQ (pattern->getNumStates(), row.statesAfter);
        EXPECT_EQ (pattern->getActiveStateIndex(), 0);
        // Starts at the first new state, as the earlier ones were set up by the test itself.
        for (int s = row.statesBefore; s < pattern->getNumStates(); ++s)
            EXPECT_EQ (pattern->states[(size_t) s].length, 4.0);
    }
}

TEST (VariationEngine, EveryRoleMutatesTheSameBaseNotes)
{
    auto pattern = melodyPattern();
    Generator rng (5);
    VariationEngine::createPatternVariations (*pattern, ElementRole::Melody, fiveRoles, nullptr, 2, "Dorian", rng);
    ASSERT_EQ (pattern->getNumStates(), 5);

    // The same draws over the base notes, role after role; a chain of variants would differ.
    Generator replay (5);
    // Starts at 1 because state 0 keeps the base notes and uses no draws. One generator runs
    // through all the roles, so the roles must be replayed in the same order and with the same
    // root and scale; a skipped role would put every later one out of step.
    for (size_t k = 1; k < fiveRoles.size(); ++k)
    {
        SCOPED_TRACE ((int) k);
        const auto expected = VariationEngine::mutateForSection (melody(), fiveRoles[k], ElementRole::Melody, 2, "Dorian", replay);
        const auto& got = pattern->states[k].notes;
        ASSERT_EQ (got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].start, expected[i].start);
            EXPECT_EQ (got[i].pitch, expected[i].pitch);
            EXPECT_EQ (got[i].velocity, expected[i].velocity);
        }
    }
    EXPECT_EQ (pattern->states[0].notes.size(), melody().size());
}

TEST (VariationEngine, TheGeneratorKeepsItsLearnedRulesBetweenRoles)
{
    auto pattern = melodyPattern();
    zarpo::Generator generator;
    Generator rng (1);
    VariationEngine::createPatternVariations (*pattern, ElementRole::Melody,
                                              { SectionRole::Intro, SectionRole::Chorus, SectionRole::Breakdown },
                                              &generator, 0, "Major", rng);
    EXPECT_EQ (pattern->getNumStates(), 3);

    // Gives the rules as they are after learning alone. The chorus and breakdown presets change
    // octave, contour, chord bias and note probability, so equality means that they were undone
    // after each role, the last one included. Otherwise the breakdown would start from rules
    // already moved by the chorus.
    zarpo::Generator learnedOnly;
    learnedOnly.learnFromPattern (*melodyPattern());
    const auto& a = generator.getActiveGeneratorState();
    const auto& b = learnedOnly.getActiveGeneratorState();
    EXPECT_EQ (a.scaleRule.baseOctave, b.scaleRule.baseOctave);
    EXPECT_EQ (a.contourRule.shape, b.contourRule.shape);
    EXPECT_EQ (a.harmonyRule.chordToneBias, b.harmonyRule.chordToneBias);
    EXPECT_EQ (a.rhythmRule.noteProbability, b.rhythmRule.noteProbability);
}

TEST (VariationEngine, RhythmsAskTheGeneratorForTheMissingStates)
{
    // The number of new states is the number of roles minus the states present, here 4 - 2 = 2
    // with or without a generator. A rhythm that has enough states gets none.
    struct Row { const char* name; int statesBefore; bool withGenerator; int statesAfter; };
    const Row rows[] = {
        { "two states, four roles, generator: two more", 2, true, 4 },
        { "two states, four roles, mutation: two more", 2, false, 4 },
        { "fifteen states serve four roles as they are", 15, true, 15 },
        { "sixteen states: nothing", 16, true, 16 },
    };
    const std::vector<SectionRole> roles { SectionRole::Intro, SectionRole::Verse, SectionRole::Chorus, SectionRole::Outro };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto rhythm = beat();
        // Copies of the first state are enough here, since only the count is checked.
        while (rhythm->getNumStates() < row.statesBefore)
            rhythm->duplicateState (0);
        zarpo::Generator generator;
        Generator rng (8);
        VariationEngine::createRhythmVariations (*rhythm, roles, row.withGenerator ? &generator : nullptr, rng);
        EXPECT_EQ (rhythm->getNumStates(), row.statesAfter);
    }
}

TEST (VariationEngine, MutatedRhythmStatesKeepTheirLanePitches)
{
    auto rhythm = beat();
    Generator rng (13);
    VariationEngine::createRhythmVariations (*rhythm, fiveRoles, nullptr, rng);
    ASSERT_EQ (rhythm->getNumStates(), 5);
    int hitsSeen = 0;
    for (int s = 1; s < 5; ++s)
    {
        for (const auto& lane : rhythm->states[(size_t) s].lanes)
        {
            // Lanes without hits may keep a default note, which says nothing about where mutated
            // hits went.
            if (lane.hits.empty())
                continue;
            hitsSeen += (int) lane.hits.size();
            EXPECT_TRUE (lane.midiNote == 40 || lane.midiNote == 50) << lane.midiNote;
        }
    }
    // Guards against an empty pass: if every lane had lost its hits, the loop above would have
    // checked nothing.
    EXPECT_GT (hitsSeen, 0);
}

TEST (VariationEngine, RolePresetsNudgeTheGeneratorRules)
{
    // The columns after the role are the expected rules in the order in which they are checked
    // below, and a value equal to the starting one means that the preset leaves that rule alone.
    struct Row { const char* name; SectionRole role; int octave; float probability; int shape; float bias; int templateIndex;
                 float development; };
    // From a state of octave 4, note probability 0.9, shape 0, bias 0.5, template 2, development 0.9.
    const Row rows[] = {
        { "verse", SectionRole::Verse, 4, 0.9f, 5, 0.4f, 2, 0.9f },
        { "chorus", SectionRole::Chorus, 5, 1.0f, 3, 0.8f, 2, 0.9f },
        { "drop", SectionRole::Drop, 5, 1.0f, 3, 0.8f, 2, 0.9f },
        { "bridge", SectionRole::Bridge, 4, 0.9f, 6, 0.3f, 3, 1.0f },
        { "breakdown", SectionRole::Breakdown, 3, 0.55f, 2, 0.5f, 2, 0.9f },
        { "outro", SectionRole::Outro, 4, 0.7f, 2, 0.5f, 2, 0.9f },
        { "intro: no change", SectionRole::Intro, 4, 0.9f, 0, 0.5f, 2, 0.9f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        zarpo::Generator generator;
        // A reference into the generator, so the values set here are what the preset starts from
        // and the checks below read what it left. Starting at 0.9 leaves only 0.1 up to 1.0, where
        // the chorus, drop and bridge rows end.
        auto& state = generator.getActiveGeneratorState();
        state.scaleRule.baseOctave = 4;
        state.rhythmRule.noteProbability = 0.9f;
        state.contourRule.shape = 0;
        state.harmonyRule.chordToneBias = 0.5f;
        state.harmonyRule.templateIndex = 2;
        state.motiveRule.developmentProbability = 0.9f;
        VariationEngine::applyRolePreset (generator, row.role);
        EXPECT_EQ (state.scaleRule.baseOctave, row.octave);
        EXPECT_FLOAT_EQ (state.rhythmRule.noteProbability, row.probability);
        EXPECT_EQ (state.contourRule.shape, row.shape);
        EXPECT_FLOAT_EQ (state.harmonyRule.chordToneBias, row.bias);
        EXPECT_EQ (state.harmonyRule.templateIndex, row.templateIndex);
        EXPECT_FLOAT_EQ (state.motiveRule.developmentProbability, row.development);
    }

    zarpo::Generator sparse;
    // In the table the breakdown takes 0.9 down to 0.55. A drop of that size from 0.3 would end
    // below zero; the probability stops at 0.15 instead, so some notes can still be played.
    sparse.getActiveGeneratorState().rhythmRule.noteProbability = 0.3f;
    VariationEngine::applyRolePreset (sparse, SectionRole::Breakdown);
    EXPECT_FLOAT_EQ (sparse.getActiveGeneratorState().rhythmRule.noteProbability, 0.15f);
}
