/*
 * Checks that a song's sections stay laid end to end through edits, and that saving and loading
 * keep them. Each section stores its own start bar: edits recompute it from the lengths before it,
 * while loading takes it from the file, so the two can differ until the next edit. Lookups and
 * totals are tested at the edges, out of range and past the size of an int. Loading is tested with
 * both typed trees and XML text, where every value arrives as a string.
 */
#include "composition/SongArrangement.h"

#include <gtest/gtest.h>

#include <vector>

using zarpo::SongArrangement;
using zarpo::SongSection;

namespace
{
// Leaves the other fields at their defaults, including startBar, which the arrangement works out
// when the section is added.
SongSection sectionOf (juce::String name, int lengthBars)
{
    SongSection s;
    s.name = std::move (name);
    s.lengthBars = lengthBars;
    return s;
}

std::vector<juce::String> namesOf (const SongArrangement& song)
{
    std::vector<juce::String> names;
    for (const auto& s : song.getSections())
        names.push_back (s.name);
    return names;
}

// Reads the stored numbers without rebuilding them, so start bars that are out of step with the
// lengths show up in a test.
std::vector<int> startBarsOf (const SongArrangement& song)
{
    std::vector<int> bars;
    for (const auto& s : song.getSections())
        bars.push_back (s.startBar);
    return bars;
}

/** What a saved file gives back: the tree through its XML text. */
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}
} // namespace

TEST (SongArrangement, SectionsFollowEachOtherAndAreFoundByBar)
{
    SongArrangement song;
    // With no sections there is no bar to find, so even bar 0 gives -1.
    EXPECT_EQ (song.getSectionIndexAtBar (0), -1);
    EXPECT_EQ (song.getTotalBeats (4), 0.0);

    SongSection intro, verse;
    intro.lengthBars = 2;
    intro.startBar = 99;        // recomputed from the sections before it
    verse.lengthBars = 8;
    song.addSection (intro);
    song.addSection (verse);

    struct Case { int bar, expected; };
    // A section owns its start bar but not its end bar: the intro has bars 0 and 1, the verse 2 to
    // 9. Bar 10 is the first past the song.
    for (auto c : { Case { 0, 0 }, Case { 1, 0 }, Case { 2, 1 }, Case { 9, 1 }, Case { 10, -1 }, Case { -1, -1 } })
    {
        SCOPED_TRACE (c.bar);
        EXPECT_EQ (song.getSectionIndexAtBar (c.bar), c.expected);
    }
    EXPECT_EQ (song.getSection (1)->startBar, 2);
    EXPECT_EQ (song.getSection (2), nullptr);
    EXPECT_EQ (song.getSection (-1), nullptr);
    // 10 bars of 3 beats; the argument is the number of beats in a bar.
    EXPECT_EQ (song.getTotalBeats (3), 30.0);
    EXPECT_EQ (song.getTotalBars(), 10);

    // Starts at 2 because intro and verse are already in, and fills the song to its limit. After
    // that addSection refuses with false, and insertSection leaves the count at 64.
    for (int i = 2; i < SongArrangement::maxSections; ++i)
        EXPECT_TRUE (song.addSection ({}));
    EXPECT_FALSE (song.addSection ({}));
    song.insertSection (0, {});
    EXPECT_EQ (song.getNumSections(), 64);
}

TEST (SongArrangement, NewSectionsHaveTheirDefaults)
{
    // The loading tests expect these same values wherever an attribute is missing or unreadable,
    // so a changed default must be changed there too.
    const SongSection s;
    EXPECT_EQ (s.lengthBars, 8);
    EXPECT_EQ (s.sceneIndex, -1);
    EXPECT_EQ (s.crossfadeBeats, 0.0);
    EXPECT_EQ (s.randomSeed, 0u);
    EXPECT_EQ (s.energy, 0.5f);
    EXPECT_EQ (s.roleId, -1);
}

