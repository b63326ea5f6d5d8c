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
            for (size_t i = 0; i < working.size(); ++i)
                EXPECT_EQ (working[i].pitch, fourNotes()[i].pitch);
        if (c.config.driftAccumulation >= 0.5f)
            EXPECT_EQ (working[1].pitch, 90);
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
