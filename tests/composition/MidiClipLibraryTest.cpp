/*
 * Checks the built-in MIDI phrases from their listing to their notes. describe takes name, key and
 * tempo from a resource's name, sortClips orders the entries and getClips hands out the finished
 * list. createPatternFromClip and loadClipIntoPattern parse an entry's bytes, the first into a new
 * pattern and the second into one that exists. The expected counts and pitch limits belong to the
 * present set of phrases, so adding or removing one means changing them too.
 */
#include "composition/MidiClipLibrary.h"

#include "composition/Pattern.h"
#include "support/ProgramLog.h"

#include <gtest/gtest.h>

#include "MidiClipData.h"

#include <algorithm>
#include <map>
#include <set>

using namespace zarpo;

namespace
{
// Refers into the pattern, so the pattern has to outlive the result.
const Pattern::PatternState& active (const Pattern& p)
{
    return p.states[(size_t) p.activeState];
}

// Throws when there is no such name, which fails the test with a message instead of handing on a
// null pointer. The result refers into the library's own list.
const MidiClipLibrary::MidiClipInfo& clipNamed (const juce::String& name)
{
    for (const auto& clip : MidiClipLibrary::getClips())
        if (clip.name == name)
            return clip;
    throw std::runtime_error ("no clip " + name.toStdString());
}
} // namespace

TEST (MidiClipLibrary, ListsTheNinetySixPhrasesByKeyThenName)
{
    const auto& clips = MidiClipLibrary::getClips();
    ASSERT_EQ (clips.size(), 96u);
    // The same list must come back on every call, because callers keep references to its entries.
    EXPECT_EQ (&MidiClipLibrary::getClips(), &clips);

    EXPECT_EQ (clips.front().name, "Aura");
    EXPECT_EQ (clips.front().key, "A");
    EXPECT_EQ (clips.front().bpm, 150);
    EXPECT_EQ (clips.back().name, "Rumpus");
    EXPECT_EQ (clips.back().key, "Gm");
    EXPECT_EQ (clips.back().bpm, 140);

    // The keys in character-code order ("C#m" after "C", "G#m" before "Gb"), with each key's number
    // of phrases; a sharp minor key is read from the file name.
    const std::vector<std::pair<const char*, int>> groups {
        { "A", 2 }, { "Ab", 4 }, { "Am", 6 }, { "B", 1 }, { "Bb", 2 }, { "Bbm", 8 }, { "Bm", 5 }, { "C", 2 }, { "C#m", 7 },
        { "Cm", 5 }, { "D", 2 }, { "Db", 1 }, { "Dm", 6 }, { "E", 2 }, { "Eb", 2 }, { "Ebm", 6 }, { "Em", 7 }, { "F", 2 },
        { "F#m", 5 }, { "Fm", 5 }, { "G", 1 }, { "G#m", 7 }, { "Gb", 2 }, { "Gm", 6 },
    };
    std::vector<std::pair<juce::String, int>> seen;
    for (const auto& clip : clips)
    {
        // Starts a new group whenever the key changes. A key whose clips were not all together
        // would appear twice and make the number of groups wrong.
        if (seen.empty() || seen.back().first != clip.key)
            seen.emplace_back (clip.key, 0);
        ++seen.back().second;
    }
    // Stops here on a difference, since the loop below uses the same index in both lists.
    ASSERT_EQ (seen.size(), groups.size());
    for (size_t i = 0; i < groups.size(); ++i)
    {
        EXPECT_EQ (seen[i].first, groups[i].first);
        EXPECT_EQ (seen[i].second, groups[i].second) << groups[i].first;
    }
    for (size_t i = 1; i < clips.size(); ++i)
        if (clips[i].key == clips[i - 1].key)
            EXPECT_LT (clips[i - 1].name, clips[i].name);

    // Resource identifiers are C++ names and cannot hold a '#', so the sharp has to come from the
    // original file name. The 19 files match the groups above: 7 in C#m, 5 in F#m and 7 in G#m.
    int sharpFileNames = 0;
    for (int i = 0; i < MidiClipData::namedResourceListSize; ++i)
        if (juce::String (MidiClipData::getNamedResourceOriginalFilename (MidiClipData::namedResourceList[i])).contains ("#m_"))
            ++sharpFileNames;
    EXPECT_EQ (sharpFileNames, 19);
}

// Names that do not end in key and tempo keep all their parts and get the key "?" and 120 bpm. A
// tempo of 0 also becomes 120, and parts after the tempo are ignored.
TEST (MidiClipLibrary, IdentifiersWithoutKeyAndTempoSortFirst)
{
    struct Case
    {
        const char* identifier;
        const char* name;
        const char* key;
        int bpm;
    };
    const Case cases[] = {
        { "Odd_mid", "Odd", "?", 120 },
        { "Two_Parts_mid", "Two_Parts", "?", 120 },
        { "Slow_Em_0_mid", "Slow", "Em", 120 },
        { "Fast_C_175_extra_mid", "Fast", "C", 175 },
        { "Bristle_C#m_140.mid", "Bristle", "C#m", 140 },
    };
    std::vector<MidiClipLibrary::MidiClipInfo> clips (MidiClipLibrary::getClips());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        const auto clip = MidiClipLibrary::describe (c.identifier, "x", 1);
        EXPECT_EQ (clip.name, c.name);
        EXPECT_EQ (clip.key, c.key);
        EXPECT_EQ (clip.bpm, c.bpm);
        clips.push_back (clip);
    }
    // Sorts a copy of the list. '?' has a lower character code than 'A', so the two clips without
    // a key come before Aura, the first in A.
    MidiClipLibrary::sortClips (clips);
    EXPECT_EQ (clips[0].name, "Odd");
    EXPECT_EQ (clips[1].name, "Two_Parts");
    EXPECT_EQ (clips[2].name, "Aura");
}

