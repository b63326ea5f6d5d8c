/*
 * Checks a table of drum clips from three sides: how its entries are named and numbered, what
 * their MIDI bytes hold, and which notes survive a load into the lanes of a rhythm. Two helpers
 * parse a clip through MidiImporter and reduce it to its distinct pitches. The tests use that list
 * as a second view of the data, against which the library's own loader is compared. The last test
 * loads bytes that are no MIDI file and expects the target rhythm to stay as it was.
 */
#include "composition/DrumClipLibrary.h"

#include "composition/MidiImporter.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "support/ProgramLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace zarpo;

namespace
{
/** The distinct drum notes of a clip, in order of first appearance. */
std::vector<int> notesOf (const DrumClipLibrary::DrumClipInfo& clip)
{
    // A clip that cannot be parsed gives a null pattern and so an empty list, which the voice
    // count below would report as zero voices.
    auto pattern = MidiImporter::createPatternFromMidiData (clip.data, (std::uint64_t) clip.dataSize, clip.displayName);
    std::vector<int> notes;
    if (pattern != nullptr)
        for (const auto& n : pattern->states[0].notes)
            if (std::find (notes.begin(), notes.end(), n.pitch) == notes.end())
                notes.push_back (n.pitch);
    return notes;
}

// The result points into the list that getClips returns by reference, so it must not outlive that
// list. It is null when no clip has exactly that many notes, and the caller has to check.
const DrumClipLibrary::DrumClipInfo* firstClipWith (size_t distinctNotes)
{
    for (const auto& clip : DrumClipLibrary::getClips())
        if (notesOf (clip).size() == distinctNotes)
            return &clip;
    return nullptr;
}
} // namespace

TEST (DrumClipLibrary, ListsEveryKitAtFiveTempi)
{
    const auto& clips = DrumClipLibrary::getClips();
    ASSERT_EQ (clips.size(), 125u);
    // Both calls must give the same object, which is what lets firstClipWith hand out a pointer
    // into the list.
    EXPECT_EQ (&DrumClipLibrary::getClips(), &clips);
    EXPECT_EQ (clips[0].displayName, "Cardboard (80 BPM)");
    EXPECT_EQ (clips[0].kitNumber, 1);
    EXPECT_EQ (clips[1].kitNumber, 1);
    EXPECT_EQ (clips[1].bpm, 100);
    EXPECT_EQ (clips[1].displayName, "Cardboard (100 BPM)");
    EXPECT_EQ (clips.back().displayName, "Trapdoor (160 BPM)");
    EXPECT_EQ (clips.back().kitNumber, 25);
    for (size_t i = 0; i < clips.size(); ++i)
    {
        // Kits count from 1 and each takes five places in a row. Index 7 gives kit 7 / 5 + 1 = 2
        // at 80 + 20 * 2 = 120 BPM.
        EXPECT_EQ (clips[i].kitNumber, (int) i / 5 + 1);
        EXPECT_EQ (clips[i].bpm, 80 + 20 * ((int) i % 5));
    }
}

TEST (DrumClipLibrary, KitNamesAndIdentifiers)
{
    struct Case
    {
        int kit;
        const char* name;
    };
    // Kit 25 is the last with a name of its own. Numbers on either side of the range fall back to
    // "Kit " and the number, negative ones included.
    for (const auto& c : { Case { 1, "Cardboard" }, Case { 10, "Matchstick" }, Case { 25, "Trapdoor" }, Case { 26, "Kit 26" },
                           Case { 0, "Kit 0" }, Case { -1, "Kit -1" } })
    {
        SCOPED_TRACE (c.kit);
        EXPECT_EQ (DrumClipLibrary::getKitName (c.kit), c.name);
    }

    // A number written as a word is not read: the kit stays 0, the tempo falls back to 120, and
    // the name keeps the identifier without its "_mid" ending.
    const auto odd = DrumClipLibrary::describe ("Kit_Three_mid", "x", 1);
    EXPECT_EQ (odd.displayName, "Kit_Three");
    EXPECT_EQ (odd.kitNumber, 0);
    EXPECT_EQ (odd.bpm, 120);
    const auto slow = DrumClipLibrary::describe ("Consolidated_Kit_07_0_Standard_mid", "x", 1);
    EXPECT_EQ (slow.displayName, "Plywood (120 BPM)");
}

