#include "composition/ScaleLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include <set>
#include <thread>

using zarpo::ScaleLibrary;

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
        EXPECT_EQ (scale.name, name);
        ASSERT_FALSE (scale.intervals.empty());
        EXPECT_EQ (scale.intervals.front(), 0);
        for (size_t i = 1; i < scale.intervals.size(); ++i)
            EXPECT_LT (scale.intervals[i - 1], scale.intervals[i]);
        EXPECT_LE (scale.intervals.back(), 11);
    }
}

TEST (ScaleLibrary, GroupsTheNamesIntoSevenCategoriesInFixedOrder)
{
    const auto categories = ScaleLibrary::getScaleNamesByCategory();
    struct Expected { const char* name; int count; };
    const Expected expected[] = { { "Western Modes", 8 }, { "Common", 8 }, { "Japanese", 3 }, { "European Exotic", 6 },
                                  { "Jazz", 2 }, { "Indian", 4 }, { "Arabic", 4 } };
    ASSERT_EQ (categories.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (categories[i].first, expected[i].name);
        EXPECT_EQ (categories[i].second.size(), expected[i].count);
    }
    EXPECT_EQ (categories[0].second, (juce::StringArray { "Aeolian", "Dorian", "Locrian", "Lydian", "Major", "Minor", "Mixolydian", "Phrygian" }));
}

TEST (ScaleLibrary, UnknownNamesFallBackToMajor)
{
    const auto& major = ScaleLibrary::getMajor();
    for (const char* name : { "major", "", "Major ", "Dorianx" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (&ScaleLibrary::getByName (name), &major);
    }
    EXPECT_EQ (ScaleLibrary::getByName ("In-Sen").intervals, (std::vector<int> { 0, 1, 5, 7, 10 }));
    EXPECT_EQ (&ScaleLibrary::getByName ("Whole Tone"), &ScaleLibrary::getWholeTone());
}

TEST (ScaleLibrary, SharedIntervalSetsStaySeparateEntries)
{
    const std::pair<const char*, const char*> twins[] = {
        { "Minor", "Aeolian" }, { "Minor", "Maqam Bayati" }, { "Dorian", "Kafi" }, { "Lydian", "Yaman Kalyan" },
        { "Harmonic Minor", "Maqam Nahawand" }, { "Phrygian Dominant", "Maqam Hijaz" },
        { "Double Harmonic", "Raga Bhairav" }, { "Mixolydian", "Maqam Rast" },
    };
    for (const auto& [a, b] : twins)
    {
        SCOPED_TRACE (b);
        EXPECT_EQ (ScaleLibrary::getByName (a).intervals, ScaleLibrary::getByName (b).intervals);
        EXPECT_NE (&ScaleLibrary::getByName (a), &ScaleLibrary::getByName (b));
        EXPECT_EQ (ScaleLibrary::getByName (b).name, b);
    }
}

TEST (ScaleLibrary, ConcurrentFirstUseSeesOneTable)
{
    // Run in a freshly started child process, where no test has built the table yet, so the
    // threads really race to build it.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            std::atomic<bool> go { false };
            std::vector<const zarpo::Scale*> seen (8, nullptr);
            std::vector<std::thread> threads;
            for (size_t i = 0; i < seen.size(); ++i)
                threads.emplace_back ([&go, &seen, i]
                {
                    while (! go.load())
                        std::this_thread::yield();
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
