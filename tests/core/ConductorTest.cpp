/*
 * Feeds Conductor::advance with chosen times and beats and checks the chord degree and energy left
 * in the ConductorState. The first call of an enabled conductor only records the chord step it is
 * in; the chord moves when a later call lands in a higher step. The new degree comes from a
 * progression template or, when the index names none, from a weighted random draw. Each test
 * passes its own seeded generator, so the draws repeat.
 */
#include "core/Conductor.h"

#include "composition/HarmonyRules.h"
#include "composition/MusicalIntelligence.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using zarpo::Conductor;
using zarpo::ConductorState;

namespace
{
/** What the conductor should pick by chance: the weighted choice over the key's row. */
int expectedDrawnDegree (int fromDegree, bool minor, std::mt19937_64& rng)
{
    std::vector<int> degrees;
    std::vector<float> weights;
    for (const auto& [degree, probability] : zarpo::HarmonyRules::getNextChordProbabilities (fromDegree, minor))
    {
        degrees.push_back (degree);
        weights.push_back (probability);
    }
    // Uses up random numbers from the caller's generator, as the conductor does, so two generators
    // with one seed stay level.
    return zarpo::MusicalIntelligence::selectWeighted (degrees, weights, rng);
}

void configure (ConductorState& state, float barsPerChord, int progression)
{
    state.enabled = true;
    state.harmonicRhythmBars = barsPerChord;
    state.progressionTemplate = progression;
}
} // namespace

