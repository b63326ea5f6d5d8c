/*
 * Checks the built-in rhythm patterns and the generators that compute new ones. A pattern is three
 * parallel lists, onsets in beats, probabilities and accents, plus a length. Named patterns are
 * compared with literal tables, generated ones with onsets worked out by hand, and L-systems also
 * with a plain rewrite of the whole string. The Into forms write into a pattern the caller keeps,
 * so one test counts allocations on repeated calls and then makes sure nothing of the earlier
 * contents is left in the result.
 */
#include "composition/RhythmLibrary.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>

using zarpo::RhythmLibrary;
using zarpo::RhythmPattern;

namespace
{
std::vector<double> steps (std::initializer_list<int> values) { return { values.begin(), values.end() }; }

// Entry i of the three lists describes the same hit, so the lists must have equal lengths before a
// test indexes one by the size of another.
void expectConsistent (const RhythmPattern& p)
{
    EXPECT_EQ (p.probabilities.size(), p.onsets.size());
    EXPECT_EQ (p.accents.size(), p.onsets.size());
}
} // namespace

TEST (RhythmLibrary, NamedPatternsAreListedByNameAndLookedUpExactly)
{
    EXPECT_EQ (RhythmLibrary::getPatternNames(),
               (juce::StringArray { "Bossa Nova", "Clave 2-3", "Clave 3-2", "Funk", "Sixteenths", "Straight Eighths",
                                    "Straight Quarters", "Swung Eighths" }));
    const auto& quarters = RhythmLibrary::getStraightQuarters();
    for (const char* name : { "straight quarters", "", "Funk " })
    {
        SCOPED_TRACE (name);
        // A name with different case, no characters or a trailing space finds nothing and falls
        // back to straight quarters. Comparing addresses shows that a reference to the one stored
        // pattern comes back, not a copy.
        EXPECT_EQ (&RhythmLibrary::getByName (name), &quarters);
    }
    EXPECT_EQ (RhythmLibrary::getByName ("Clave 3-2").lengthBeats, 8.0);
    EXPECT_EQ (&RhythmLibrary::getByName ("Funk"), &RhythmLibrary::getFunkPattern());
}

TEST (RhythmLibrary, NamedPatternsHoldTheirHits)
{
    struct Case { const RhythmPattern& pattern; std::vector<double> onsets; std::vector<float> accents; double length; };
    // Onsets are compared exactly, and the swung notes are stored as 0.67, not as 2 / 3.
    const Case cases[] = {
        { RhythmLibrary::getStraightQuarters(), { 0, 1, 2, 3 }, { 1.0f, 0.8f, 0.9f, 0.8f }, 4 },
        { RhythmLibrary::getSwungEighths(), { 0, 0.67, 1, 1.67, 2, 2.67, 3, 3.67 }, { 1.0f, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f }, 4 },
        { RhythmLibrary::getBossaNova(), { 0, 1.5, 3, 3.5 }, { 1.0f, 0.8f, 0.9f, 0.7f }, 4 },
        { RhythmLibrary::getClave32(), { 0, 1.5, 2.5, 4, 5 }, { 1.0f, 0.9f, 0.9f, 0.9f, 0.8f }, 8 },
        { RhythmLibrary::getClave23(), { 0, 1, 4, 5.5, 6.5 }, { 1.0f, 0.8f, 0.9f, 0.9f, 0.8f }, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pattern.name);
        expectConsistent (c.pattern);
        EXPECT_EQ (c.pattern.onsets, c.onsets);
        EXPECT_EQ (c.pattern.accents, c.accents);
        EXPECT_EQ (c.pattern.lengthBeats, c.length);
    }

    const auto& sixteenths = RhythmLibrary::getSixteenths();
    // Stops the test if the size is wrong, since the lines below index the lists directly. Hit i
    // lies at i * 0.25: index 4 is on a beat, 6 halfway between two beats and 7 on one of the
    // weaker sixteenths.
    ASSERT_EQ (sixteenths.size(), 16);
    EXPECT_EQ (sixteenths.onsets[5], 1.25);
    EXPECT_EQ (sixteenths.probabilities[4], 1.0f);
    EXPECT_EQ (sixteenths.probabilities[6], 0.6f);
    EXPECT_EQ (sixteenths.probabilities[7], 0.4f);
    EXPECT_EQ (sixteenths.accents[6], 0.7f);
    EXPECT_EQ (sixteenths.accents[7], 0.5f);
    EXPECT_EQ (RhythmLibrary::getFunkPattern().size(), 10);
    EXPECT_EQ (RhythmLibrary::getStraightEighths().probabilities[1], 0.7f);
}

