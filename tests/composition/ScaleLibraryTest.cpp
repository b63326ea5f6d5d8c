#include "composition/ScaleLibrary.h"

#include <gtest/gtest.h>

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
    // The table may already exist when other tests ran first; either way every thread must get
    // the same entries.
    std::vector<const zarpo::Scale*> seen (8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &ScaleLibrary::getByName ("Blues"); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (std::set<const zarpo::Scale*> (seen.begin(), seen.end()).size(), 1u);
}
