/*
 * Feeds the pattern parser and evaluator random, oversized, deeply nested and non-finite input,
 * and checks that a text is either refused with a message or evaluates within
 * maxEventsPerEvaluation. Text goes through mn::parse, which yields a root or an error with a
 * position, and a root then goes on to exercise, evaluate or evaluateContinuous. The later tests
 * part two sorts of heavy text: those that must still sound their notes, and those that parse must
 * turn down as "Pattern too complex". The tests share helpers but no state.
 */
#include "composition/mininotation/MiniNotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace mn = zarpo::mininotation;

namespace
{
juce::String repeated (const char* fragment, int times)
{
    juce::String s;
    for (int i = 0; i < times; ++i)
        s << fragment;
    return s;
}

/** Every way the language is used on a parsed tree, with the event bound checked. */
void exercise (const mn::PatternNode& root)
{
    // One vector serves all the calls, so each size check covers whatever it holds afterwards,
    // leftovers included. Cycles start at -1 to take in a negative cycle number.
    std::vector<mn::ResolvedEvent> out;
    for (int cycle = -1; cycle < 3; ++cycle)
    {
        mn::evaluate (root, 1.0, cycle, cycle + 1.0, cycle, out);
        ASSERT_LE (out.size(), (size_t) mn::maxEventsPerEvaluation);
        // A narrow window inside a short cycle, against the whole cycle above: for cycle 2 it runs
        // from 0.6 to 0.608.
        mn::evaluate (root, 0.25, cycle * 0.25 + 0.1, cycle * 0.25 + 0.108, cycle, out);
        ASSERT_LE (out.size(), (size_t) mn::maxEventsPerEvaluation);
        const auto v = mn::evaluateContinuous (root, 1.0, cycle + 0.37, cycle);
        ASSERT_TRUE (std::isfinite (v));
    }
    ASSERT_GE (mn::countEventsPerCycle (root), 0);
}
} // namespace

TEST (MiniNotation, RandomTextsNeverCrashOrHang)
{
    // A bounded number of texts per run, from a fixed seed: the same texts every run.
    static const char* fragments[] = {
        "c", "e4", "g#3", "bb", "a-1", "0", "7", "64", "1.5", "0.25", "~", " ", "  ", "[", "]", "<", ">", "{", "}",
        "(", ")", ",", "*", "/", "?", "|", ":", "@", "%", "\"", ".", "-", "#", "\n", "x",
        "fast ", "slow ", "rev ", "off ", "degrade ", "every ", "sine", "saw", "square", "tri", "rand", "perlin",
        "sometimesBy ", "whenmod ", "struct ", "(rev)", "(fast 2)", "(slow 0.5)", "(off 0.25)",
    };
    constexpr int fragmentCount = (int) (sizeof (fragments) / sizeof (fragments[0]));

    // The engine's number sequence is fixed by the C++ standard but the distributions are not, so
    // another standard library may build different texts from the same seed.
    std::mt19937 random (20261218);
    std::uniform_int_distribution<int> pick (0, fragmentCount - 1);
    std::uniform_int_distribution<int> length (1, 40);

    int parsedTexts = 0;
    for (int i = 0; i < 3000; ++i)
    {
        juce::String text;
        // Draws the length once, then one fragment per pass: a draw of 1 gives one fragment, 40
        // gives forty.
        for (int n = length (random); --n >= 0;)
            text << fragments[pick (random)];

        const auto result = mn::parse (text);
        if (result.root == nullptr)
        {
            EXPECT_FALSE (result.error.isEmpty()) << text;
            // Positions count within the trimmed text, and one equal to its length is allowed, for
            // an error found at the very end.
            EXPECT_GE (result.errorPosition, 0) << text;
            EXPECT_LE (result.errorPosition, text.trim().length()) << text;
            continue;
        }
        ++parsedTexts;
        EXPECT_TRUE (result.error.isEmpty());
        exercise (*result.root);
        // An ASSERT inside exercise only returns from exercise, so the failure has to be picked up
        // here to name the text and stop the run.
        if (HasFatalFailure())
        {
            ADD_FAILURE() << "text: " << text;
            return;
        }
    }
    // Keeps the test from passing emptily: if nearly all texts were refused, exercise would hardly
    // run.
    EXPECT_GT (parsedTexts, 100);
}

