/*
 * Pins down what the pattern language means: which events a text gives in a cycle, how a window
 * filters them, and what the hash, signals, counts and Euclidean rhythms return. Most tests run a
 * table of cases through parsed, which turns text into a tree, then through evaluate or
 * evaluateContinuous with a cycle length, a window or time and a cycle number. expectEvents
 * compares in the order returned, while sorted removes order for comparing one evaluation with
 * another. The last test checks that evaluating into reserved vectors allocates nothing.
 */
#include "PatternDescription.h"

#include "composition/mininotation/MiniNotation.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace mn = zarpo::mininotation;

namespace
{
// One expected event. Time is absolute, counted from the start of cycle 0 and in the same unit as
// the cycle length, not relative to the cycle being played.
struct Ev
{
    double time, duration;
    int note;
    float velocity;
};

// A text that fails to parse marks the test as failed and becomes a rest, so callers can
// dereference the result at once and the other cases of a table still run.
mn::PatternNode::ConstPtr parsed (const juce::String& text)
{
    auto result = mn::parse (text);
    EXPECT_NE (result.root, nullptr) << text << ": " << result.error;
    return result.root != nullptr ? result.root : mn::PatternNode::makeRest();
}

// The cycle comes before the window here but after it in mn::evaluate; mixing up the two orders
// would still compile, as int and double convert to each other.
std::vector<mn::ResolvedEvent> play (const juce::String& text, double cycleLength, int cycle, double from, double to)
{
    return mn::evaluate (*parsed (text), cycleLength, from, to, cycle);
}

void expectEvents (const std::vector<mn::ResolvedEvent>& actual, const std::vector<Ev>& expected)
{
    // Stops before the loop when the counts differ, since the loop indexes both lists by the size
    // of actual. Events are matched by position, so the order in which they are returned is part
    // of what is tested.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        SCOPED_TRACE ("event " + std::to_string (i));
        EXPECT_NEAR (actual[i].time, expected[i].time, 1e-6);     // gates are single precision
        EXPECT_NEAR (actual[i].duration, expected[i].duration, 1e-6);
        EXPECT_EQ (actual[i].note, expected[i].note);
        EXPECT_FLOAT_EQ (actual[i].velocity, expected[i].velocity);
    }
}

/** The events of one whole cycle, ordered by time and note, for comparisons across windows. */
std::vector<std::tuple<double, int, double>> sorted (std::vector<mn::ResolvedEvent> events)
{
    // Velocity is left out of the key. Times and durations are compared exactly by the callers, so
    // two evaluations have to compute an event bit for bit alike, whatever window it was found
    // through.
    std::vector<std::tuple<double, int, double>> keys;
    for (const auto& e : events)
        keys.emplace_back (e.time, e.note, e.duration);
    std::sort (keys.begin(), keys.end());
    return keys;
}
} // namespace

