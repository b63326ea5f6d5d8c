#include "composition/PatternMutation.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>

using zarpo::Note;
using zarpo::NoteEvent;
using zarpo::Pattern;

namespace
{
Note noteAt (double start, int pitch)
{
    Note n;
    n.start = start;
    n.pitch = pitch;
    n.duration = 0.1;
    return n;
}

std::vector<Note> fourNotes()
{
    return { noteAt (0.0, 60), noteAt (1.0, 62), noteAt (2.0, 64), noteAt (3.0, 65) };
}

/** The pitches a pattern sends in each of its first loops. */
std::vector<std::vector<int>> pitchesPerLoop (Pattern& p, int loops)
{
    std::vector<std::vector<int>> result (1);
    p.onNoteEvent = [&] (const NoteEvent& e) { if (e.noteOn) result.back().push_back (e.note.pitch); };
    p.onLoopComplete = [&] { result.emplace_back(); };
    while ((int) result.size() <= loops)
        p.process (0.125);
    result.pop_back();
    return result;
}
} // namespace

TEST (PatternMutation, EveryDrawStaysInsideItsBounds)
{
    Pattern::MutationConfig config { true, 1.0f, 1.0f, 1.0f, 0.1f, 0.5f, 0.0f, 3 };
    const auto baseline = fourNotes();
    std::vector<Note> working = baseline;
    std::mt19937_64 rng (99);

    for (int pass = 0; pass < 500; ++pass)
    {
        zarpo::patternmutation::mutate (working, baseline, config, 4.0, rng);
        ASSERT_TRUE (std::is_sorted (working.begin(), working.end()));
        for (const auto& n : working)
        {
            EXPECT_GE (n.start, 0.0);
            EXPECT_LE (n.start, 4.0);
            EXPECT_GE (n.velocity, 0.05f);
            EXPECT_LE (n.velocity, 1.0f);
            EXPECT_GE (n.pitch, 57);        // added notes: baseline pitch -3; drift: at most 3 from a baseline
            EXPECT_LE (n.pitch, 68);
        }
    }
}