TEST (MiniNotation, CraftedTextsStayWithinTheBounds)
{
    struct Case { const char* name; juce::String text; size_t maxEventsInCycle; };
    // The last field is an upper bound for cycle 0, so 0 demands silence. "c*64*64*64*64" alone
    // stands for 64^4 = 16,777,216 notes and has to be cut at the cap, while a fast of 1000 is
    // held to 64 notes because the factor is limited to 64.
    const Case cases[] = {
        { "repeats of repeats", "c*64*64*64*64", (size_t) mn::maxEventsPerEvaluation },
        { "silent repeats of repeats", "~*64*64*64*64*64*64*64*64", 0 },
        { "fast at every level", repeated ("fast 64 ", 128) + "c", (size_t) mn::maxEventsPerEvaluation },
        { "slow at every level", repeated ("slow 64 ", 128) + "c", 1 },
        { "rev at every level", repeated ("rev ", 120) + "c*64*64", (size_t) mn::maxEventsPerEvaluation },
        { "degrade at every level", repeated ("degrade ", 100) + "[c e g]*64*64", (size_t) mn::maxEventsPerEvaluation },
        { "a named fast of 1000", "every 1 (fast 1000) c", 64 },
        { "a keyword fast of 1000", "fast 1000 c", 64 },
        { "euclidean at the step limit", "[c(4095,4096)](4095,4096)", (size_t) mn::maxEventsPerEvaluation },
        { "polymeter at its limit", repeated ("{", 60) + "c" + repeated ("}%128", 60), (size_t) mn::maxEventsPerEvaluation },
        { "deep brackets", repeated ("[", 128) + "c e" + repeated ("]", 128), 2 },
        { "long sequence", repeated ("c ", 5000), (size_t) mn::maxEventsPerEvaluation },
        { "struct of huge lists", "struct [1*64*64] [c*64*64]", (size_t) mn::maxEventsPerEvaluation },
        { "long random choice", repeated ("c|", 3000) + "e", 1 },
        { "huge literals", "c*99999999999999999999 c(99999999999999999999,99999999999999999999,99999999999999999999) "
                           "whenmod 99999999999999999999 99999999999999999999 c",
          (size_t) mn::maxEventsPerEvaluation },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = mn::parse (c.text);
        // These texts must parse however heavy they look, and the ASSERT also guards the
        // dereference below.
        ASSERT_NE (result.root, nullptr) << result.error;
        exercise (*result.root);
        const auto events = mn::evaluate (*result.root, 4.0, 0.0, 4.0, 0);
        EXPECT_LE (events.size(), c.maxEventsInCycle);
    }

    // A suffix chain far past the limit is refused instead of building a tree too deep to walk.
    const auto chain = mn::parse ("c" + repeated ("?", 100000));
    EXPECT_EQ (chain.root, nullptr);
    EXPECT_EQ (chain.error, juce::String ("Nesting too deep"));
}

TEST (MiniNotation, EvaluationIgnoresNonFiniteWindowsAndLengths)
{
    const auto root = mn::parse ("c4 e4").root;
    ASSERT_NE (root, nullptr);
    const double nan = std::nan (""), inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE (mn::evaluate (*root, nan, 0, 1, 0).empty());
    EXPECT_TRUE (mn::evaluate (*root, inf, 0, 1, 0).empty());
    EXPECT_TRUE (mn::evaluate (*root, 1, nan, 1, 0).empty());
    EXPECT_TRUE (mn::evaluate (*root, 1, 0, nan, 0).empty());
    // Infinite bounds, unlike NaN ones, are a usable window: both onsets of cycle 0 lie between
    // them. Rejecting all non-finite bounds alike would break this.
    EXPECT_EQ (mn::evaluate (*root, 1, -inf, inf, 0).size(), 2u);
    EXPECT_EQ (mn::evaluateContinuous (*root, 1, nan, 0), 0.0f);
    EXPECT_EQ (mn::evaluateContinuous (*root, nan, 0.5, 0), 0.0f);
}