TEST (SongArrangement, EditsRenumberTheStartBars)
{
    SongArrangement song;
    song.addSection (sectionOf ("A", 8));
    song.addSection (sectionOf ("C", 16));
    // B pushes C from bar 8 to bar 12.
    song.insertSection (1, sectionOf ("B", 4));
    EXPECT_EQ (namesOf (song), (std::vector<juce::String> { "A", "B", "C" }));
    EXPECT_EQ (startBarsOf (song), (std::vector<int> { 0, 8, 12 }));

    // Insert positions are clamped: 100 appends and -5 goes to the front. The starts are then
    // running sums of the lengths 1, 8, 4 and 16, giving 0, 1, 9, 13, 29.
    song.insertSection (100, sectionOf ("D", 2));
    song.insertSection (-5, sectionOf ("Z", 1));
    EXPECT_EQ (namesOf (song), (std::vector<juce::String> { "Z", "A", "B", "C", "D" }));
    EXPECT_EQ (startBarsOf (song), (std::vector<int> { 0, 1, 9, 13, 29 }));

    // Only the first call removes something. It leaves four sections, so index 4 is already out of
    // range, and out-of-range removals are ignored rather than clamped.
    song.removeSection (0);
    song.removeSection (4);
    song.removeSection (-1);
    EXPECT_EQ (namesOf (song), (std::vector<juce::String> { "A", "B", "C", "D" }));
    EXPECT_EQ (startBarsOf (song), (std::vector<int> { 0, 8, 12, 28 }));

    // Writing a length through the pointer bypasses the arrangement, so the caller has to rebuild
    // the start bars: with A at 2 bars the rest move up by 6.
    song.getSection (0)->lengthBars = 2;
    song.rebuildStartBars();
    EXPECT_EQ (startBarsOf (song), (std::vector<int> { 0, 2, 6, 22 }));

    song.setSongMode (true);
    // Clearing drops the sections but keeps the song mode switch.
    song.clearSections();
    EXPECT_EQ (song.getNumSections(), 0);
    EXPECT_TRUE (song.isSongMode());
}