TEST (RhythmLibrary, EuclideanMarksTheLastStepOfEachGroupThenRotatesLeft)
{
    struct Case { int hits, steps, rotation; std::vector<double> onsets; double length; };
    // For 3 hits in 8 steps, add 3 at each step and mark the step where the total reaches 8, then
    // subtract 8. The totals 3, 6, 9 mark step 2, then 4, 7, 10 mark step 5, then 5, 8 mark step
    // 7. Rotating left by 2 turns 2, 5, 7 into 0, 3, 5. A rotation of -1 moves them right, and
    // step 7 wraps to 0. A rotation of 10 equals 2, as it is taken modulo the step count.
    const Case cases[] = {
        { 3, 8, 0, steps ({ 2, 5, 7 }), 8 },
        { 3, 8, 2, steps ({ 0, 3, 5 }), 8 },
        { 3, 8, -1, steps ({ 0, 3, 6 }), 8 },
        { 3, 8, 10, steps ({ 0, 3, 5 }), 8 },
        { 4, 16, 0, steps ({ 3, 7, 11, 15 }), 16 },
        { 1, 4, 0, steps ({ 3 }), 4 },
        { 8, 8, 0, steps ({ 0, 1, 2, 3, 4, 5, 6, 7 }), 8 },
        { 0, 8, 0, {}, 8 },
        { 9, 8, 0, {}, 8 },
        { 3, 0, 0, {}, 0 },
        { -2, -4, 0, {}, -4 },
        { 1, 3, INT_MIN, steps ({ 1 }), 3 },   // INT_MIN mod 3 = 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "E(" << c.hits << "," << c.steps << ") rotated " << c.rotation);
        const auto p = RhythmLibrary::generateEuclidean (c.hits, c.steps, c.rotation);
        expectConsistent (p);
        EXPECT_EQ (p.onsets, c.onsets);
        // The length is the step count as given, even when the arguments produce no hits: -4 steps
        // yield an empty pattern of length -4.
        EXPECT_EQ (p.lengthBeats, c.length);
        EXPECT_EQ (p.name, juce::String::formatted ("Euclidean %d/%d", c.hits, c.steps));
        for (int i = 0; i < p.size(); ++i)
        {
            EXPECT_EQ (p.probabilities[size_t (i)], 1.0f);
            // Only a hit at beat 0 gets the full accent. E(3,8) without rotation starts at step 2,
            // so all its accents are 0.8.
            EXPECT_EQ (p.accents[size_t (i)], p.onsets[size_t (i)] == 0.0 ? 1.0f : 0.8f);
        }
    }
}

TEST (RhythmLibrary, NestedEuclideanSubdividesEachOuterHit)
{
    // The outer hits are at 2, 5 and 7. The inner E(2,4) marks steps 1 and 3 of 4, which are 0.25
    // and 0.75 of an outer step, so the first outer hit becomes 2.25 and 2.75. No onset falls on
    // 0, hence no full accent.
    const auto p = RhythmLibrary::generateNestedEuclidean (3, 8, 2, 4);
    expectConsistent (p);
    EXPECT_EQ (p.name, "Nested E(3/8,2/4)");
    EXPECT_EQ (p.lengthBeats, 8.0);
    EXPECT_EQ (p.onsets, (std::vector<double> { 2.25, 2.75, 5.25, 5.75, 7.25, 7.75 }));
    EXPECT_EQ (p.accents, std::vector<float> (6, 0.8f));
    EXPECT_EQ (p.probabilities, std::vector<float> (6, 1.0f));

    // An inner onset at 0 lets the outer hit itself sound.
    EXPECT_EQ (RhythmLibrary::generateNestedEuclidean (2, 4, 3, 3).onsets,
               (std::vector<double> { 1.0, 1.0 + 1.0 / 3.0, 1.0 + 2.0 / 3.0, 3.0, 3.0 + 1.0 / 3.0, 3.0 + 2.0 / 3.0 }));

    // Either level alone can make the result empty: no outer hits, more inner hits than inner
    // steps, or no inner steps. The length still comes from the outer steps.
    for (const auto& [oh, os, ih, is] : { std::tuple { 0, 8, 2, 4 }, std::tuple { 3, 8, 5, 4 }, std::tuple { 3, 8, 1, 0 } })
    {
        SCOPED_TRACE (testing::Message() << oh << "/" << os << "," << ih << "/" << is);
        const auto invalid = RhythmLibrary::generateNestedEuclidean (oh, os, ih, is);
        EXPECT_EQ (invalid.size(), 0);
        EXPECT_EQ (invalid.lengthBeats, double (os));
    }
}

