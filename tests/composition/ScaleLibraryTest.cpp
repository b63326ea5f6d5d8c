/*
 * Pins down the scale table: its names and their order, the categories, the intervals, and what a
 * lookup returns when no name matches. Several tests compare addresses as well as values, because
 * a lookup hands out a reference to an entry of one shared table, not a fresh scale. Loops trace
 * the current name, so a failure tells which row broke. Checks that later lines depend on use
 * ASSERT and end the test; the others use EXPECT and let the remaining rows run.
 */
#include "composition/ScaleLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include <set>
#include <thread>

using zarpo::ScaleLibrary;

// Character code order puts a name before its longer forms, so "Phrygian" precedes "Phrygian
// Dominant", and "In-Sen" precedes "Iwato" because n comes before w. StringArray equality depends
// on order, so a moved name fails just like a missing one.
TEST (ScaleLibrary, ListsTheThirtyFiveNamesInCharacterCodeOrder)
{
    const juce::StringArray expected {
        "Aeolian", "Altered", "Bebop Dominant", "Blues", "Chromatic", "Diminished", "Dorian", "Double Harmonic",
        "Enigmatic", "Harmonic Minor", "Hirajoshi", "Hungarian Minor", "In-Sen", "Iwato", "Kafi", "Locrian",
        "Lydian", "Major", "Maqam Bayati", "Maqam Hijaz", "Maqam Nahawand", "Maqam Rast", "Melodic Minor", "Minor",
        "Mixolydian", "Neapolitan Major", "Neapolitan Minor", "Pentatonic Major", "Pentatonic Minor", "Phrygian",
        "Phrygian Dominant", "Raga Bhairav", "Todi", "Whole Tone", "Yaman Kalyan"
    };
    EXPECT_EQ (ScaleLibrary::getScaleNames(), expected);
    EXPECT_EQ (ScaleLibrary::getScales().size(), 35u);
}

TEST (ScaleLibrary, EveryScaleStartsAtTheRootAndAscendsWithinAnOctave)
{
    for (const auto& [name, scale] : ScaleLibrary::getScales())
    {
        SCOPED_TRACE (name);
        // The name is held twice, as the map key and inside the scale, and the two must agree.
        EXPECT_EQ (scale.name, name);
        // front() and back() below are undefined on an empty vector, so the test has to stop here.
        ASSERT_FALSE (scale.intervals.empty());
        EXPECT_EQ (scale.intervals.front(), 0);
        // The strict comparison rules out repeats as well as descents: { 0, 2, 2 } would fail at i
        // = 2.
        for (size_t i = 1; i < scale.intervals.size(); ++i)
            EXPECT_LT (scale.intervals[i - 1], scale.intervals[i]);
        // An interval of 12 would be the root again, one octave up, so 11 is the highest one
        // allowed.
        EXPECT_LE (scale.intervals.back(), 11);
    }
}

TEST (ScaleLibrary, GroupsTheNamesIntoSevenCategoriesInFixedOrder)
{
    const auto categories = ScaleLibrary::getScaleNamesByCategory();
    struct Expected { const char* name; int count; };
    // The counts add up to the 35 scales of the table: 8 + 8 + 3 + 6 + 2 + 4 + 4.
    const Expected expected[] = { { "Western Modes", 8 }, { "Common", 8 }, { "Japanese", 3 }, { "European Exotic", 6 },
                                  { "Jazz", 2 }, { "Indian", 4 }, { "Arabic", 4 } };
    // Stops before the loop can index past the end of a shorter list.
    ASSERT_EQ (categories.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (categories[i].first, expected[i].name);
        EXPECT_EQ (categories[i].second.size(), expected[i].count);
    }
    // Inside a category the names are in character code order too, so Aeolian comes first although
    // the reference table below starts its Western Modes with Major.
    EXPECT_EQ (categories[0].second, (juce::StringArray { "Aeolian", "Dorian", "Locrian", "Lydian", "Major", "Minor", "Mixolydian", "Phrygian" }));
}