TEST (PatternMutation, PassesFollowTheirSettings)
{
    struct Case { const char* name; Pattern::MutationConfig config; std::vector<Note> current; size_t expectedSize; bool equalsBaseline; };
    auto edited = fourNotes();
    edited[1].pitch = 90;
    std::swap (edited[0], edited[3]);
    const Case cases[] = {
        { "dropping every note", { true, 0, 0, 0, 1.0f, 0, 0, 7 }, fourNotes(), 0, false },
        { "all zero goes back to the sorted baseline", { true, 0, 0, 0, 0, 0, 0, 7 }, edited, 4, true },
        { "all zero with accumulation only sorts", { true, 0, 0, 0, 0, 0, 0.5f, 7 }, edited, 4, false },
        { "always adding one note", { true, 0, 0, 0, 0, 1.0f, 0, 7 }, fourNotes(), 5, false },
        { "a negative deviation keeps the baseline pitches", { true, 1.0f, 0, 0, 0, 0, 0, -3 }, fourNotes(), 4, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto working = c.current;
        std::mt19937_64 rng (5);
        zarpo::patternmutation::mutate (working, fourNotes(), c.config, 4.0, rng);
        EXPECT_EQ (working.size(), c.expectedSize);
        EXPECT_TRUE (std::is_sorted (working.begin(), working.end()));
        if (c.equalsBaseline)
        {
            for (size_t i = 0; i < working.size(); ++i)
                EXPECT_EQ (working[i].pitch, fourNotes()[i].pitch);
        }
        if (c.config.driftAccumulation >= 0.5f)
        {
            EXPECT_EQ (working[1].pitch, 90);
        }
    }
}

TEST (PatternMutation, FrozenPatternRepeatsItsMutatedNotesEveryLoop)
{
    Pattern frozen;
    frozen.states[0].notes = fourNotes();
    frozen.states[0].mutation = { true, 0.8f, 0.5f, 0.5f, 0.2f, 0.5f, 1.0f, 5 };
    frozen.reserveStorage();
    frozen.setRandomSeed (777);
    frozen.captureMutationBaseline();
    frozen.setFrozen (true);

    const auto loops = pitchesPerLoop (frozen, 6);
    for (size_t i = 2; i < loops.size(); ++i)
        EXPECT_EQ (loops[i], loops[1]) << "loop " << i;

    Pattern drifting (frozen);              // the same, not frozen: changes accumulate
    drifting.setFrozen (false);
    const auto free = pitchesPerLoop (drifting, 6);
    bool changed = false;
    for (size_t i = 2; i < free.size(); ++i)
        changed = changed || free[i] != free[1];
    EXPECT_TRUE (changed);
}

TEST (PatternMutation, ResetToBaselineRestoresTheCapturedNotes)
{
    Pattern p;
    p.states[0].notes = fourNotes();
    p.resetToBaseline();                    // empty baseline: nothing happens
    EXPECT_EQ (p.states[0].notes.size(), 4u);

    p.captureMutationBaseline();
    p.clearNotes();
    p.resetToBaseline();
    EXPECT_EQ (p.states[0].notes.size(), 4u);
}

TEST (PatternMutation, AccumulatedNoteAddingStopsAtTheCapWithoutAllocating)
{
    Pattern p;
    auto& state = p.states[0];
    state.length = 1.0;
    for (int i = 0; i < 700; ++i)
        state.notes.push_back (noteAt (i / 700.0, 60 + i % 12));
    for (auto& n : state.notes)
        n.duration = 0.0005;
    state.mutation = { true, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 7 };   // one note more every pass, kept
    p.reserveStorage();

    int loops = 0;
    p.onNoteEvent = [] (const NoteEvent&) {};
    p.onLoopComplete = [&loops] { ++loops; };
    size_t largest = 0;
    {
        zarpo::testing::ScopedAllocationCount count;
        while (loops < 500)
        {
            p.process (0.125);
            largest = std::max (largest, state.notes.size());
        }
        EXPECT_EQ (count.get().total(), 0);
    }
    EXPECT_EQ (largest, Pattern::maxMutatedNotes);
    EXPECT_EQ (state.notes.size(), Pattern::maxMutatedNotes);
}

TEST (PatternMutation, AHandWorkedPassFollowsTheDrawOrder)
{
    // The engine itself is only the bit source here; pin it to the standard's published value
    // (the 10000th output of a default-seeded 64-bit Mersenne Twister) and to the outputs for the
    // seed a new Pattern gives its mutation generator, which the pass below was worked from.
    std::mt19937_64 standard;
    standard.discard (9999);
    ASSERT_EQ (standard(), 9981545732273789042ull);

    const std::uint64_t outputsOfSeed42[] = {
        13930160852258120406ull, 11788048577503494824ull, 13874630024467741450ull, 2513787319205155662ull,
        16662371453428439381ull, 1735254072534978428ull, 10598951352238613536ull, 6878563960102566144ull,
        5052085463162682550ull, 7199227068870524257ull, 228421809995595595ull, 9660662969780974662ull,
    };
    std::mt19937_64 bits (42);
    for (auto expected : outputsOfSeed42)
        ASSERT_EQ (bits(), expected);

    // Baseline B = (0, 60), (1, 64), (2, 67), velocity 0.8, length 4. Drop and pitch chance 0.7,
    // velocity drift 0.5 (k = 0.15), add chance 0.5, no timing drift, no accumulation.
    //   x0  u  = 0.755156  drop?  no                      note (0, 60) kept, j = 0
    //   x1  u  = 0.639031  pitch? yes
    //   x2  ui(5) = 3      step +1, base B[0] 60          pitch 61
    //   x3  u  = 0.136273  velocity 0.8 + 0.3 * 0.136273 - 0.15 = 0.690882
    //   x4  u  = 0.903269  drop?  no                      note (1, 64) kept, j = 1
    //   x5  u  = 0.094068  pitch? yes
    //   x6  ui(5) = 2      step 0                         pitch 64
    //   x7  u  = 0.372888  velocity 0.8 + 0.3 * 0.372888 - 0.15 = 0.761866
    //   x8  u  = 0.273874  drop?  yes                     note (2, 67) removed
    //   x9  u  = 0.390271  add?   yes
    //   x10 ui(3) = 0      copy of B[0]
    //   x11 ud = 0.523706  start 4 * 0.523706 = 2.094822
    //   x12 ui(7) = 4      pitch 60 + 4 - 3 = 61
    // (ui(n) is the high word of x * n; none of these draws falls in the rejected low range.)
    struct Expected { double start; int pitch; float velocity; };
    const Expected expected[] = { { 0.0, 61, 0.690882f }, { 1.0, 64, 0.761866f }, { 2.094822, 61, 0.8f } };

    Pattern p;
    auto& state = p.states[0];
    state.notes = { noteAt (0.0, 60), noteAt (1.0, 64), noteAt (2.0, 67) };
    state.mutation = { true, 0.7f, 0.0f, 0.5f, 0.7f, 0.5f, 0.0f, 7 };
    p.reserveStorage();
    p.applyMutation();

    ASSERT_EQ (state.notes.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (state.notes[i].start, expected[i].start, 1.0e-6);
        EXPECT_EQ (state.notes[i].pitch, expected[i].pitch);
        EXPECT_NEAR (state.notes[i].velocity, expected[i].velocity, 1.0e-6f);
    }
}