// By default a note sounds for 0.9 of its slot at velocity 0.8, and c4 is note 72. Slots share the
// span by weight: in "c4@3 e4" the first note has 3 of 4 parts, so it lasts 0.9 * 0.75 = 0.675 and
// e4 starts at 0.75.
TEST (MiniNotation, EvaluatesCyclesIntoEvents)
{
    // The length is that of one cycle, and event times include the cycles before: cycle 3 at
    // length 4 starts at 12, where a lone c4 lasts 0.9 * 4 = 3.6.
    struct Case { const char* name; const char* text; double length; int cycle; std::vector<Ev> events; };
    // For slots with no exact decimal form; a rounded 0.333 would miss the 1e-6 tolerance.
    const double third = 1.0 / 3.0;
    // Random choices come from a hash of cycle and position, so they can be listed. At position 0
    // of cycle 0 it is 0.5769: "sometimesBy 0.5" leaves the pattern alone and 0.6 reverses it. At
    // 0.5 it is 0.0769, so "c4?0.5" plays there, while degrade drops the note at that place. rev
    // mirrors the whole note, not just its onset: c4 at 0 lasting 0.225 moves to 1 - 0.225 =
    // 0.775, and the events keep the child's order.
    const Case cases[] = {
        { "sequence", "c4 e4 g4", 1, 0, { { 0, 0.3, 72, 0.8f }, { third, 0.3, 76, 0.8f }, { 2 * third, 0.3, 79, 0.8f } } },
        { "sub-sequence", "c4 [e4 g4]", 1, 0, { { 0, 0.45, 72, 0.8f }, { 0.5, 0.225, 76, 0.8f }, { 0.75, 0.225, 79, 0.8f } } },
        { "rests", "c4 ~ e4", 1, 0, { { 0, 0.3, 72, 0.8f }, { 2 * third, 0.3, 76, 0.8f } } },
        { "alternation, even cycle", "<c4 e4>", 1, 0, { { 0, 0.9, 72, 0.8f } } },
        { "alternation, odd cycle", "<c4 e4>", 1, 1, { { 1, 0.9, 76, 0.8f } } },
        { "alternation, negative cycle", "<c4 e4>", 1, -1, { { -1, 0.9, 76, 0.8f } } },
        { "polyphony", "[c4,e4,g4]", 1, 0, { { 0, 0.9, 72, 0.8f }, { 0, 0.9, 76, 0.8f }, { 0, 0.9, 79, 0.8f } } },
        { "repeat", "c4*3 e4", 1, 0, { { 0, 0.15, 72, 0.8f }, { 1.0 / 6, 0.15, 72, 0.8f }, { third, 0.15, 72, 0.8f }, { 0.5, 0.45, 76, 0.8f } } },
        { "slow, even cycle", "[c4 e4]/2", 1, 0, { { 0, 0.9, 72, 0.8f } } },
        { "slow, odd cycle", "[c4 e4]/2", 1, 1, { { 1, 0.9, 76, 0.8f } } },
        { "slow stays inside its slot, cycle 0", "60 [62 64]/2", 1, 0, { { 0, 0.45, 60, 0.8f }, { 0.5, 0.45, 62, 0.8f } } },
        { "slow stays inside its slot, cycle 1", "60 [62 64]/2", 1, 1, { { 1, 0.45, 60, 0.8f }, { 1.5, 0.45, 64, 0.8f } } },
        { "elongation", "c4@2 e4 g4", 1, 0, { { 0, 0.45, 72, 0.8f }, { 0.5, 0.225, 76, 0.8f }, { 0.75, 0.225, 79, 0.8f } } },
        { "elongation 3 : 1", "c4@3 e4", 1, 0, { { 0, 0.675, 72, 0.8f }, { 0.75, 0.225, 76, 0.8f } } },
        { "smallest weight", "c4@0.1 e4", 1, 0, { { 0, 0.9 * 0.1 / 1.1, 72, 0.8f }, { 0.1 / 1.1, 0.9 / 1.1, 76, 0.8f } } },
        { "lone elongation fills the span", "[c4@2]", 1, 0, { { 0, 0.9, 72, 0.8f } } },
        { "elongation in a stack changes nothing", "[c4@3, e4]", 1, 0, { { 0, 0.9, 72, 0.8f }, { 0, 0.9, 76, 0.8f } } },
        { "legato mark", "c4~0.5", 4, 0, { { 0, 2, 72, 0.8f } } },
        { "velocity mark", "c4:0.5", 1, 0, { { 0, 0.9, 72, 0.5f } } },
        { "velocity on a group passes nothing down", "[c4 e4]:0.5", 1, 0, { { 0, 0.45, 72, 0.8f }, { 0.5, 0.45, 76, 0.8f } } },
        { "absolute time of a later cycle", "c4", 4, 3, { { 12, 3.6, 72, 0.8f } } },
        { "euclidean", "c4(3,8)", 1, 0, { { 0, 0.1125, 72, 0.8f }, { 0.375, 0.1125, 72, 0.8f }, { 0.75, 0.1125, 72, 0.8f } } },
        { "euclidean rotated", "c4(3,8,1)", 1, 0, { { 0.25, 0.1125, 72, 0.8f }, { 0.625, 0.1125, 72, 0.8f }, { 0.875, 0.1125, 72, 0.8f } } },
        { "rotation by the step count", "c4(3,8,8)", 1, 0, { { 0, 0.1125, 72, 0.8f }, { 0.375, 0.1125, 72, 0.8f }, { 0.75, 0.1125, 72, 0.8f } } },
        { "polymeter", "{c4 e4 g4}%4", 1, 5, { { 5, 0.225, 72, 0.8f }, { 5.25, 0.225, 76, 0.8f }, { 5.5, 0.225, 79, 0.8f }, { 5.75, 0.225, 72, 0.8f } } },
        { "fast by a fraction", "fast 1.5 c4", 1, 0, { { 0, 0.6, 72, 0.8f }, { 2 * third, 0.3, 72, 0.8f } } },
        { "fast keeps the cycle number", "fast 2 <c4 e4>", 1, 0, { { 0, 0.45, 72, 0.8f }, { 0.5, 0.45, 72, 0.8f } } },
        { "slow by a fraction, cycle 0", "slow 1.5 [c4 e4 g4]", 1, 0, { { 0, 0.45, 72, 0.8f }, { 0.5, 0.45, 76, 0.8f } } },
        { "slow by a fraction, cycle 1", "slow 1.5 [c4 e4 g4]", 1, 1, { { 1, 0.45, 79, 0.8f } } },
        { "slow by a fraction, cycle 2", "slow 1.5 [c4 e4 g4]", 1, 2, { { 2, 0.45, 72, 0.8f }, { 2.5, 0.45, 76, 0.8f } } },
        { "rev", "rev [c4 e4 g4 b4]", 1, 0, { { 0.775, 0.225, 72, 0.8f }, { 0.525, 0.225, 76, 0.8f }, { 0.275, 0.225, 79, 0.8f }, { 0.025, 0.225, 83, 0.8f } } },
        { "off", "off 0.25 c4", 1, 0, { { 0, 0.9, 72, 0.8f }, { 0.25, 0.9, 72, 0.8f } } },
        { "off beyond the cycle", "off 0.9 [c4 e4]", 1, 0, { { 0, 0.45, 72, 0.8f }, { 0.5, 0.45, 76, 0.8f }, { 0.9, 0.45, 72, 0.8f } } },
        { "struct", "struct [1 0 1 1] [c4 e4 g4 b4]", 1, 0, { { 0, 0.225, 72, 0.8f }, { 0.5, 0.225, 79, 0.8f }, { 0.75, 0.225, 83, 0.8f } } },
        { "struct with fewer structure events", "struct [1 1] [c4 e4 g4 b4]", 1, 0, { { 0, 0.225, 72, 0.8f }, { 0.25, 0.225, 76, 0.8f } } },
        { "degrade by the hash of each time", "degrade [c4 e4 g4 b4]", 1, 0, { { 0, 0.225, 72, 0.8f }, { 0.25, 0.225, 76, 0.8f } } },
        { "probability at 0.5 in cycle 0", "[~ c4?0.5]", 1, 0, { { 0.5, 0.45, 72, 0.8f } } },
        { "probability at 0.5 in cycle 1", "[~ c4?0.5]", 1, 1, { { 1.5, 0.45, 72, 0.8f } } },
        { "probability 0 never plays", "c4?0", 1, 0, {} },
        { "random choice, cycle 0", "c4|e4|g4", 1, 0, { { 0, 0.9, 72, 0.8f } } },
        { "random choice, cycle 1", "c4|e4|g4", 1, 1, { { 1, 0.9, 72, 0.8f } } },
        { "random choice, cycle 2", "c4|e4|g4", 1, 2, { { 2, 0.9, 76, 0.8f } } },
        { "random choice, cycle 3", "c4|e4|g4", 1, 3, { { 3, 0.9, 76, 0.8f } } },
        { "sometimesBy below the hash", "sometimesBy 0.5 (rev) [c4 e4 g4 b4]", 1, 0, { { 0, 0.225, 72, 0.8f }, { 0.25, 0.225, 76, 0.8f }, { 0.5, 0.225, 79, 0.8f }, { 0.75, 0.225, 83, 0.8f } } },
        { "sometimesBy above the hash", "sometimesBy 0.6 (rev) [c4 e4 g4 b4]", 1, 0, { { 0.775, 0.225, 72, 0.8f }, { 0.525, 0.225, 76, 0.8f }, { 0.275, 0.225, 79, 0.8f }, { 0.025, 0.225, 83, 0.8f } } },
        { "every, transformed cycle", "every 4 (rev) [c4 e4]", 1, 4, { { 4.55, 0.45, 72, 0.8f }, { 4.05, 0.45, 76, 0.8f } } },
        { "every, plain cycle", "every 4 (rev) [c4 e4]", 1, 5, { { 5, 0.45, 72, 0.8f }, { 5.5, 0.45, 76, 0.8f } } },
        { "every 2 transforms negative even cycles", "every 2 (rev) [c4 e4]", 1, -2, { { -1.45, 0.45, 72, 0.8f }, { -1.95, 0.45, 76, 0.8f } } },
        { "every 2 leaves negative odd cycles", "every 2 (rev) [c4 e4]", 1, -1, { { -1, 0.45, 72, 0.8f }, { -0.5, 0.45, 76, 0.8f } } },
        { "every 1 always transforms", "every 1 (rev) [c4 e4]", 1, 7, { { 7.55, 0.45, 72, 0.8f }, { 7.05, 0.45, 76, 0.8f } } },
        { "every without a transform", "every 3 [c4 e4]", 1, 0, { { 0, 0.45, 72, 0.8f }, { 0.5, 0.45, 76, 0.8f } } },
        { "whenmod below the threshold", "whenmod 8 4 (fast 2) [c4 e4]", 1, 3, { { 3, 0.45, 72, 0.8f }, { 3.5, 0.45, 76, 0.8f } } },
        { "whenmod at the threshold", "whenmod 8 4 (fast 2) [c4 e4]", 1, 4, { { 4, 0.225, 72, 0.8f }, { 4.25, 0.225, 76, 0.8f }, { 4.5, 0.225, 72, 0.8f }, { 4.75, 0.225, 76, 0.8f } } },
        { "whenmod without a transform", "whenmod 4 2 [c4 e4]", 1, 3, { { 3, 0.45, 72, 0.8f }, { 3.5, 0.45, 76, 0.8f } } },
        { "whenmod with modulus 0 is silent", "whenmod 0 0 [c4 e4]", 1, 0, {} },
        { "whenmod 4 0 always transforms", "whenmod 4 0 (rev) [c4 e4]", 1, 1, { { 1.55, 0.45, 72, 0.8f }, { 1.05, 0.45, 76, 0.8f } } },
        { "every with a slow transform", "every 1 (slow 2) [c4 e4]", 1, 1, { { 1, 0.9, 76, 0.8f } } },
        { "every with an off transform", "every 1 (off 0.5) c4", 1, 0, { { 0, 0.9, 72, 0.8f }, { 0.5, 0.9, 72, 0.8f } } },
        { "a signal as an event", "sine", 1, 0, { { 0, 0.9, 63, 0.5f } } },
        { "the empty pattern", "~", 1, 0, {} },
    };
    // Some cases fix how cycles restart. A polymeter begins again with its first element in cycle
    // 5, though 5 * 4 steps over 3 elements would leave it at the third. "slow 1.5" plays c4 and
    // e4 in cycle 0, only g4 in cycle 1, and starts afresh in cycle 2. Cycle -1 of "<c4 e4>" is
    // e4, so the remainder must be taken as non-negative, unlike the % of C++.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The window is exactly the cycle, which also holds below zero: cycle -1 at length 1 runs
        // from -1 to 0. An off copy past its end is dropped, as with e4 at 0.5 + 0.9 = 1.4.
        expectEvents (play (c.text, c.length, c.cycle, c.cycle * c.length, (c.cycle + 1) * c.length), c.events);
    }
}

