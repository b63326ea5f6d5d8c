/*
 * Checks the built-in list of live code snippets: its exact order, the text of chosen entries, and
 * that all of them parse and produce notes. The list is one shared object, also when several
 * threads ask for it first. The last test plays snippets through the mini notation parser and
 * evaluator for eight cycles and compares the cycles with each other, to see that those built on
 * chance, conditions or drift really vary.
 */
#include "composition/LiveCodeLibrary.h"
#include "composition/mininotation/MiniNotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <thread>
#include <utility>

using zarpo::LiveCodeLibrary;
namespace mn = zarpo::mininotation;

TEST (LiveCodeLibrary, HoldsTheNamedSnippetsInMenuOrder)
{
    // Categories and the names inside them are both in list order. Adding, moving or renaming a
    // snippet means changing this table and the total of 96 below, which is also used in the
    // thread test.
    const std::vector<std::pair<const char*, std::vector<const char*>>> expected = {
        { "Melodies", { "C Major Scale", "C Minor Arpeggio", "C Major Arpeggio", "Pentatonic Run", "Minor Thirds", "Octave Bounce", "Chromatic Climb" } },
        { "Rhythms", { "Four on the Floor", "Offbeat", "Tresillo", "Dotted Eighth", "Rest Pattern", "Triplet Feel" } },
        { "Subdivisions", { "Simple Subdivision", "Dense Run", "Mixed Density", "Nested Groove", "Burst", "Gallop" } },
        { "Slow", { "Half-Speed Melody", "Slow Chord Tones", "Slow Bass" } },
        { "Repetition", { "Repeated Root", "Tremolo", "Double Tap", "Motor Rhythm" } },
        { "Basslines", { "Walking Bass", "Funky Octave", "Root-Fifth", "Synth Bass", "Reggae Bass" } },
        { "Chords", { "Whole Notes", "Half Notes", "Power Stab" } },
        { "Experimental", { "Phase Pattern", "Pointillist", "Minimalist Pulse", "Sparse" } },
        { "Alternation", { "Two-Note Alt", "Chord Cycle", "Bass + Alt Melody", "Scale Explorer" } },
        { "Stacks", { "C Major Chord", "Chord Progression", "Arpeggiated + Stacked", "Power Chords" } },
        { "Euclidean", { "Euclidean 3,8", "Euclidean 5,8", "Euclidean 7,12", "Euclidean Melody", "Rotated Euclidean", "Polyrhythmic Euclidean" } },
        { "Probability", { "Sparse Random", "Ghost Notes", "Random Pick", "Probabilistic Hats" } },
        { "Dynamics", { "Accent Pattern", "Crescendo", "Staccato Arp", "Legato vs Staccato", "Soft Chords" } },
        { "Elongation", { "Half Note + Quarters", "Dotted Rhythm", "Pedal Tone" } },
        { "Transforms", { "Reverse Arp", "Double Time", "Half Time", "Canon", "Degraded", "Every 4th Rev", "Every 2nd Fast" } },
        { "Continuous", { "Sine Wave", "Fast Saw", "Stacked Waves", "Square Pulse", "Perlin Drift" } },
        { "Polymetric", { "3 over 4", "5 over 8", "Poly Bass", "Cross Rhythm" } },
        { "Conditionals", { "Sometimes Reverse", "Sometimes Fast", "Build Every 8", "Structural Mask", "Sparse Mask" } },
        { "Slices", { "Sequential Slices", "Shuffled Slices", "Chopped Loop", "Glitch Slices", "Slice Euclidean" } },
        { "Combined", { "Full Toolkit", "Evolving Arp", "Generative Bass", "Phasing Canon", "Polymetric Degrade", "Masked Chord Cycle" } },
    };

    const auto& snippets = LiveCodeLibrary::getSnippets();
    ASSERT_EQ (snippets.size(), 96u);
    // Equal addresses show that a second call returns the same list and not a new copy.
    EXPECT_EQ (&snippets, &LiveCodeLibrary::getSnippets());

    // Runs on across categories, so the entries of one category must stand together in the list.
    size_t index = 0;
    for (const auto& [category, names] : expected)
        for (const auto* name : names)
        {
            SCOPED_TRACE (name);
            // Stops before reading past the end if the table names more snippets than the list
            // holds.
            ASSERT_LT (index, snippets.size());
            EXPECT_EQ (snippets[index].category, juce::String (category));
            EXPECT_EQ (snippets[index].name, juce::String (name));
            ++index;
        }
    // Catches the opposite case, snippets in the list that the table does not name.
    EXPECT_EQ (index, snippets.size());
    EXPECT_EQ (snippets.front().name, juce::String ("C Major Scale"));
    EXPECT_EQ (snippets.back().name, juce::String ("Masked Chord Cycle"));
}