TEST (MiniNotation, TheEventCapBoundsTheResultNotTheListsItIsBuiltFrom)
{
    const auto structured = mn::parse ("struct \"1*64*64\" \"c4*64*64\"");
    ASSERT_NE (structured.root, nullptr) << structured.error;
    EXPECT_EQ (mn::evaluate (*structured.root, 1.0, 0.0, 1.0, 0).size(), (size_t) mn::maxEventsPerEvaluation);

    // Reversed, the e4 that ends the list comes first (at 0.05, its gate mirrored), ahead of
    // 4,096 c4s.
    const auto reversed = mn::parse ("rev [c4*64*64 e4]");
    ASSERT_NE (reversed.root, nullptr) << reversed.error;
    const auto events = mn::evaluate (*reversed.root, 1.0, 0.0, 1.0, 0);
    ASSERT_EQ (events.size(), (size_t) mn::maxEventsPerEvaluation);
    EXPECT_EQ (events.front().note, 76);
    EXPECT_NEAR (events.front().time, 0.05, 1e-6);   // the gate is a float
}

TEST (MiniNotation, HeavyTextsPlayTheirNotesOrAreRefusedWhenParsed)
{
    struct Case { const char* name; const char* text; int note; };
    // The named note must come through a mass of silent steps. The first text has 64 * 64 * 64 =
    // 262,144 rests ahead of its 60, so a walk that paid for each rest would do all that work
    // before the first sound.
    const Case playing[] = {
        { "rests repeated at every level cost nothing", "[[[~*64]*64]*64 60]", 60 },
        { "a wide Euclidean pattern repeated", "[c4(5,4096)]*64*64", 72 },
        { "silent Euclidean and polymeter groups", "[[~(3,4096)]*64*64 {~ ~}%4096 62]", 62 },
    };
    for (const auto& c : playing)
    {
        SCOPED_TRACE (c.name);
        const auto result = mn::parse (c.text);
        ASSERT_NE (result.root, nullptr) << result.error;
        for (int cycle = 0; cycle < 4; ++cycle)
        {
            const auto whole = mn::evaluate (*result.root, 4.0, cycle * 4.0, cycle * 4.0 + 4.0, cycle);
            EXPECT_TRUE (std::any_of (whole.begin(), whole.end(), [&] (const auto& e) { return e.note == c.note; }))
                << "cycle " << cycle;

            // The same cycle in 1 ms windows at 120 BPM, as the clock plays it.
            int heard = 0;
            // 120 BPM is two beats a second, so 0.002 beats last 1 ms and a cycle takes about
            // 2,000 calls. Each window ends where the next begins, so rounding in t opens no gap.
            for (double t = cycle * 4.0; t < cycle * 4.0 + 4.0; t += 0.002)
                for (const auto& e : mn::evaluate (*result.root, 4.0, t, t + 0.002, cycle))
                    heard += e.note == c.note ? 1 : 0;
            EXPECT_GT (heard, 0) << "cycle " << cycle;
        }
    }

    // Repeats alone are not the reason for refusal, since "c*64*64*64*64" parses above. With "?0"
    // no event is ever added, so the count never reaches the cap however many visits are made.
    const char* refused[] = {
        "[c4?0]*64*64*64",              // every visit decides, none sounds
        "degrade [c4*64*64*64]",        // the list to thin is far past the working room
        "rev [[c4 e4]*64*64*64]",
    };
    for (const auto* text : refused)
    {
        SCOPED_TRACE (text);
        const auto result = mn::parse (text);
        EXPECT_EQ (result.root, nullptr);
        EXPECT_EQ (result.error, juce::String ("Pattern too complex"));
        EXPECT_EQ (result.errorPosition, 0);
    }
}