TEST (MiniNotation, WindowLetsOnsetsThroughFromItsStartUpToButNotIncludingItsEnd)
{
    // "c4*4" has onsets at 0, 0.25, 0.5 and 0.75. The one at 0.25 belongs to the window starting
    // there and not to the one ending there, so adjoining windows neither repeat nor lose a note.
    expectEvents (play ("c4*4", 1, 0, 0.25, 0.5), { { 0.25, 0.225, 72, 0.8f } });
    expectEvents (play ("c4*4", 1, 0, 0.0, 0.25), { { 0.0, 0.225, 72, 0.8f } });
    // The cycle number decides which events exist and the window only filters them, so a window
    // outside the given cycle yields nothing instead of moving on to the next cycle.
    EXPECT_TRUE (play ("c4 e4", 1, 0, 1.0, 2.0).empty());     // the window lies in the next cycle
    EXPECT_TRUE (play ("c4 e4", 1, 1, 0.0, 1.0).empty());
    // A cycle length of zero or below gives an empty list.
    EXPECT_TRUE (play ("c4", 0, 0, 0.0, 1.0).empty());
    EXPECT_TRUE (play ("c4", -1, 0, -1.0, 1.0).empty());
    EXPECT_TRUE (play ("c4", 1, 0, 0.5, 0.5).empty());
}