TEST (MidiClipLibrary, EveryClipIsAPhraseOfSixteenOrThirtyTwoBeats)
{
    std::map<double, int> lengths;
    int lowest = 127, highest = 0;
    for (const auto& clip : MidiClipLibrary::getClips())
    {
        SCOPED_TRACE (clip.name);
        // Format 1, one track, 480 ticks per quarter note.
        ASSERT_GE (clip.dataSize, 14);
        EXPECT_EQ (juce::String::toHexString (clip.data + 8, 6, 0), "000100010" "1e0");
        // FF 51 starts a tempo event. The search returning the end of the data shows that the file
        // holds none, so the tempo can only come from the name.
        const char tempoEvent[] = { '\xff', 0x51 };
        EXPECT_EQ (std::search (clip.data, clip.data + clip.dataSize, tempoEvent, tempoEvent + 2), clip.data + clip.dataSize);
        auto pattern = MidiClipLibrary::createPatternFromClip (clip);
        ASSERT_NE (pattern, nullptr);
        EXPECT_EQ (pattern->name, clip.name);
        double lastEnd = 0.0;
        for (const auto& n : active (*pattern).notes)
        {
            EXPECT_EQ (n.channel, 1);
            lowest = std::min (lowest, n.pitch);
            highest = std::max (highest, n.pitch);
            lastEnd = std::max (lastEnd, n.start + n.duration);
        }
        // The last note must reach into the last four beats: in a clip of 16 beats it ends after
        // beat 12. A length rounded up by a bar too many would fail here.
        EXPECT_GT (lastEnd, active (*pattern).length - 4.0);
        ++lengths[active (*pattern).length];
    }
    EXPECT_EQ (lengths, (std::map<double, int> { { 16.0, 85 }, { 32.0, 11 } }));
    EXPECT_EQ (lowest, 39);
    EXPECT_EQ (highest, 82);
}

TEST (MidiClipLibrary, LoadingReplacesNotesAndLengthButKeepsTheLoop)
{
    const auto& clip = clipNamed ("Absinth");
    Pattern pattern;
    pattern.name = "Mine";
    Note old;
    // Lower than any pitch in the library, whose lowest is 39, so finding it after the load would
    // mean that an old note was left.
    old.pitch = 20;
    pattern.addNote (old);
    // Taken before the load and read after it, so loading has to change this state in place.
    auto& state = pattern.states[0];
    state.length = 32.0;
    state.loopStart = 2.0;
    state.loopEnd = 30.0;
    state.lanes[1].enabled = true;

    ASSERT_TRUE (MidiClipLibrary::loadClipIntoPattern (clip, pattern));
    EXPECT_EQ (pattern.name, "Absinth");
    EXPECT_DOUBLE_EQ (state.length, 16.0);
    EXPECT_DOUBLE_EQ (state.loopStart, 2.0);
    EXPECT_DOUBLE_EQ (state.loopEnd, 30.0);
    EXPECT_TRUE (state.lanes[1].enabled);
    const auto fresh = MidiClipLibrary::createPatternFromClip (clip);
    ASSERT_NE (fresh, nullptr);
    ASSERT_EQ (state.notes.size(), active (*fresh).notes.size());
    for (const auto& n : state.notes)
        EXPECT_NE (n.pitch, 20);
    // A new pattern keeps -1 as its loop end; the clip does not set one.
    EXPECT_DOUBLE_EQ (active (*fresh).loopEnd, -1.0);
}

TEST (MidiClipLibrary, CorruptClipBytesAreLoggedAndLoadNothing)
{
    // The header is well formed, but the track announces 0x7FF = 2047 bytes and only the string's
    // terminating zero follows.
    const char junk[] = "MThd\0\0\0\6\0\1\0\1\1\340MTrk\0\0\7\377";
    const MidiClipLibrary::MidiClipInfo corrupt { "Broken", "C", 100, junk, (int) sizeof (junk) };
    Pattern pattern;
    pattern.name = "Mine";
    pattern.addNote (Note {});
    EXPECT_FALSE (MidiClipLibrary::loadClipIntoPattern (corrupt, pattern));
    // Parsing has to succeed before anything is changed, so name and notes are still those from
    // before the call.
    EXPECT_EQ (pattern.name, "Mine");
    EXPECT_EQ (active (pattern).notes.size(), 1u);
    EXPECT_TRUE (zarpo::testing::programLogContains ("Failed to parse MIDI data for: Broken"));
    EXPECT_EQ (MidiClipLibrary::createPatternFromClip (corrupt), nullptr);

    const MidiClipLibrary::MidiClipInfo empty { "Empty", "C", 100, nullptr, 0 };
    EXPECT_FALSE (MidiClipLibrary::loadClipIntoPattern (empty, pattern));
    EXPECT_EQ (MidiClipLibrary::createPatternFromClip (empty), nullptr);
}