TEST (LiveCodeLibrary, FixedSnippetsReadExactly)
{
    struct Case { const char* category; const char* name; const char* code; const char* description; };
    // A null code means that only the category and description are compared for that snippet.
    const Case cases[] = {
        { "Melodies", "C Major Scale", "c4 d4 e4 f4 g4 a4 b4 c5", "Ascending C major scale" },
        { "Rhythms", "Tresillo", "[c4 ~ ~] [c4 ~ ~] [c4 ~]", "3+3+2 Latin rhythm" },
        { "Subdivisions", "Simple Subdivision", "c4 [e4 g4] c5 [g4 e4]", "Subdivided passing tones" },
        { "Slow", "Half-Speed Melody", "[c4 e4 g4 c5]/2", "4-note pattern stretched over 2 cycles" },
        { "Repetition", "Tremolo", "c4*8", "Fast repeated note (8 per beat)" },
        { "Basslines", "Funky Octave", "c2 c3 [c2 c2] c3", "Octave-jumping funk bass" },
        { "Chords", "Whole Notes", "c4", "Single sustained note (pair with chord generator transformer)" },
        { "Experimental", "Minimalist Pulse", "c4*4 [c4 e4]*2 c4*4 [c4 g4]*2", "Repeating pulse with subtle variation" },
        { "Alternation", "Two-Note Alt", "c4 <e4 g4> c5 <g4 e4>", "Alternates between two passing tones each cycle" },
        { "Stacks", "Chord Progression", "[c4,e4,g4] [f4,a4,c5] [g4,b4,d5] [c4,e4,g4]", "I-IV-V-I in C major" },
        { "Euclidean", "Rotated Euclidean", "c4(3,8,2)", "3 in 8 rotated by 2  -  shifted accent pattern" },
        { "Probability", "Random Pick", "c4|e4|g4 c4|e4|g4 c4|e4|g4 c4|e4|g4", "Random chord-tone pick on each beat" },
        { "Dynamics", "Staccato Arp", "c4~0.15 e4~0.15 g4~0.15 c5~0.15", "Short staccato arpeggio" },
        { "Elongation", "Dotted Rhythm", "c4@3 e4 g4@3 c5", "Long-short swing feel via weighted durations" },
        { "Transforms", "Every 4th Rev", "every 4 (rev) \"c4 e4 g4 b4\"", "Reverses direction every 4th cycle" },
        { "Continuous", "Fast Saw", "fast 4 saw", "Sawtooth at 4x speed" },
        { "Polymetric", "3 over 4", "{c4 e4 g4}%4", "3-note pattern cycling over 4 beats" },
        { "Conditionals", "Build Every 8", "whenmod 8 4 (fast 2) \"c4 e4 g4 c5\"", "Normal for 4 cycles, then fast for 4  -  builds tension" },
        { "Slices", "Chopped Loop", "0 0 [3 4] 0 ~ [7 6] 0 2", "Stuttered chops with rests and subdivisions" },
        { "Combined", "Generative Bass", "c3@2 <g3|e3|eb3> [c3 c3]?0.5 <f3 g3>", "Elongation + random pick + probability + alternation" },
        { "Slices", "Sequential Slices", nullptr, "Play slices 0-7 in order (use Slices mode)" },
        { "Continuous", "Sine Wave", nullptr, "Smooth sine modulation  -  best as Pattern mod source" },
    };

    const auto& snippets = LiveCodeLibrary::getSnippets();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Finds the first snippet of that name, so names have to stay unique across categories for
        // the checks below to look at the right one.
        const auto found = std::find_if (snippets.begin(), snippets.end(), [&] (const auto& s) { return s.name == c.name; });
        ASSERT_NE (found, snippets.end());
        EXPECT_EQ (found->category, juce::String (c.category));
        if (c.code != nullptr)
        {
            EXPECT_EQ (found->code, juce::String (c.code));
        }
        EXPECT_EQ (found->description, juce::String (c.description));
    }

    // This code has two spaces between its last rests, so tidying up the spacing of the snippet
    // would fail the test.
    const auto dotted = std::find_if (snippets.begin(), snippets.end(), [] (const auto& s) { return s.name == "Dotted Eighth"; });
    ASSERT_NE (dotted, snippets.end());
    EXPECT_TRUE (dotted->code.endsWith ("[c4 ~  ~]"));
}