TEST (MiniNotation, SmallWindowsTogetherGiveTheWholeCycleExactlyOnce)
{
    const char* texts[] = {
        "c4 [e4 g4] <a4 b4>*2", "rev [c4 e4 g4 b4]", "60 [62 64]/2", "slow 1.5 [c4 e4 g4]", "off 0.25 [c4 e4]",
        "struct [1 0 1 1] [c4 e4 g4 b4]", "degrade [c4 e4 g4 b4]*2", "c4(5,8,3) e4(3,7)", "{c4 e4 g4}%5",
        "every 2 (fast 2) [c4 e4]", "whenmod 4 2 (rev) [c4 e4 g4]", "sometimesBy 0.9 (off 0.125) c4*4",
        "[c4|e4|g4]*8", "[~ c4?0.5]*4", "c4@3 e4 g4@0.5", "fast 3 sine", "rev [c4 [e4 g4]]*3",
    };
    // 25 windows of 0.01 cover one cycle of 0.25.
    const double length = 0.25;
    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto root = parsed (text);
        for (int cycle = 0; cycle < 4; ++cycle)
        {
            const double start = cycle * length;
            const auto whole = mn::evaluate (*root, length, start, start + length, cycle);
            std::vector<mn::ResolvedEvent> windows;
            for (int step = 0; step < 25; ++step)
            {
                // The end is computed by the same expression as the next start, so the two are the
                // same double and no onset can slip between them.
                const auto part = mn::evaluate (*root, length, start + step * 0.01, start + (step + 1) * 0.01, cycle);
                windows.insert (windows.end(), part.begin(), part.end());
            }
            // An onset seen in two windows or in none changes the list. The texts with degrade,
            // "?", "|" and sometimesBy also show that a random choice depends on the event and
            // cycle, not on the window asked for.
            EXPECT_EQ (sorted (windows), sorted (whole)) << "cycle " << cycle;
        }
    }
}