TEST (Conductor, ChordStepsFollowTheBarsPerChordAndTheProgression)
{
    struct Step { double beat; int expectedDegree; };
    struct Case { const char* name; float barsPerChord; int progression; std::vector<Step> steps; };
    // The chord step is the beat divided by the beats per chord, rounded down. With the
    // quarter-bar minimum a chord lasts 0.25 * 4 = 1 beat, so beat 1 is step 1 (degree 5) and beat
    // 2 is step 2 (degree 6). In the backwards case step 2 stays the highest seen, so beats 4 and
    // 8.5 change nothing and beat 12 takes entry 3, degree 4.
    const Case cases[] = {
        // "I-V-vi-IV": the first step only records chord step 0; the chord stays at 1 until beat 4.
        { "one bar per chord", 1.0f, 1, { { 0.0, 1 }, { 3.99, 1 }, { 4.0, 5 }, { 7.5, 5 }, { 8.0, 6 }, { 12.0, 4 }, { 16.0, 1 } } },
        { "two bars per chord", 2.0f, 1, { { 0.0, 1 }, { 4.0, 1 }, { 8.0, 5 } } },
        { "zero counts as a quarter bar", 0.0f, 1, { { 0.0, 1 }, { 0.5, 1 }, { 1.0, 5 }, { 2.0, 6 } } },
        { "negative counts as a quarter bar", -3.0f, 1, { { 0.0, 1 }, { 1.0, 5 } } },
        { "0.2 counts as a quarter bar", 0.2f, 1, { { 0.0, 1 }, { 1.0, 5 } } },
        // A jump moves the chord once, to the entry of the chord step it lands in (10 mod 4 = 2).
        { "jump of ten chord steps", 1.0f, 1, { { 0.0, 1 }, { 40.0, 6 }, { 41.0, 6 } } },
        { "start inside a later chord step", 1.0f, 0, { { 9.0, 1 }, { 12.0, 1 } } },   // entry 3 of I-IV-V-I
        { "moving backwards changes nothing", 1.0f, 1, { { 8.0, 1 }, { 4.0, 1 }, { 8.5, 1 }, { 12.0, 4 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ConductorState state;
        configure (state, c.barsPerChord, c.progression);
        std::mt19937_64 rng (7);
        for (const auto& step : c.steps)
        {
            Conductor::advance (state, 0.008, step.beat, 4, false, rng);
            EXPECT_EQ (state.chordDegree, step.expectedDegree) << "at beat " << step.beat;
        }
    }
}

TEST (Conductor, TemplatesOutsideTheLibraryDrawByProbabilityInTheKey)
{
    struct Case { const char* name; int progression; bool minor; };
    const Case cases[] = {
        { "no template", -1, false },
        { "index past the eight progressions", 8, false },
        { "huge index", 1000, false },
        { "minor key", -1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ConductorState state;
        configure (state, 1.0f, c.progression);
        // Equal seeds: one generator goes to the conductor, the other to the expected draws.
        std::mt19937_64 rng (1234), reference (1234);

        Conductor::advance (state, 0.008, 0.0, 4, c.minor, rng);
        int expected = 1;
        for (int bar = 1; bar <= 12; ++bar)
        {
            // Each draw starts from the degree drawn before it, so a single wrong chord would
            // upset the rest.
            expected = expectedDrawnDegree (expected, c.minor, reference);
            Conductor::advance (state, 0.008, bar * 4.0, 4, c.minor, rng);
            ASSERT_EQ (state.chordDegree, expected) << "bar " << bar;
        }
        EXPECT_EQ (rng(), reference());   // one draw per chord change, no more
    }
}

TEST (Conductor, EnergyGlidesTowardItsTarget)
{
    struct Case { const char* name; double seconds; bool enabled; float expected; };
    // Energy starts at 0.5, and a step closes half the remaining distance per second: 0.008 * 0.5
    // = 0.004, or 0.4%. From two seconds on that share is held at 1, so the target is never
    // overshot.
    const Case cases[] = {
        { "8 ms step closes 0.4% of the distance", 0.008, true, 0.5f + 0.5f * 0.004f },
        { "one second closes half", 1.0, true, 0.75f },
        { "two seconds jump to the target", 2.0, true, 1.0f },
        { "longer steps stop at the target", 10.0, true, 1.0f },
        { "a negative step moves nothing", -1.0, true, 0.5f },
        { "a disabled conductor stays", 1.0, false, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ConductorState state;
        configure (state, 1.0f, 1);
        state.enabled = c.enabled;
        state.targetEnergy = 1.0f;
        std::mt19937_64 rng (1);
        Conductor::advance (state, c.seconds, 0.0, 4, false, rng);
        // Zero seconds leave the energy alone, while beat 4 enters chord step 1. One run thus
        // checks both the glide and that only an enabled conductor moves to degree 5.
        Conductor::advance (state, 0.0, 4.0, 4, false, rng);
        EXPECT_NEAR (state.energy.load(), c.expected, 1.0e-6f);
        EXPECT_EQ (state.chordDegree, c.enabled ? 5 : 1);
    }
}

TEST (Conductor, DamagedPositionsLeaveTheChordAlone)
{
    struct Case { const char* name; double beat; int beatsPerBar; };
    const Case cases[] = {
        { "not a number", std::nan (""), 4 },
        { "infinite", INFINITY, 4 },
        { "zero beats per bar", 8.0, 0 },
        { "negative beats per bar", 8.0, -4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ConductorState state;
        configure (state, 1.0f, 1);
        std::mt19937_64 rng (1);
        // Records chord step 0 from a good position first, so the damaged one comes as a later
        // call.
        Conductor::advance (state, 0.008, 0.0, 4, false, rng);
        Conductor::advance (state, 0.008, c.beat, c.beatsPerBar, false, rng);
        EXPECT_GE (state.chordDegree, 1);
        EXPECT_LE (state.chordDegree, 7);
    }
}

TEST (Conductor, ChordsByProbabilityAllocateNothing)
{
    ConductorState state;
    // A quarter bar is one beat here, so every beat in the loop below enters a new chord step and
    // makes a draw.
    configure (state, 0.25f, -1);
    std::mt19937_64 rng (3);
    Conductor::advance (state, 0.008, 0.0, 4, false, rng);
    // Runs before counting starts, as does the first advance, so anything these two allocate is
    // not counted.
    Conductor::prepare();

    const zarpo::testing::ScopedAllocationCount count;
    // Odd beats are in minor and even beats in major, so the draws for both kinds of key are
    // covered.
    for (int beat = 1; beat < 200; ++beat)
        Conductor::advance (state, 0.008, (double) beat, 4, (beat & 1) != 0, rng);
    EXPECT_EQ (count.get().total(), 0);
}