TEST (SongArrangement, MoveLandsTheSectionAtTheTargetIndex)
{
    struct Case { const char* label; int from, to; std::vector<juce::String> expected; };
    // The target is the index the section has once the move is done, not a gap in the old list:
    // moving A from 0 to 2 gives B, C, A. A bad index on either side makes the move do nothing,
    // unlike insertSection, which clamps.
    const std::vector<Case> cases {
        { "first to last", 0, 2, { "B", "C", "A" } },
        { "last to first", 2, 0, { "C", "A", "B" } },
        { "neighbours", 1, 2, { "A", "C", "B" } },
        { "same index", 1, 1, { "A", "B", "C" } },
        { "from out of range", 3, 0, { "A", "B", "C" } },
        { "to out of range", 0, 3, { "A", "B", "C" } },
        { "negative", -1, 0, { "A", "B", "C" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SongArrangement song;
        song.addSection (sectionOf ("A", 8));
        song.addSection (sectionOf ("B", 4));
        song.addSection (sectionOf ("C", 16));
        song.moveSection (c.from, c.to);
        EXPECT_EQ (namesOf (song), c.expected);
        EXPECT_EQ (song.getSection (0)->startBar, 0);
        // Holds for any order if the starts were renumbered; for "first to last" B leads, so C
        // must start at bar 4.
        EXPECT_EQ (song.getSection (1)->startBar, song.getSection (0)->lengthBars);
    }
}

TEST (SongArrangement, LengthsGiveBarsBeatsAndSeconds)
{
    SongArrangement song;
    song.addSection (sectionOf ("A", 8));
    song.addSection (sectionOf ("B", 4));
    EXPECT_EQ (song.getSectionIndexAtBar (8), 1);
    EXPECT_EQ (song.getSectionIndexAtBar (12), -1);

    song.addSection (sectionOf ("C", 4));
    // 16 bars of 4 beats are 64 beats, at half a second each.
    EXPECT_DOUBLE_EQ (song.getTotalDurationSeconds (120.0, 4), 32.0);
    // A tempo of zero or below gives 0 seconds instead of an infinite or negative length.
    EXPECT_EQ (song.getTotalDurationSeconds (0.0, 4), 0.0);
    EXPECT_EQ (song.getTotalDurationSeconds (-10.0, 4), 0.0);
    EXPECT_EQ (SongArrangement().getTotalDurationSeconds (120.0, 4), 0.0);
}

//==============================================================================
TEST (SongArrangement, SavedTreeHoldsEveryKeyAndComesBackUnchanged)
{
    SongArrangement song;
    song.setSongMode (true);
    SongSection chorus = sectionOf ("Chorus", 16);
    chorus.sceneIndex = 3;
    chorus.crossfadeBeats = 2.5;
    // This seed and ~0ull below have the top bit set, so they would be negative as signed 64-bit
    // numbers and lose digits as doubles. They show that the seed is carried without loss.
    chorus.randomSeed = 0x8000000000000000ull;     // 2^63
    chorus.energy = 0.85f;
    chorus.roleId = 4;
    song.addSection (sectionOf ("Intro", 4));
    song.addSection (chorus);
    SongSection last;
    last.randomSeed = ~0ull;
    song.addSection (last);

    const auto state = song.getState();
    EXPECT_TRUE (state.hasType ("SongArrangement"));
    EXPECT_TRUE ((bool) state["enabled"]);
    ASSERT_EQ (state.getNumChildren(), 3);
    const auto saved = state.getChild (1);
    EXPECT_TRUE (saved.hasType ("Section"));
    // Looks at the intro, whose fields are mostly defaults, to prove that default values are
    // written out too.
    for (auto key : { "name", "startBar", "lengthBars", "sceneIndex", "crossfadeBeats", "randomSeed", "energy", "roleId" })
    {
        SCOPED_TRACE (key);
        EXPECT_TRUE (state.getChild (0).hasProperty (key));
    }
    EXPECT_EQ (saved["name"].toString(), "Chorus");
    EXPECT_EQ ((int) saved["startBar"], 4);
    EXPECT_EQ ((int) saved["lengthBars"], 16);
    EXPECT_EQ ((int) saved["sceneIndex"], 3);
    EXPECT_EQ ((double) saved["crossfadeBeats"], 2.5);
    EXPECT_TRUE (saved["energy"].isDouble());
    EXPECT_EQ ((int) saved["roleId"], 4);

    // The first tree still holds typed values, the second only text. Both must load to the same
    // song, and saving that song again must give an equivalent tree.
    for (const auto& tree : { state, throughXml (state) })
    {
        SongArrangement loaded;
        loaded.setState (tree);
        EXPECT_TRUE (loaded.isSongMode());
        ASSERT_EQ (loaded.getNumSections(), 3);
        const auto& s = *loaded.getSection (1);
        EXPECT_EQ (s.name, "Chorus");
        EXPECT_EQ (s.startBar, 4);
        EXPECT_EQ (s.lengthBars, 16);
        EXPECT_EQ (s.sceneIndex, 3);
        EXPECT_EQ (s.crossfadeBeats, 2.5);
        EXPECT_EQ (s.randomSeed, 0x8000000000000000ull);
        EXPECT_EQ (s.energy, 0.85f);
        EXPECT_EQ (s.roleId, 4);
        EXPECT_EQ (loaded.getSection (2)->randomSeed, ~0ull);
        EXPECT_TRUE (loaded.getState().isEquivalentTo (state));
    }
}

TEST (SongArrangement, LoadingFillsDefaultsAndKeepsWhatWasStored)
{
    auto tree = juce::ValueTree::fromXml (
        "<SongArrangement>"
        "<Section name=\"Only a name\"/>"
        "<Other name=\"skipped\"/>"
        "<Section name=\"B\" startBar=\"20\" lengthBars=\"4\"/>"
        "<Section name=\"C\" startBar=\"3\" lengthBars=\"4\" randomSeed=\"18446744073709551615\"/>"
        "</SongArrangement>");
    ASSERT_TRUE (tree.isValid());

    SongArrangement song;
    // Switched on first, so that the missing "enabled" attribute can be seen to turn it off.
    song.setSongMode (true);
    song.setState (tree);
    EXPECT_FALSE (song.isSongMode());
    ASSERT_EQ (song.getNumSections(), 3);

    const auto& first = *song.getSection (0);
    EXPECT_EQ (first.name, "Only a name");
    EXPECT_EQ (first.startBar, 0);
    EXPECT_EQ (first.lengthBars, 8);
    EXPECT_EQ (first.sceneIndex, -1);
    EXPECT_EQ (first.crossfadeBeats, 0.0);
    EXPECT_EQ (first.randomSeed, 0u);
    EXPECT_EQ (first.energy, 0.5f);
    EXPECT_EQ (first.roleId, -1);
    EXPECT_EQ (song.getSection (2)->randomSeed, ~0ull);

    // Start bars stay as stored, and the lookup uses them, until an edit rebuilds them.
    EXPECT_EQ (startBarsOf (song), (std::vector<int> { 0, 20, 3 }));
    // Bar 21 lies in B, stored at 20 to 23. Bar 5 lies both in the first section, 0 to 7, and in
    // C, 3 to 6; the earlier section in the list wins.
    EXPECT_EQ (song.getSectionIndexAtBar (21), 1);
    EXPECT_EQ (song.getSectionIndexAtBar (5), 0);
    // Removing is an edit, so the stored 20 and 3 give way to 0 and 4.
    song.removeSection (0);
    EXPECT_EQ (startBarsOf (song), (std::vector<int> { 0, 4 }));

    // Another tree type changes nothing.
    song.setSongMode (true);
    song.setState (juce::ValueTree ("Scenes"));
    EXPECT_TRUE (song.isSongMode());
    EXPECT_EQ (song.getNumSections(), 2);

    // A saved song longer than the editing limit loads whole.
    juce::ValueTree big ("SongArrangement");
    // 70 is above the limit of 64, which restricts adding but not loading.
    for (int i = 0; i < 70; ++i)
        big.appendChild (juce::ValueTree ("Section"), nullptr);
    song.setState (big);
    EXPECT_EQ (song.getNumSections(), 70);
    EXPECT_FALSE (song.addSection ({}));
}

TEST (SongArrangement, BadValuesInAFileGiveTheDefaultsOrTheNearestSoundValue)
{
    struct Case
    {
        const char* label;
        const char* attributes;
        int lengthBars, startBar, sceneIndex;
        double crossfadeBeats;
        std::uint64_t seed;
        float energy;
    };
    // Text that is no number, or overflows a double, gives the default; "12abc" is not read as 12.
    // A finite number too large for its field goes to the nearest limit, and a negative length to
    // 0 rather than 8. Seeds differ: one past 64 bits gives 0, and "-1" wraps to the largest
    // value.
    const std::vector<Case> cases {
        { "not numbers", "lengthBars=\"many\" startBar=\"x\" sceneIndex=\"\" crossfadeBeats=\"nan\" randomSeed=\"12abc\" energy=\"loud\"",
          8, 0, -1, 0.0, 0, 0.5f },
        { "overflowing exponents", "lengthBars=\"1e9999999999\" crossfadeBeats=\"1e9999\" energy=\"-1e400\" randomSeed=\"1e30\"",
          8, 0, -1, 0.0, 0, 0.5f },
        { "beyond an int", "lengthBars=\"1e12\" startBar=\"-1e12\" sceneIndex=\"99999999999\"",
          2147483647, -2147483647 - 1, 2147483647, 0.0, 0, 0.5f },
        { "negative length", "lengthBars=\"-4\"", 0, 0, -1, 0.0, 0, 0.5f },
        { "seed past 64 bits", "randomSeed=\"99999999999999999999\"", 8, 0, -1, 0.0, 0, 0.5f },
        { "negative seed", "randomSeed=\"-1\"", 8, 0, -1, 0.0, ~0ull, 0.5f },
        { "energy beyond a float", "energy=\"1e300\"", 8, 0, -1, 0.0, 0, std::numeric_limits<float>::max() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SongArrangement song;
        song.setState (juce::ValueTree::fromXml (juce::String ("<SongArrangement><Section ") + c.attributes + "/></SongArrangement>"));
        // Bad attributes must not cost the section itself.
        ASSERT_EQ (song.getNumSections(), 1);
        const auto& s = *song.getSection (0);
        EXPECT_EQ (s.lengthBars, c.lengthBars);
        EXPECT_EQ (s.startBar, c.startBar);
        EXPECT_EQ (s.sceneIndex, c.sceneIndex);
        EXPECT_EQ (s.crossfadeBeats, c.crossfadeBeats);
        EXPECT_EQ (s.randomSeed, c.seed);
        EXPECT_EQ (s.energy, c.energy);
    }

    // Lengths that add up past an int neither overflow nor hide the song's end.
    juce::ValueTree big ("SongArrangement");
    for (int i = 0; i < 3; ++i)
        big.appendChild (juce::ValueTree ("Section").setProperty ("lengthBars", 2000000000, nullptr), nullptr);
    SongArrangement song;
    song.setState (big);
    song.rebuildStartBars();
    // The true sums are 4000000000 for the third start and 6000000000 for the total, both held at
    // the largest int. The second section runs from 2000000000 to beyond that limit, so its end
    // must not wrap to a negative number or bar 2100000000 would not be found.
    EXPECT_EQ (song.getTotalBars(), 2147483647);
    EXPECT_EQ (song.getSection (2)->startBar, 2147483647);
    EXPECT_EQ (song.getSectionIndexAtBar (2100000000), 1);
}