TEST (LiveCodeLibrary, EverySnippetParsesAndPlays)
{
    for (const auto& snippet : LiveCodeLibrary::getSnippets())
    {
        SCOPED_TRACE (snippet.name);
        EXPECT_FALSE (snippet.description.isEmpty());
        const auto result = mn::parse (snippet.code);
        // A failed parse gives a null root, so the test must stop before using it. The message
        // shows the parser's error and where it occurred.
        ASSERT_NE (result.root, nullptr) << result.error << " at " << result.errorPosition;
        EXPECT_TRUE (result.error.isEmpty());

        size_t events = 0;
        // A cycle lasts 4.0 here, so cycle 3 covers 12.0 to 16.0. Events are added up over eight
        // cycles because a single one may be silent, for instance when chance drops its notes.
        for (int cycle = 0; cycle < 8; ++cycle)
            events += mn::evaluate (*result.root, 4.0, cycle * 4.0, cycle * 4.0 + 4.0, cycle).size();
        EXPECT_GT (events, 0u);
        EXPECT_GT (mn::countEventsPerCycle (*result.root), 0);
    }
}

TEST (LiveCodeLibrary, FirstCallsFromSeveralThreadsShareOneList)
{
    // Run in a freshly started child process, where the list does not exist yet, so the threads
    // really race to build it.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Only the exit code gets back from the child process: 0 when all four threads saw the same
    // list of 96 snippets, 1 otherwise. Leaving through _Exit ends the child at once, without
    // running static destructors.
    EXPECT_EXIT (
        {
            std::atomic<bool> go { false };
            const std::vector<LiveCodeLibrary::Snippet>* seen[4] = {};
            std::vector<std::thread> threads;
            for (auto& slot : seen)
                threads.emplace_back ([&go, &slot]
                {
                    // The threads wait for the flag, so that the early ones do not finish their
                    // first call before the last one has started.
                    while (! go.load())
                        std::this_thread::yield();
                    // Each thread writes to its own slot, so no lock is needed. The slots are read
                    // only after all the threads have been joined.
                    slot = &LiveCodeLibrary::getSnippets();
                });
            go.store (true);
            for (auto& t : threads)
                t.join();
            bool oneList = true;
            for (const auto* list : seen)
                oneList = oneList && list == seen[0] && list->size() == 96;
            std::_Exit (oneList ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (LiveCodeLibrary, ChanceAndConditionalSnippetsChangeAsTheirNamesSay)
{
    // What each cycle of a snippet plays at the node's default cycle length: (onset in the cycle,
    // note) in onset order.
    using Cycle = std::vector<std::pair<double, int>>;
    // Gives one list of notes for each of eight cycles, or no cycles at all when the code does not
    // parse. The caller's check for a size of 8 then fails cleanly.
    const auto cyclesOf = [] (const juce::String& code)
    {
        std::vector<Cycle> cycles;
        const auto root = mn::parse (code).root;
        if (root == nullptr)
            return cycles;
        for (int cycle = 0; cycle < 8; ++cycle)
        {
            Cycle played;
            // Onsets are counted from the start of their cycle, so an event at 12.5 in cycle 3
            // becomes 0.5; otherwise no two cycles could match. Rounding to thousandths keeps tiny
            // floating point differences from counting as a change.
            for (const auto& e : mn::evaluate (*root, 4.0, cycle * 4.0, cycle * 4.0 + 4.0, cycle))
                played.push_back ({ std::round ((e.time - cycle * 4.0) * 1000.0) / 1000.0, e.note });
            // Sorts by onset and then by note, so the order in which notes of a chord are returned
            // makes no difference.
            std::sort (played.begin(), played.end());
            cycles.push_back (played);
        }
        return cycles;
    };
    // Drops the onsets, because a reversed cycle is recognised by the order of its notes alone.
    const auto notesOf = [] (const Cycle& c)
    {
        std::vector<int> notes;
        for (const auto& [onset, note] : c)
            notes.push_back (note);
        return notes;
    };

    // What some pair of cycles must show: any difference, the same notes backwards, or twice as
    // many events.
    enum class Shows { Change, Reverse, DoubleSpeed };
    // Only cycles below withinCycles are compared, so the change has to appear that early.
    struct Case { const char* name; Shows shows; int withinCycles; };
    // For "Build Every 8" a limit of 4 would see only the normal cycles. With 8, cycle 0 has four
    // notes and cycle 4 has eight, which counts as double speed.
    const Case cases[] = {
        { "Sparse Random", Shows::Change, 4 },
        { "Ghost Notes", Shows::Change, 4 },
        { "Random Pick", Shows::Change, 4 },
        { "Probabilistic Hats", Shows::Change, 4 },
        { "Degraded", Shows::Change, 4 },
        { "Every 4th Rev", Shows::Reverse, 4 },
        { "Every 2nd Fast", Shows::DoubleSpeed, 4 },
        { "Sometimes Reverse", Shows::Reverse, 4 },
        { "Sometimes Fast", Shows::DoubleSpeed, 4 },
        { "Build Every 8", Shows::DoubleSpeed, 8 },     // normal for four cycles, then fast
        { "Evolving Arp", Shows::Change, 4 },
        { "Generative Bass", Shows::Change, 4 },
        { "Polymetric Degrade", Shows::Change, 4 },
        { "Phase Pattern", Shows::Change, 4 },          // the second voice drifts across cycles
        { "Phasing Canon", Shows::Change, 4 },
    };
    const auto& snippets = LiveCodeLibrary::getSnippets();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = std::find_if (snippets.begin(), snippets.end(), [&] (const auto& s) { return s.name == c.name; });
        ASSERT_NE (found, snippets.end());
        const auto cycles = cyclesOf (found->code);
        ASSERT_EQ (cycles.size(), 8u);

        bool shown = false;
        // Tries the pairs in both directions, since either of the two cycles may be the plain one,
        // and stops at the first pair that fits.
        for (int a = 0; a < c.withinCycles && ! shown; ++a)
        {
            for (int b = 0; b < c.withinCycles && ! shown; ++b)
            {
                const auto& x = cycles[(size_t) a];
                const auto& y = cycles[(size_t) b];
                // A silent cycle is no proof of a change, so pairs with one are passed over. Equal
                // cycles are skipped too, which also covers a cycle paired with itself; otherwise
                // one that reads the same both ways would pass as its own reverse.
                if (x.empty() || y.empty() || x == y)
                    continue;
                auto reversed = notesOf (x);
                std::reverse (reversed.begin(), reversed.end());
                switch (c.shows)
                {
                    // The check above has already shown that the two cycles differ, so nothing is
                    // left to compare.
                    case Shows::Change:      shown = true; break;
                    // For "c4 e4 g4 b4" this needs another cycle that plays b4, g4, e4, c4.
                    case Shows::Reverse:     shown = reversed == notesOf (y); break;
                    case Shows::DoubleSpeed: shown = y.size() == 2 * x.size(); break;
                }
            }
        }
        // Prints the snippet's code on failure, as the name alone does not show which pattern
        // failed to vary.
        EXPECT_TRUE (shown) << found->code;
    }
}