TEST (RhythmLibrary, DensityCurveKeepsStepsAboveOneHalf)
{
    const auto half = RhythmLibrary::generateFromDensityCurve (16, 0.5f);
    expectConsistent (half);
    EXPECT_EQ (half.name, "Density Curve");
    // Nine of 16 steps pass. The last one kept, step 8, has a value of about 0.5335, just above
    // the limit.
    EXPECT_EQ (half.onsets, steps ({ 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ (half.probabilities.front(), 1.0f);
    EXPECT_NEAR (half.probabilities.back(), 0.5335f, 0.001f);
    // The curve's value serves as both the probability and the accent of a hit.
    EXPECT_EQ (half.accents, half.probabilities);

    const auto steep = RhythmLibrary::generateFromDensityCurve (8, 0.8f);
    EXPECT_EQ (steep.onsets, steps ({ 0, 1 }));
    EXPECT_NEAR (steep.probabilities[1], 0.646f, 0.001f);

    // A larger second argument makes the curve fall faster and so keeps fewer steps: 12 of 16 at
    // 0, 9 at 0.5 and only the first at 1.
    EXPECT_EQ (RhythmLibrary::generateFromDensityCurve (16, 1.0f).onsets, steps ({ 0 }));
    EXPECT_EQ (RhythmLibrary::generateFromDensityCurve (16, 0.0f).onsets, steps ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));

    const auto none = RhythmLibrary::generateFromDensityCurve (0, 0.3f);
    EXPECT_EQ (none.size(), 0);
    EXPECT_EQ (none.lengthBeats, 0.0);
}

TEST (RhythmLibrary, LSystemHitsFollowTheRepeatedRewrittenString)
{
    struct Case { const char* preset; int iterations, length; std::vector<double> onsets; };
    // Fibonacci grows A, AB, ABA, ABAAB. The A's of the last string are at 0, 2 and 3, and the
    // five characters repeat to fill 16 steps, giving 5, 7, 8, 10 and so on. A negative iteration
    // count leaves the start symbol alone, so every step is a hit. Forty rounds of Thue-Morse
    // would make 2^40 characters, so the generator must not build the whole string.
    const Case cases[] = {
        { "Fibonacci", 3, 16, steps ({ 0, 2, 3, 5, 7, 8, 10, 12, 13, 15 }) },
        { "Thue-Morse", 3, 16, steps ({ 0, 3, 5, 6, 8, 11, 13, 14 }) },
        { "Binary", 2, 16, steps ({ 0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15 }) },
        { "Cantor", 2, 16, steps ({ 0, 2, 6, 8, 9, 11, 15 }) },
        { "Koch", 1, 16, steps ({ 0, 3, 4, 7, 8, 11, 12, 15 }) },
        { "Koch", 0, 5, steps ({ 0, 1, 2, 3, 4 }) },
        { "Cantor", -3, 3, steps ({ 0, 1, 2 }) },
        { "fibonacci", 1, 4, steps ({ 0, 1, 2, 3 }) },   // not a preset: "Binary" rules, string XA
        { "Fibonacci", 3, 0, {} },
        { "Fibonacci", 3, -5, {} },
        { "Thue-Morse", 40, 8, steps ({ 0, 3, 5, 6 }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.preset << " x" << c.iterations << " over " << c.length);
        const auto p = RhythmLibrary::generateLSystem (c.preset, c.iterations, c.length);
        expectConsistent (p);
        EXPECT_EQ (p.onsets, c.onsets);
        EXPECT_EQ (p.name, juce::String ("L-System ") + c.preset);
        EXPECT_EQ (p.lengthBeats, double (c.length));
        // The full accent goes to the first hit, and only when it lies at step 0.
        for (int i = 0; i < p.size(); ++i)
            EXPECT_EQ (p.accents[size_t (i)], i == 0 && p.onsets[0] == 0.0 ? 1.0f : 0.8f);
    }
    EXPECT_EQ (RhythmLibrary::getLSystemPresetNames(), (juce::StringArray { "Binary", "Fibonacci", "Cantor", "Koch", "Thue-Morse" }));
}

TEST (RhythmLibrary, LSystemsMatchAPlainRewriteOfTheWholeString)
{
    struct Rules { const char* preset; std::string axiom; std::map<char, std::string> rules; };
    // These rules are written out a second time on purpose, so that the comparison does not rest
    // on the library's own tables.
    const Rules presets[] = {
        { "Fibonacci", "A", { { 'A', "AB" }, { 'B', "A" } } },
        { "Cantor", "A", { { 'A', "ABA" }, { 'B', "BBB" } } },
        { "Koch", "A", { { 'A', "ABBA" }, { 'B', "BB" } } },
        { "Thue-Morse", "A", { { 'A', "AB" }, { 'B', "BA" } } },
        { "Binary", "X", { { 'X', "XA" }, { 'A', "BX" }, { 'B', "AB" } } },
    };
    // Both A and X sound, and B is a rest. The index wraps at the end of the string, so a short
    // string repeats until the length is filled.
    const auto hitsOf = [] (const std::string& s, int length)
    {
        std::vector<double> hits;
        for (int j = 0; j < length; ++j)
            if (const char c = s[size_t (j) % s.size()]; c == 'A' || c == 'X')
                hits.push_back (double (j));
        return hits;
    };
    for (const auto& preset : presets)
    {
        std::string s = preset.axiom;
        for (int iterations = 0; iterations <= 7; ++iterations)
        {
            // The lengths cover both situations. After 7 rounds Fibonacci has 34 characters and
            // repeats many times within 1000 steps, while Cantor has 3^7 = 2187 and is cut off.
            for (const int length : { 1, 7, 16, 300, 1000 })
            {
                SCOPED_TRACE (testing::Message() << preset.preset << " x" << iterations << " over " << length);
                EXPECT_EQ (RhythmLibrary::generateLSystem (preset.preset, iterations, length).onsets, hitsOf (s, length));
            }
            std::string next;
            for (const char c : s)
                next += preset.rules.count (c) != 0 ? preset.rules.at (c) : std::string (1, c);
            // The string is rewritten only after the comparison, so the first round checks the
            // bare start symbol at 0 iterations.
            s = next;
        }
    }

    // Iterations past what the length needs cost nothing and change nothing.
    EXPECT_EQ (RhythmLibrary::generateLSystem ("Fibonacci", 1000000000, 16).onsets,
               RhythmLibrary::generateLSystem ("Fibonacci", 7, 16).onsets);
}

TEST (RhythmLibrary, IntoFormsMatchAndStopAllocatingOnceGrown)
{
    // Built before the counting starts, so that making a juce::String from a literal is not
    // charged to the generators.
    const juce::String fibonacci ("Fibonacci"), funk ("Funk");
    RhythmPattern reused;
    const std::function<void()> generators[] = {
        [&] { RhythmLibrary::generateLSystemInto (reused, fibonacci, 4, 16); },
        [&] { RhythmLibrary::generateNestedEuclideanInto (reused, 3, 8, 2, 4); },
        [&] { RhythmLibrary::generateFromDensityCurveInto (reused, 16, 0.5f); },
        [&] { RhythmLibrary::generateEuclideanInto (reused, 5, 16, 1); },
        [&] { (void) RhythmLibrary::getByName (funk); },
    };
    // The first round lets the shared pattern's lists grow to the largest size needed.
    for (const auto& generate : generators)
        generate();

    // Called again with the same arguments (as the clock thread does step after step), a
    // generator reuses the pattern's name and lists.
    for (size_t i = 0; i < std::size (generators); ++i)
    {
        SCOPED_TRACE (i);
        // An uncounted call first: the previous generator left its own name in the shared pattern,
        // and this call replaces it. The counted call then repeats the same name and sizes.
        generators[i]();
        zarpo::testing::ScopedAllocationCount allocations;
        generators[i]();
        EXPECT_EQ (allocations.get().total(), 0);
    }

    // The shared pattern last held another generator's result; each field must now equal that of a
    // freshly made pattern.
    RhythmLibrary::generateFromDensityCurveInto (reused, 16, 0.5f);
    const auto fresh = RhythmLibrary::generateFromDensityCurve (16, 0.5f);
    EXPECT_EQ (reused.name, fresh.name);
    EXPECT_EQ (reused.onsets, fresh.onsets);
    EXPECT_EQ (reused.probabilities, fresh.probabilities);
    EXPECT_EQ (reused.accents, fresh.accents);
    EXPECT_EQ (reused.lengthBeats, fresh.lengthBeats);
}

TEST (RhythmLibrary, EveryNamedPatternMatchesTheReferenceTable)
{
    // The full table of named patterns, kept here as reference data.
    struct Row { const char* name; std::vector<double> onsets; std::vector<float> probabilities, accents; double length; };
    const Row rows[] = {
        { "Straight Quarters", { 0.0, 1.0, 2.0, 3.0 }, { 1.0f, 1.0f, 1.0f, 1.0f }, { 1.0f, 0.8f, 0.9f, 0.8f }, 4 },
        { "Straight Eighths", { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5 }, { 1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 0.7f, 1.0f, 0.7f }, { 1.0f, 0.6f, 0.8f, 0.6f, 0.9f, 0.6f, 0.8f, 0.6f }, 4 },
        { "Sixteenths", { 0.0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0, 3.25, 3.5, 3.75 }, { 1.0f, 0.4f, 0.6f, 0.4f, 1.0f, 0.4f, 0.6f, 0.4f, 1.0f, 0.4f, 0.6f, 0.4f, 1.0f, 0.4f, 0.6f, 0.4f }, { 1.0f, 0.5f, 0.7f, 0.5f, 1.0f, 0.5f, 0.7f, 0.5f, 1.0f, 0.5f, 0.7f, 0.5f, 1.0f, 0.5f, 0.7f, 0.5f }, 4 },
        { "Swung Eighths", { 0.0, 0.67, 1.0, 1.67, 2.0, 2.67, 3.0, 3.67 }, { 1.0f, 0.8f, 1.0f, 0.8f, 1.0f, 0.8f, 1.0f, 0.8f }, { 1.0f, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f, 0.9f, 0.7f }, 4 },
        { "Funk", { 0.0, 0.25, 0.75, 1.0, 1.5, 2.0, 2.25, 2.75, 3.0, 3.5 }, { 1.0f, 0.9f, 0.8f, 0.9f, 0.7f, 1.0f, 0.9f, 0.8f, 0.9f, 0.7f }, { 1.0f, 0.7f, 0.6f, 0.8f, 0.5f, 0.9f, 0.7f, 0.6f, 0.8f, 0.5f }, 4 },
        { "Bossa Nova", { 0.0, 1.5, 3.0, 3.5 }, { 1.0f, 0.9f, 1.0f, 0.9f }, { 1.0f, 0.8f, 0.9f, 0.7f }, 4 },
        { "Clave 3-2", { 0.0, 1.5, 2.5, 4.0, 5.0 }, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, { 1.0f, 0.9f, 0.9f, 0.9f, 0.8f }, 8 },
        { "Clave 2-3", { 0.0, 1.0, 4.0, 5.5, 6.5 }, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, { 1.0f, 0.8f, 0.9f, 0.9f, 0.8f }, 8 },
    };
    // A pattern added to the library without a row here fails at this line instead of going
    // unchecked.
    ASSERT_EQ (RhythmLibrary::getPatternNames().size(), (int) std::size (rows));
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto& pattern = RhythmLibrary::getByName (row.name);
        EXPECT_EQ (pattern.name, row.name);
        EXPECT_EQ (pattern.onsets, row.onsets);
        EXPECT_EQ (pattern.probabilities, row.probabilities);
        EXPECT_EQ (pattern.accents, row.accents);
        EXPECT_EQ (pattern.lengthBeats, row.length);
    }
}