TEST (MiniNotation, SameCycleTreeAndWindowAlwaysGiveTheSameEvents)
{
    // Nests several random constructs, so a generator that moved on with each call would make the
    // second evaluation differ from the first.
    const auto root = parsed ("degrade [c4|e4|g4 b4?0.3]*4 sometimesBy 0.7 (rev) [c4 e4] rand perlin");
    for (int cycle = -3; cycle < 6; ++cycle)
    {
        const auto first = mn::evaluate (*root, 2.0, cycle * 2.0, cycle * 2.0 + 2.0, cycle);
        const auto second = mn::evaluate (*root, 2.0, cycle * 2.0, cycle * 2.0 + 2.0, cycle);
        EXPECT_EQ (sorted (first), sorted (second));
    }
}

TEST (MiniNotation, CycleHashMatchesItsDefinition)
{
    struct Case { int cycle; std::uint32_t x; float r; };
    // In these rows the fraction moves with x / 10000 and wraps at 1: in cycle 0, x = 625 gives
    // 0.5769 + 0.0625 = 0.6394, and x = 5000 gives 1.0769, which becomes 0.0769. Changing any of
    // these values would alter which notes play in the random cases of the other tests.
    const Case cases[] = {
        { 0, 0, 0.5769f }, { 1, 0, 0.5832f }, { 2, 0, 0.5899f }, { 3, 0, 0.5962f }, { 39, 0, 0.8309f },
        { 0, 5000, 0.0769f }, { 1, 5000, 0.0832f }, { 0, 625, 0.6394f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.cycle) + " / " + std::to_string (c.x));
        EXPECT_FLOAT_EQ (mn::hashFraction (c.cycle, c.x), c.r);
    }
    // A position becomes an integer by scaling with 10,000 and cutting the rest: 0.5 gives 5000,
    // and 0.00019 gives 1.9, cut to 1.
    EXPECT_EQ (mn::hashInputOf (0.5), 5000u);
    EXPECT_EQ (mn::hashInputOf (0.00019), 1u);                   // truncated
    // Going through a wider signed integer keeps the low 32 bits: -5000 becomes 4,294,962,296, and
    // 10,000,000,000 below becomes 1,410,065,408.
    EXPECT_EQ (mn::hashInputOf (-0.5), (std::uint32_t) -5000);   // toward zero, low 32 bits
    EXPECT_EQ (mn::hashInputOf (1.0e6), (std::uint32_t) 10000000000ull);
    // Casting NaN to an integer is undefined in C++, so its result has to be settled apart from
    // the scaling.
    EXPECT_EQ (mn::hashInputOf (std::nan ("")), 0u);
}

TEST (MiniNotation, SometimesByLeavesTheFirstFortyCyclesAtThreeTenthsUnchanged)
{
    const auto root = parsed ("sometimesBy 0.3 (fast 2) [c4 e4]");
    // At position 0 the hash is 0.5769 in cycle 0 and 0.8309 in cycle 39, and it stays above 0.3
    // in between, so the transform is never taken. A doubled cycle would hold 4 events, not 2.
    for (int cycle = 0; cycle < 40; ++cycle)
        EXPECT_EQ (mn::evaluate (*root, 1, cycle, cycle + 1, cycle).size(), 2u) << "cycle " << cycle;
}