TEST (DrumClipLibrary, GroovesUseTheDrumNotesInFourToTenVoices)
{
    const std::set<int> drumNotes { 36, 37, 38, 41, 42, 43, 46, 51, 54, 56 };
    std::map<size_t, int> voices;
    std::map<double, int> lengths;
    for (const auto& clip : DrumClipLibrary::getClips())
    {
        SCOPED_TRACE (clip.displayName);
        // Format 0, one track, 480 ticks per quarter note.
        ASSERT_GE (clip.dataSize, 14);
        // Group size 0 prints the bytes without spaces. The last two, 01 and e0, make 256 + 224 =
        // 480.
        EXPECT_EQ (juce::String::toHexString (clip.data + 8, 6, 0), "000000010" "1e0");
        // FF 51 opens a tempo event. A search that returns the end of the data shows there is
        // none, so the tempo has to come from the clip's bpm field and not from its bytes.
        const char tempoEvent[] = { '\xff', 0x51 };
        EXPECT_EQ (std::search (clip.data, clip.data + clip.dataSize, tempoEvent, tempoEvent + 2), clip.data + clip.dataSize);
        const auto notes = notesOf (clip);
        for (auto n : notes)
            EXPECT_EQ (drumNotes.count (n), 1u) << n;
        ++voices[notes.size()];
        auto rhythm = DrumClipLibrary::createRhythmFromClip (clip);
        ASSERT_NE (rhythm, nullptr);
        EXPECT_EQ (rhythm->name, clip.displayName);
        ++lengths[rhythm->states[0].length];
    }
    // The map is ordered by key, so its first and last entries are the smallest and largest voice
    // counts.
    EXPECT_EQ (voices.begin()->first, 4u);
    EXPECT_EQ (voices.rbegin()->first, 10u);
    // The test of crowded clips needs at least one clip with nine notes and one with ten.
    EXPECT_GT (voices[9], 0);
    EXPECT_GT (voices[10], 0);
    EXPECT_EQ (lengths, (std::map<double, int> { { 16.0, 100 }, { 32.0, 25 } }));
}

TEST (DrumClipLibrary, ACrowdedClipKeepsTheEightNotesThatGetLanes)
{
    for (const size_t distinct : { (size_t) 9, (size_t) 10 })
    {
        SCOPED_TRACE (distinct);
        const auto* clip = firstClipWith (distinct);
        ASSERT_NE (clip, nullptr);
        const auto notes = notesOf (*clip);

        // The notes that are a lane's default take that lane; the others fill the free lanes in
        // order of first appearance until the eight are used.
        std::array<int, Rhythm::numLanes> expected = Rhythm::defaultNotes;
        std::array<bool, Rhythm::numLanes> taken {};
        // Default notes claim their lanes before any other note is placed. Otherwise an early
        // stranger could take a lane whose own note only appears later in the clip.
        for (size_t lane = 0; lane < expected.size(); ++lane)
            taken[lane] = std::find (notes.begin(), notes.end(), expected[lane]) != notes.end();
        std::vector<int> dropped;
        for (auto n : notes)
        {
            if (std::find (Rhythm::defaultNotes.begin(), Rhythm::defaultNotes.end(), n) != Rhythm::defaultNotes.end())
                continue;
            const auto free = std::find (taken.begin(), taken.end(), false);
            if (free == taken.end())
            {
                dropped.push_back (n);
                continue;
            }
            *free = true;
            expected[(size_t) (free - taken.begin())] = n;
        }
        // All eight lanes are full by now, so nine distinct notes leave one without a lane and ten
        // leave two.
        EXPECT_EQ (dropped.size(), distinct - 8);

        Rhythm rhythm;
        // A marker: loading replaces the name and the lanes but must leave the loop start alone.
        rhythm.states[0].loopStart = 1.0;
        ASSERT_TRUE (DrumClipLibrary::loadClipIntoRhythm (*clip, rhythm));
        EXPECT_EQ (rhythm.name, clip->displayName);
        EXPECT_DOUBLE_EQ (rhythm.states[0].loopStart, 1.0);
        // A lane could carry the right note number and still be empty, so the hits are counted as
        // well.
        int hits = 0;
        for (size_t lane = 0; lane < expected.size(); ++lane)
        {
            EXPECT_EQ (rhythm.states[0].lanes[lane].midiNote, expected[lane]) << lane;
            hits += (int) rhythm.states[0].lanes[lane].hits.size();
        }
        EXPECT_GT (hits, 0);
    }
}

TEST (DrumClipLibrary, CorruptClipBytesAreLoggedAndLoadNothing)
{
    // With its closing zero this is 21 bytes, more than a MIDI header needs, so the data is not
    // merely too short.
    const char junk[] = "RIFF not a MIDI file";
    const DrumClipLibrary::DrumClipInfo corrupt { "Broken (90 BPM)", 3, 90, junk, (int) sizeof (junk) };
    Rhythm rhythm;
    // The name and the single hit are markers that a failed load must leave in place.
    rhythm.name = "Mine";
    rhythm.states[0].lanes[0].hits = { { 1.0, 0.5f } };
    EXPECT_FALSE (DrumClipLibrary::loadClipIntoRhythm (corrupt, rhythm));
    EXPECT_EQ (rhythm.name, "Mine");
    EXPECT_EQ (rhythm.states[0].lanes[0].hits.size(), 1u);
    EXPECT_TRUE (zarpo::testing::programLogContains ("Failed to parse MIDI data for: Broken (90 BPM)"));
    EXPECT_EQ (DrumClipLibrary::createRhythmFromClip (corrupt), nullptr);
}