TEST (ScaleLibrary, UnknownNamesFallBackToMajor)
{
    const auto& major = ScaleLibrary::getMajor();
    // Each name is a near miss: wrong case, empty, a trailing space, and a real name with one
    // letter too many. Matching is therefore exact, with no trimming and no prefix search.
    for (const char* name : { "major", "", "Major ", "Dorianx" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (&ScaleLibrary::getByName (name), &major);
    }
    // These two lookups must succeed; without them, a getByName that returned Major for everything
    // would pass the loop above.
    EXPECT_EQ (ScaleLibrary::getByName ("In-Sen").intervals, (std::vector<int> { 0, 1, 5, 7, 10 }));
    EXPECT_EQ (&ScaleLibrary::getByName ("Whole Tone"), &ScaleLibrary::getWholeTone());
}

TEST (ScaleLibrary, SharedIntervalSetsStaySeparateEntries)
{
    // Minor is listed twice, so Minor, Aeolian and Maqam Bayati all share one interval set.
    const std::pair<const char*, const char*> twins[] = {
        { "Minor", "Aeolian" }, { "Minor", "Maqam Bayati" }, { "Dorian", "Kafi" }, { "Lydian", "Yaman Kalyan" },
        { "Harmonic Minor", "Maqam Nahawand" }, { "Phrygian Dominant", "Maqam Hijaz" },
        { "Double Harmonic", "Raga Bhairav" }, { "Mixolydian", "Maqam Rast" },
    };
    for (const auto& [a, b] : twins)
    {
        SCOPED_TRACE (b);
        EXPECT_EQ (ScaleLibrary::getByName (a).intervals, ScaleLibrary::getByName (b).intervals);
        // Equal intervals must not lead to one merged entry, or looking up "Aeolian" could return
        // a scale that calls itself "Minor".
        EXPECT_NE (&ScaleLibrary::getByName (a), &ScaleLibrary::getByName (b));
        EXPECT_EQ (ScaleLibrary::getByName (b).name, b);
    }
}

TEST (ScaleLibrary, ConcurrentFirstUseSeesOneTable)
{
    // Run in a freshly started child process, where no test has built the table yet, so the
    // threads really race to build it.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The child reports its result through the exit code alone, which is why it folds its checks
    // into one bool instead of using EXPECT. Leaving through _Exit skips static destructors and
    // exit handlers.
    EXPECT_EXIT (
        {
            std::atomic<bool> go { false };
            std::vector<const zarpo::Scale*> seen (8, nullptr);
            std::vector<std::thread> threads;
            for (size_t i = 0; i < seen.size(); ++i)
                threads.emplace_back ([&go, &seen, i]
                {
                    // Threads started early wait here until all eight exist, so that their first
                    // lookups overlap as closely as possible.
                    while (! go.load())
                        std::this_thread::yield();
                    // Each thread writes only its own slot and the vector is not resized, so no
                    // lock is needed; the joins make the slots readable afterwards.
                    seen[i] = &ScaleLibrary::getByName ("Blues");
                });
            go.store (true);
            for (auto& t : threads)
                t.join();
            const bool oneTable = std::set<const zarpo::Scale*> (seen.begin(), seen.end()).size() == 1
                                  && seen[0]->name == "Blues" && ScaleLibrary::getScales().size() == 35;
            std::_Exit (oneTable ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (ScaleLibrary, EveryScaleMatchesTheReferenceTable)
{
    // The library's full table, kept here as reference data: name, category, intervals.
    struct Row { const char* name; const char* category; std::vector<int> intervals; };
    const Row rows[] = {
        { "Major", "Western Modes", { 0, 2, 4, 5, 7, 9, 11 } },
        { "Minor", "Western Modes", { 0, 2, 3, 5, 7, 8, 10 } },
        { "Dorian", "Western Modes", { 0, 2, 3, 5, 7, 9, 10 } },
        { "Phrygian", "Western Modes", { 0, 1, 3, 5, 7, 8, 10 } },
        { "Lydian", "Western Modes", { 0, 2, 4, 6, 7, 9, 11 } },
        { "Mixolydian", "Western Modes", { 0, 2, 4, 5, 7, 9, 10 } },
        { "Aeolian", "Western Modes", { 0, 2, 3, 5, 7, 8, 10 } },
        { "Locrian", "Western Modes", { 0, 1, 3, 5, 6, 8, 10 } },
        { "Pentatonic Major", "Common", { 0, 2, 4, 7, 9 } },
        { "Pentatonic Minor", "Common", { 0, 3, 5, 7, 10 } },
        { "Blues", "Common", { 0, 3, 5, 6, 7, 10 } },
        { "Chromatic", "Common", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "Whole Tone", "Common", { 0, 2, 4, 6, 8, 10 } },
        { "Diminished", "Common", { 0, 2, 3, 5, 6, 8, 9, 11 } },
        { "Harmonic Minor", "Common", { 0, 2, 3, 5, 7, 8, 11 } },
        { "Melodic Minor", "Common", { 0, 2, 3, 5, 7, 9, 11 } },
        { "Hirajoshi", "Japanese", { 0, 2, 3, 7, 8 } },
        { "In-Sen", "Japanese", { 0, 1, 5, 7, 10 } },
        { "Iwato", "Japanese", { 0, 1, 5, 6, 10 } },
        { "Hungarian Minor", "European Exotic", { 0, 2, 3, 6, 7, 8, 11 } },
        { "Phrygian Dominant", "European Exotic", { 0, 1, 4, 5, 7, 8, 10 } },
        { "Double Harmonic", "European Exotic", { 0, 1, 4, 5, 7, 8, 11 } },
        { "Enigmatic", "European Exotic", { 0, 1, 4, 6, 8, 10, 11 } },
        { "Neapolitan Minor", "European Exotic", { 0, 1, 3, 5, 7, 8, 11 } },
        { "Neapolitan Major", "European Exotic", { 0, 1, 3, 5, 7, 9, 11 } },
        { "Altered", "Jazz", { 0, 1, 3, 4, 6, 8, 10 } },
        { "Bebop Dominant", "Jazz", { 0, 2, 4, 5, 7, 9, 10, 11 } },
        { "Raga Bhairav", "Indian", { 0, 1, 4, 5, 7, 8, 11 } },
        { "Yaman Kalyan", "Indian", { 0, 2, 4, 6, 7, 9, 11 } },
        { "Todi", "Indian", { 0, 1, 3, 6, 7, 8, 11 } },
        { "Kafi", "Indian", { 0, 2, 3, 5, 7, 9, 10 } },
        { "Maqam Hijaz", "Arabic", { 0, 1, 4, 5, 7, 8, 10 } },
        { "Maqam Bayati", "Arabic", { 0, 2, 3, 5, 7, 8, 10 } },
        { "Maqam Rast", "Arabic", { 0, 2, 4, 5, 7, 9, 10 } },
        { "Maqam Nahawand", "Arabic", { 0, 2, 3, 5, 7, 8, 11 } },
    };
    // Equal sizes, together with every distinct row name being found below, mean that the library
    // has no entry beyond these rows.
    ASSERT_EQ (ScaleLibrary::getScales().size(), std::size (rows));
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Searches the map directly, because getByName would answer a missing name with Major and
        // hide the gap.
        const auto found = ScaleLibrary::getScales().find (row.name);
        ASSERT_NE (found, ScaleLibrary::getScales().end());
        EXPECT_EQ (found->second.name, row.name);
        EXPECT_EQ (found->second.category, row.category);
        EXPECT_EQ (found->second.intervals, row.intervals);
    }
}