TEST (MiniNotation, NamedTransformsWrapTheNodeWithTheirFactors)
{
    struct Case { const char* name; const char* tree; };
    // The trees show the factor after defaults and limits. Without a number fast and slow take 2
    // and off takes 0.125; "fast 0" falls back to 2, and fast and slow stop at 64. "off 3" is kept
    // as it is, and slow keeps fractions such as 0.5.
    const Case cases[] = {
        { "rev", "rev(e72)" }, { "degrade", "degrade(e72)" }, { "fast", "fast2(e72)" }, { "fast 3", "fast3(e72)" },
        { "fast 0", "fast2(e72)" }, { "fast 1000", "fast64(e72)" }, { "slow 0.5", "slowf0.5(e72)" }, { "slow", "slowf2(e72)" },
        { "slow 99", "slowf64(e72)" }, { "off", "off0.125(e72)" }, { "off 0.25", "off0.25(e72)" }, { "off 3", "off3(e72)" },
    };
    const auto note = parsed ("c4");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (zarpo::testing::describe (mn::applyNamedTransform (c.name, note).get()), c.tree);
    }
    // Compares pointers: a name that is no transform, or is empty, must hand back the very same
    // node, with no wrapper or copy around it.
    EXPECT_EQ (mn::applyNamedTransform ("sine", note), note);
    EXPECT_EQ (mn::applyNamedTransform ("struct", note), note);
    EXPECT_EQ (mn::applyNamedTransform ("", note), note);
}

TEST (MiniNotation, ConditionalTransformsPlayLikeTheWrappedNode)
{
    const char* names[] = { "rev", "degrade", "fast", "fast 3", "fast 0", "fast 1000", "fast 1.5", "slow", "slow 0.5",
                            "slow 99", "off", "off 0.25", "sine", "unknown" };
    const auto pattern = parsed ("[c4 e4 [g4 b4]] <a4 d4>*2");
    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        // A period of 1 transforms each cycle, so the conditional node has to match the plain
        // wrapper. The names with odd numbers check that both routes apply the same defaults and
        // limits, and the last two that both leave the pattern unchanged.
        const auto every = mn::PatternNode::makeEvery (pattern, 1, name);
        const auto wrapped = mn::applyNamedTransform (name, pattern);
        for (int cycle = 0; cycle < 3; ++cycle)
            for (double from : { 0.0, 0.3, 0.7 })
            {
                // Windows 0.9 wide starting at 0, 0.3 and 0.7 of a 2-long cycle cut through the
                // pattern, so a transform that is right only for whole cycles would show up here.
                const auto a = mn::evaluate (*every, 2.0, cycle * 2.0 + from, cycle * 2.0 + from + 0.9, cycle);
                const auto b = mn::evaluate (*wrapped, 2.0, cycle * 2.0 + from, cycle * 2.0 + from + 0.9, cycle);
                EXPECT_EQ (sorted (a), sorted (b)) << "cycle " << cycle << " from " << from;
            }
    }
}

TEST (MiniNotation, SampledSignalsHaveTheirShapes)
{
    using CT = mn::PatternNode::ContinuousType;
    struct Case { CT type; double position; float value; };
    // Positions count in cycles and only their fraction matters: saw gives 0.25 at 1.25 and at
    // -0.75 alike. At 1.0e17 a double has no fraction left, so saw reads 0. Rand holds one value
    // per sixteenth of a cycle: just past 1/16 it uses the hash input 0.0625 * 10000 = 625, hence
    // 0.6394.
    const Case cases[] = {
        { CT::Sine, 0, 0.5f }, { CT::Saw, 0, 0 }, { CT::Square, 0, 1 }, { CT::Tri, 0, 0 },
        { CT::Sine, 0.25, 1 }, { CT::Saw, 0.25, 0.25f }, { CT::Square, 0.25, 1 }, { CT::Tri, 0.25, 0.5f },
        { CT::Sine, 0.75, 0 }, { CT::Square, 0.75, 0 }, { CT::Tri, 0.75, 0.5f },
        { CT::Saw, 1.25, 0.25f }, { CT::Sine, 1.25, 1 }, { CT::Saw, -0.75, 0.25f },
        { CT::Rand, 0.01, 0.5769f }, { CT::Rand, 1.0 / 16 + 0.01, 0.6394f },
        { CT::Saw, 1.0e17, 0 }, { CT::Saw, std::nan (""), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string ((int) c.type) + " at " + std::to_string (c.position));
        EXPECT_NEAR (mn::sampleContinuous (c.type, c.position, 0), c.value, 1e-6);
    }

    // Two points close to the edges of the same sixteenth must agree, so the value is held as a
    // step and not blended towards the next one.
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ (mn::sampleContinuous (CT::Rand, k / 16.0 + 0.001, 4), mn::sampleContinuous (CT::Rand, (k + 0.99) / 16.0, 4));
    // At each eighth of a cycle the curve passes through a hash value, with 10000 * i as the input
    // for point i.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (mn::sampleContinuous (CT::Perlin, i / 8.0, 2), mn::hashFraction (2, 10000u * (std::uint32_t) i), 1e-6);
}