namespace
{
// Puts depth copies of link, each followed by a space, before tail: "off 0.25" at depth 2 gives
// "off 0.25 off 0.25 [c4 e4 g4 c5]". Depth 0 gives the tail alone.
juce::String chained (const char* link, int depth, const char* tail = "[c4 e4 g4 c5]")
{
    juce::String text;
    for (int i = 0; i < depth; ++i)
        text << link << " ";
    return text + tail;
}
} // namespace

TEST (MiniNotation, TransformsWalkingTheirChildMoreThanOnceCountMultipliedAlongTheChain)
{
    // Over the five nodes of "[c4 e4 g4 c5]", each "off" link walks all below it twice.
    struct Cost { int depth; std::int64_t extraVisits; };
    // One link walks the 5 nodes a second time: 5 extra. Its full walk is 1 + 2 * 5 = 11, so a
    // second link adds 11 for 16, and a third adds 1 + 2 * 11 = 23 for 39.
    for (const auto& c : { Cost { 1, 5 }, Cost { 2, 16 }, Cost { 3, 39 } })
    {
        SCOPED_TRACE (c.depth);
        const auto result = mn::parse (chained ("every 2 (off 0.25)", c.depth));
        ASSERT_NE (result.root, nullptr) << result.error;
        EXPECT_EQ (mn::repeatedWalkCost (*result.root), c.extraVisits);
    }

    // Cost multiplies with depth, so short texts suffice: by the sums above 16 "off" links come to
    // 393,194 extra visits, and "fast 4" nested 8 deep can walk its tail 4^8 = 65,536 times.
    const juce::String refused[] = {
        chained ("every 2 (off 0.25)", 127),
        chained ("every 2 (fast 2)", 127),
        chained ("every 2 (off 0.25)", 16),
        chained ("sometimesBy 0.5 (off 0.25)", 16),
        chained ("whenmod 8 6 (fast 4)", 8),
        chained ("off 0.25", 16),
        "every 2 (fast 64) every 2 (fast 64) [c e g b]",
        chained ("every 1 (fast 64)", 100, "c"),   // too slow for the clock: refused, no longer played
        chained ("off 0.1", 100, "c"),
    };
    for (const auto& text : refused)
    {
        SCOPED_TRACE (text.substring (0, 60));
        const auto result = mn::parse (text);
        EXPECT_EQ (result.root, nullptr);
        EXPECT_EQ (result.error, juce::String ("Pattern too complex"));
        EXPECT_EQ (result.errorPosition, 0);
    }

    // Guards against a limit set too tight. Note that "fast 64 fast 64" over four notes is
    // accepted, while the same factors inside "every 2 (...)" are refused above.
    const char* ordinary[] = {
        "every 2 (fast 2) \"c4 e4 g4 c5\" degrade [c4 e4]*8",
        "every 4 (off 0.25) [c4 e4 g4 b4]",
        "every 3 (rev) every 2 (fast 2) [c4 e4 g4]",
        "every 2 (off 0.125) every 3 (off 0.25) every 4 (rev) [c4 e4]*4",
        "sometimesBy 0.5 (fast 2) [c4 e4 g4 c5]",
        "whenmod 8 6 (rev) every 2 (fast 2) [c e g]",
        "[every 2 (fast 2) [c4 e4], every 3 (off 0.25) <g4 b4>]",
        "off 0.25 off 0.125 [c4 e4 g4]",
        "fast 64 fast 64 [c e g b]",
        "c*64*64*64*64",
    };
    for (const auto* text : ordinary)
    {
        SCOPED_TRACE (text);
        const auto result = mn::parse (text);
        EXPECT_NE (result.root, nullptr) << result.error;
    }
}
