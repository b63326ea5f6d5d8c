/*
 * Checks the mini-notation parser from its input text to the tree or error it returns. Accepted
 * texts go through describeParse, which flattens the tree into a short string, so one comparison
 * covers a whole tree. Rejected texts call mn::parse directly, so that the null root, the message
 * and the position are each checked. The depth limit is tested on both sides, at 128 and at 129
 * levels. The tests share no state, and the larger ones are tables in which a new case is one new
 * row.
 */
#include "PatternDescription.h"

#include "composition/mininotation/MiniNotation.h"

#include <gtest/gtest.h>

using zarpo::testing::describeParse;
namespace mn = zarpo::mininotation;

// Suffixes wrap what stands before them from left to right, so the last one written is the
// outermost: c3*2?0.5 becomes prob0.5(rep2(e60)). After rev the operand matters: rev a*2 repeats
// inside the rev, while rev [a b]*2 repeats the finished rev.
TEST (Parser, TurnsTextsIntoTrees)
{
    struct Case { const char* text; const char* tree; };
    // Numbers beyond a suffix's limit are clamped: c3*100 gives 64 repeats and c3*0 gives one. A
    // zero after fast or every falls back to a default instead, 2 and 4 here. An incomplete c3@ or
    // c3(3) leaves the plain note, but a missing number after *, / or % is an error and belongs in
    // the next table.
    const Case cases[] = {
        { "", "~" },
        { "     ", "~" },
        { "~", "~" },
        { "c3", "e60" },
        { "c3 e3", "seq(e60 e64)" },
        { "[c3 e3]", "sub(e60 e64)" },
        { "<c3>", "alt(e60)" },
        { "[]", "~" },
        { "<>", "~" },
        { "60", "e60" },
        { "200", "e127" },
        { "1.5", "e1=1.5" },
        { "-1", "seq(~ e1)" },
        { ".5", "seq(~ e5)" },
        { "c3\ne3", "seq(e60 ~ e64)" },
        { "c3\te3", "seq(e60 ~ e64)" },
        { "c3~0.5", "e60g0.5" },
        { "c3~0", "e60g0.01" },
        { "c3 ~0.5", "seq(e60 ~ e0=0.5)" },
        { "c3~", "e60" },
        { "~~", "~" },
        { "c3:0.5", "e60v0.5" },
        { "c3:7", "e60v1" },
        { "[c3 e3]:0.5", "sub(e60 e64)" },
        { "c3*0", "rep1(e60)" },
        { "c3*100", "rep64(e60)" },
        { "c3/3", "slow3(e60)" },
        { "c3/1000", "slow64(e60)" },
        { "c3*2?0.5", "prob0.5(rep2(e60))" },
        { "c3(3,8)", "euc3,8,0(e60)" },
        { "c3(3,8,2)", "euc3,8,2(e60)" },
        { "c3(3)", "e60" },
        { "c3(0,8)", "e60" },
        { "c3(3,8", "euc3,8,0(e60)" },
        { "c3(1,5000)", "euc1,4096,0(e60)" },
        { "c3?", "prob0.5(e60)" },
        { "c3?2", "prob1(e60)" },
        { "c3@0", "el0.1(e60)" },
        { "c3@99", "el64(e60)" },
        { "c3@", "e60" },
        { "[c3,e3,g3]", "stack(e60 e64 e67)" },
        { "[c3 e3, g3]", "stack(e60 e64 e67)" },
        { "{a b c}", "sub(e69 e71 e60)" },
        { "{a b}%200", "poly128(e69 e71)" },
        { "{a b}%0", "poly1(e69 e71)" },
        { "{}%4", "poly4()" },
        { "<a, b>", "alt(e69 e71)" },
        { "c3|e3|g3", "pick(e60 e64 e67)" },
        { "c3 ] e3", "e60" },
        { "[c3 ) e3]", "sub(e60 e64)" },
        { "cat", "seq(e60 e69 ~)" },
        { "Fast", "seq(e65 e69 ~ ~)" },
        // A tilde after an opening or separating character is a rest, not a legato mark.
        { "[~ c4?0.5]", "sub(~ prob0.5(e72))" },
        { "<~ c4>", "alt(~ e72)" },
        { "{~ c4}%2", "poly2(~ e72)" },
        { "[c4,~]", "stack(e72 ~)" },
        { "c4|~", "pick(e72 ~)" },
        { "fast c3", "fast2(e60)" },
        { "fast 0 c3", "fast2(e60)" },
        { "fast 1.5 c3", "fast1.5(e60)" },
        { "fast 1000 c3", "fast64(e60)" },
        { "fast 2", "fast2(~)" },
        { "slow 3 [a b]", "slowf3(sub(e69 e71))" },
        { "slow 500 a", "slowf64(e69)" },
        { "off 0.25 c4", "off0.25(e72)" },
        { "off c4", "off0(e72)" },
        { "degrade [c4 e4]", "degrade(sub(e72 e76))" },
        { "sine", "sine" },
        { "perlin saw tri square rand", "seq(perlin saw tri square rand)" },
        { "rev [a b]*2", "rep2(rev(sub(e69 e71)))" },
        { "rev a*2", "rev(rep2(e69))" },
        { "every 0 (rev) [c4 e4]", "every4[rev](sub(e72 e76))" },
        { "every (rev) [c4 e4]", "every4[rev](sub(e72 e76))" },
        { "every 3 rev [c4 e4]", "every3[](rev(sub(e72 e76)))" },
        { "every 2 (fast 2) [c4 e4]", "every2[fast 2](sub(e72 e76))" },
        { "every 2 (rev 3) [c4 e4]", "every2[rev](e3)" },
        { "every 2 (fast 1000) c4", "every2[fast 1000](e72)" },
        { "sometimesBy 0.3 (fast 2) [c4 e4]", "sometimes0.3[fast 2](sub(e72 e76))" },
        { "sometimesBy 7 c4", "sometimes7[](e72)" },
        { "whenmod 8 4 (fast 2) [c4 e4 g4 c5]", "whenmod8,4[fast 2](sub(e72 e76 e79 e84))" },
        { "struct [1 0 1] [c4 e4 g4]", "struct(sub(e1 e0 e1) sub(e72 e76 e79))" },
        { "every 4 (rev) \"c4 e4 g4 b4\"", "every4[rev](seq(e72 e76 e79 e83))" },
        { "\"c4 e4\":0.5", "seq(e72 e76)" },
        { "\"c4\":0.5", "e72v0.5" },
        // An error inside quotes is not reported; the quoted part becomes a rest.
        { "struct \"[1 0\" \"c4 e4\"", "struct(~ seq(e72 e76))" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // A refused text comes back as a string beginning with "error:", so a failure here also
        // prints the parser's message and position.
        EXPECT_EQ (describeParse (c.text), c.tree);
    }
}

// Positions are zero-based and counted after leading spaces are dropped, so "  [c3" reports 0, not
// 2. An unclosed bracket is reported where it opens, a missing number where it was expected, and
// an operand missing at the end at the text's length, 3 for "a |".
TEST (Parser, ReportsTheFirstErrorWithItsPositionInTheTrimmedText)
{
    struct Case { const char* text; const char* message; int position; };
    const Case cases[] = {
        { "[c3 e3", "Missing closing bracket", 0 },
        { "  [c3", "Missing closing bracket", 0 },
        { "a <b", "Missing closing >", 2 },
        { "a {b", "Missing closing }", 2 },
        { "{a b}%", "Expected number after %", 6 },
        { "{a b}%x", "Expected number after %", 6 },
        { "c3*1.5", "Expected number after *", 3 },
        { "c3*", "Expected number after *", 3 },
        { "c3/", "Expected number after /", 3 },
        { "c3/e3", "Expected number after /", 3 },
        { "a |", "Unexpected token: ", 3 },
        { "a | ]", "Unexpected token: ]", 4 },
        { "[a | *2]", "Unexpected token: *", 5 },
        // Only the first error counts.
        { "c3*x [e3", "Expected number after *", 3 },
        { "[a <b", "Missing closing >", 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto result = mn::parse (c.text);
        EXPECT_EQ (result.root, nullptr);
        EXPECT_EQ (result.error, juce::String (c.message));
        EXPECT_EQ (result.errorPosition, c.position);
    }
}

TEST (Parser, SuccessHasNoErrorAndPositionMinusOne)
{
    const auto result = mn::parse ("c3 [e3 g3]");
    ASSERT_NE (result.root, nullptr);
    EXPECT_TRUE (result.error.isEmpty());
    // Position 0 is a real error position, as for a bracket left open at the start, so success
    // needs a value outside the text.
    EXPECT_EQ (result.errorPosition, -1);
}

// Brackets, keyword calls and suffixes draw on the same depth count, and the error points at the
// token that would open level 129.
TEST (Parser, RefusesNestingDeeperThanTheLimitAtTheOpeningToken)
{
    struct Case { const char* name; juce::String text; int position; };

    const auto repeated = [] (const char* fragment, int times)
    {
        juce::String s;
        for (int i = 0; i < times; ++i)
            s << fragment;
        return s;
    };

    // With zero-based positions the 129th bracket is at 128, and the 129th "rev " at 128 * 4 =
    // 512. In the mixed row 64 pairs use up 128 levels, so the 65th bracket fails at 64 * 5 = 320.
    // In the suffix chain c takes index 0, which puts the 129th ? at 129. In the last row 127
    // brackets and the first *2 reach 128, and the second * is at 130.
    const Case cases[] = {
        { "129 brackets", repeated ("[", 129) + "c" + repeated ("]", 129), 128 },
        { "129 angles", repeated ("<", 129) + "c" + repeated (">", 129), 128 },
        { "129 braces", repeated ("{", 129) + "c" + repeated ("}", 129), 128 },
        { "129 keyword calls", repeated ("rev ", 129) + "c", 128 * 4 },
        { "brackets and keywords mixed", repeated ("[rev ", 65) + "c" + repeated ("]", 65), 64 * 5 },
        { "a chain of 200 suffixes", "c" + repeated ("?", 200), 129 },
        { "suffixes inside deep brackets", repeated ("[", 127) + "c*2*2" + repeated ("]", 127), 127 + 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = mn::parse (c.text);
        EXPECT_EQ (result.root, nullptr);
        EXPECT_EQ (result.error, juce::String ("Nesting too deep"));
        EXPECT_EQ (result.errorPosition, c.position);
    }

    // Exactly 128 levels still parse, so these three lines and the table together pin the limit
    // from both sides.
    EXPECT_NE (mn::parse (repeated ("[", 128) + "c" + repeated ("]", 128)).root, nullptr);
    EXPECT_NE (mn::parse (repeated ("rev ", 128) + "c").root, nullptr);
    EXPECT_NE (mn::parse ("c" + repeated ("?", 128)).root, nullptr);
}

TEST (Parser, KeywordsAreTheFifteenInTheirOrder)
{
    const juce::StringArray expected { "fast", "slow", "rev", "off", "degrade", "every", "sine", "saw",
                                       "square", "tri", "rand", "perlin", "sometimesBy", "whenmod", "struct" };
    EXPECT_EQ (mn::getKeywords(), expected);
    // Equal addresses show that both calls return a reference to one list rather than building a
    // new one.
    EXPECT_EQ (&mn::getKeywords(), &mn::getKeywords());
}