TEST (MiniNotation, ContinuousEvaluationReadsThePatternAsAControlValue)
{
    struct Case { const char* text; double length; double time; float value; };
    // The time is turned into a phase by the cycle length: "sine" at 0.5 of a 2-long cycle is a
    // quarter through, at its peak. In a sequence each signal fills its own slot, so "saw square"
    // at 0.25 is halfway up the saw. Numbers read as themselves, and a named note as note / 127.
    // fast squeezes the wave, but "sine*4" at 0.3 reads 0.5, not the 0.98 of a wave four times as
    // quick.
    const Case cases[] = {
        { "sine", 1, 0.25, 1.0f },
        { "sine", 1, 0.75, 0.0f },
        { "sine", 2, 0.5, 1.0f },
        { "fast 2 sine", 1, 0.125, 1.0f },
        { "slow 4 saw", 1, 1.0, 0.25f },
        { "saw square", 1, 0.25, 0.5f },
        { "saw square", 1, 0.6, 1.0f },
        { "sine*4", 1, 0.3, 0.5f },
        { "0.25 0.75", 1, 0.1, 0.25f },
        { "0.25 0.75", 1, 0.6, 0.75f },
        { "0.25 0.75", 1, 1.6, 0.75f },
        { "0 0.25 0.5 1", 4, 2.5, 0.5f },
        { "c3", 1, 0.3, 60.0f / 127.0f },
        { "0.0", 1, 0.3, 0.0f },
        { "~", 1, 0.3, 0.0f },
        { "sine", 0, 0.3, 0.0f },
        { "sine", -1, 0.3, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.text) + " at " + std::to_string (c.time));
        // floor keeps the cycle in step with the time. The cases with no positive length skip the
        // division, which could give an infinity that does not convert to int.
        const auto cycle = c.length > 0 ? (int) std::floor (c.time / c.length) : 0;
        EXPECT_NEAR (mn::evaluateContinuous (*parsed (c.text), c.length, c.time, cycle), c.value, 1e-5);
    }
}

TEST (MiniNotation, CountsEventsPerCycleForDisplay)
{
    struct Case { const char* text; int count; };
    // The count is an estimate from the tree with no cycle given. It ignores probability, adds up
    // both sides of "c4|e4" though one plays, and cuts "fast 2.5" to a factor of 2, so two notes
    // count as 4. The last text stands for 64^12 = 2^72 notes, so the count has to stop at the
    // largest int instead of overflowing.
    const Case cases[] = {
        { "c4 e4 g4", 3 }, { "c4*4", 4 }, { "<c4 [e4 g4]>", 1 }, { "[c4 e4]/2", 1 }, { "c4(3,8)", 3 },
        { "{a b c}%8", 8 }, { "off 0.25 [c4 e4]", 4 }, { "~", 0 }, { "[c4,e4,g4]", 3 }, { "fast 2.5 [c4 e4]", 4 },
        { "struct [1 0 1] [c4 e4]", 2 }, { "rev [c4 e4]?0.5", 2 }, { "sine", 1 }, { "c4|e4", 2 },
        { "~/2", 1 }, { "[~ ~]/4", 1 }, { "slow 2 ~", 1 },   // a slowed rest still counts as one
        { "c*64*64*64*64*64*64*64*64*64*64*64*64", std::numeric_limits<int>::max() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (mn::countEventsPerCycle (*parsed (c.text)), c.count);
    }
}

TEST (MiniNotation, BjorklundDistributesPulsesLikeTheGroupAlgorithm)
{
    // The group algorithm spelled out, as a reference.
    const auto reference = [] (int pulses, int steps)
    {
        std::vector<std::vector<bool>> groups;
        for (int i = 0; i < steps; ++i)
            groups.push_back ({ i < pulses });
        // a counts the leading groups and b the remainder behind them, so a + b is the number of
        // groups. For 3 in 8 they start as 3 and 5.
        int a = pulses, b = steps - pulses;
        while (b > 1)
        {
            // Each pass joins m remainder groups onto the first m leading ones. For 3 in 8 this
            // gives 10 10 10 0 0, then 100 100 10, which reads 10010010 with hits at 0, 3 and 6.
            const int m = std::min (a, b);
            for (int i = 0; i < m; ++i)
            {
                // The index is never below a, so the source is not the group being extended, and
                // the reference stays valid because only the inner vector grows.
                const auto& tail = groups[(size_t) (a + b - 1 - i)];
                groups[(size_t) i].insert (groups[(size_t) i].end(), tail.begin(), tail.end());
            }
            groups.erase (groups.begin() + a, groups.begin() + a + m);
            // If the remainder ran out first, the leading groups left unjoined become the new
            // remainder; otherwise what is left of the old one stays. m must be read before a is
            // overwritten.
            b = m < a ? a - m : b - m;
            a = m;
        }
        std::vector<bool> result;
        for (const auto& g : groups)
            result.insert (result.end(), g.begin(), g.end());
        return result;
    };

    // Leaves out no pulses and full patterns, which are checked against plain lists below.
    for (int steps = 1; steps <= 40; ++steps)
        for (int pulses = 1; pulses < steps; ++pulses)
            ASSERT_EQ (mn::bjorklund (pulses, steps), reference (pulses, steps)) << pulses << "," << steps;

    const auto hitsOf = [] (int pulses, int steps)
    {
        std::vector<int> hits;
        const auto pattern = mn::bjorklund (pulses, steps);
        for (size_t i = 0; i < pattern.size(); ++i)
            if (pattern[i])
                hits.push_back ((int) i);
        return hits;
    };
    EXPECT_EQ (hitsOf (3, 8), (std::vector<int> { 0, 3, 6 }));
    EXPECT_EQ (hitsOf (5, 8), (std::vector<int> { 0, 2, 3, 5, 6 }));
    EXPECT_EQ (hitsOf (3, 7), (std::vector<int> { 0, 2, 4 }));
    EXPECT_EQ (hitsOf (4, 16), (std::vector<int> { 0, 4, 8, 12 }));
    // The edges: no pulses is all rests, pulses at or above the step count fill every step, no
    // steps gives an empty list, and step counts above 4096 are cut to 4096.
    EXPECT_EQ (mn::bjorklund (0, 8), std::vector<bool> (8, false));
    EXPECT_EQ (mn::bjorklund (8, 8), std::vector<bool> (8, true));
    EXPECT_EQ (mn::bjorklund (9, 8), std::vector<bool> (8, true));
    EXPECT_TRUE (mn::bjorklund (3, 0).empty());
    EXPECT_EQ (mn::bjorklund (1, 5000).size(), 4096u);
    EXPECT_EQ (mn::bjorklund (1000, 4096), reference (1000, 4096));
}

TEST (MiniNotation, EvaluatingIntoReservedStorageAllocatesNothing)
{
    const char* texts[] = {
        "c4 [e4 g4] <a4 b4>*2", "rev [c4 e4 g4 b4]", "struct [1 0 1 1] [c4 e4 g4 b4]", "degrade c4*16",
        "c4(5,8,3)", "every 1 (fast 2) [c4 e4]", "every 1 (rev) [c4 e4]", "sometimesBy 1 (off 0.25) c4",
        "whenmod 2 1 (slow 2) [c4 e4]", "{c4 e4 g4}%5", "c4|e4|g4 sine perlin", "c*64*64*64",
    };
    std::vector<mn::ResolvedEvent> out;
    // Reserved once and kept for all texts, so neither vector has to grow while the counter below
    // is running.
    out.reserve ((size_t) mn::evaluationCapacity);
    std::vector<mn::ResolvedEvent> scratch;
    scratch.reserve ((size_t) mn::evaluationCapacity);

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto root = parsed (text);
        // Created after parsing, because building the tree may allocate and only evaluation is
        // under test.
        zarpo::testing::ScopedAllocationCount allocations;
        for (int step = 0; step < 500; ++step)
        {
            // 500 steps of 0.008 cover 4 units, or eight cycles of 0.5, so alternations, every and
            // whenmod go through different branches. Only allocations are checked here, not the
            // events.
            const double from = step * 0.008;
            const int cycle = (int) std::floor (from / 0.5);
            mn::evaluate (*root, 0.5, from, from + 0.008, cycle, out);
            // The overload that takes a scratch vector; the one without it, used in the tests
            // above, has no reserved storage to work in.
            mn::evaluateContinuous (*root, 0.5, from, cycle, scratch);
        }
        // A single allocation in the 1,000 calls for a text is enough to fail it.
        EXPECT_EQ (allocations.get().total(), 0);
    }
}
