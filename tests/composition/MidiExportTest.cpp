/*
 * Notes and drum hits given in beats are written by midiexport to a temporary .mid file and
 * checked from outside the exporter. One test compares raw bytes, others compare a listing made by
 * the Python mido library, and one feeds the file back through MidiImporter. The expected ticks
 * follow from 480 ticks per beat, counted from the start of the loop window. The remaining tests
 * cover the velocity conversion and what is left on disk when a write fails.
 */
#include "composition/MidiExport.h"

#include "composition/MidiImporter.h"
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

using namespace zarpo;

namespace
{
// The default velocity 0.8 comes out as byte 102, since 0.8 * 127 = 101.6 is rounded; that is the
// 102 (0x66) seen in the expectations.
Note note (double start, double duration, int pitch = 60, float velocity = 0.8f, int channel = 1)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.pitch = pitch;
    n.velocity = velocity;
    n.channel = channel;
    return n;
}

// Notes go in through addNote while length and loop are set directly on states[0], so these tests
// rely on both reaching the state that the exporter reads.
Pattern patternOf (std::initializer_list<Note> notes, double length, double loopStart, double loopEnd)
{
    Pattern p;
    for (const auto& n : notes)
        p.addNote (n);
    p.states[0].length = length;
    p.states[0].loopStart = loopStart;
    p.states[0].loopEnd = loopEnd;
    return p;
}

juce::String run (const juce::StringArray& command)
{
    // Standard error is captured together with standard output, so a Python traceback ends up in
    // the returned text and shows in the failed comparison.
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "cannot start " + command[0];
    // Reading goes on until the process closes its output, so the wait that follows only has its
    // exit left to cover.
    auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return out;
}

/** Debian's python3-mido reads the file and lists it: "type T tpb N", then one line per event
    with its absolute tick, or "error" when it cannot read it. */
juce::String readWithMido (const juce::File& file)
{
    // mido gives times as deltas and channels from 0, hence the running sum, restarted for each
    // track, and the + 1. Only note messages have both m.note and m.velocity, so another kind of
    // channel message would break the listing and fail the test.
    static const char* script = R"(
import sys
import mido
f = mido.MidiFile(sys.argv[1])
print('type', f.type, 'tpb', f.ticks_per_beat, 'tracks', len(f.tracks))
for track in f.tracks:
    tick = 0
    for m in track:
        tick += m.time
        if m.is_meta:
            print(tick, m.type)
        else:
            print(tick, m.type, m.channel + 1, m.note, m.velocity)
)";
    // The interpreter first on the search path may be one of the user's own, without mido.
    for (const char* python : { "/usr/bin/python3", "python3" })
    {
        const auto out = run ({ python, "-c", script, file.getFullPathName() });
        // A missing interpreter or a traceback does not begin with "type", so the loop goes on to
        // the next candidate.
        if (out.startsWith ("type"))
            return out.trim();
    }
    return "error: python3 with mido (Debian's python3-mido) could not read the file";
}

struct MidiExportFixture : ::testing::Test
{
    // Must stay declared before target, whose initialiser asks it for the folder.
    zarpo::testing::ScopedTempDirectory temp;
    juce::File target = temp.getFolder().getChildFile ("out.mid");
};
} // namespace

TEST_F (MidiExportFixture, OneNoteGivesTheThirtyFiveBytesOfTheFormat)
{
    ASSERT_TRUE (midiexport::writePatternMidi (patternOf ({ note (0.0, 1.0, 60, 0.8f, 1) }, 4.0, 0.0, 4.0), target));
    // The division 0x01E0 is 480. The track length 0x0D counts 4 bytes of note-on, 5 of note-off
    // and 4 of end of track. The note-off needs the fifth byte because its delta of 480 takes two:
    // 0x83 0x60 is 3 * 128 + 96.
    const unsigned char expected[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0,
                                       'M', 'T', 'r', 'k', 0, 0, 0, 0x0D,
                                       0x00, 0x90, 0x3C, 0x66, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00 };
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    ASSERT_EQ (written.getSize(), sizeof (expected));
    EXPECT_TRUE (written.matches (expected, sizeof (expected)));
    EXPECT_EQ (readWithMido (target), "type 1 tpb 480 tracks 1\n"
                                      "0 note_on 1 60 102\n"
                                      "480 note_off 1 60 0\n"
                                      "480 end_of_track");
}

TEST_F (MidiExportFixture, PatternNotesAreCutToTheLoopWindow)
{
    struct Case
    {
        const char* name;
        Pattern pattern;
        // Holds only the event lines; the header line is the same for each case and is added at
        // the comparison.
        const char* read;
    };
    // A tick is (beat - window start) * 480. In the first case the note from beat 3 to 6 is cut to
    // 4 to 6, giving ticks 0 and 960; the end of the track follows the last event, not the window
    // end at 1920. In the second the loop start of -2 acts as 0, so beat 1 is tick 480, and the
    // note from 3.5 to 5.5 is cut at beat 4, tick 1920. In the last case the extra note-off at 480
    // does not replace the first note's own one at 960.
    const Case cases[] = {
        { "a note across the window start starts at tick 0; one from the window end is left out",
          patternOf ({ note (3.0, 3.0, 60), note (8.0, 1.0, 62) }, 16.0, 4.0, 8.0),
          "0 note_on 1 60 102\n960 note_off 1 60 0\n960 end_of_track" },
        { "a note across the window end is cut there; a negative loop end stands for the length",
          patternOf ({ note (1.0, 1.0, 64, 1.0f, 2), note (3.5, 2.0, 65, 0.5f, 16) }, 4.0, -2.0, -1.0),
          "480 note_on 2 64 127\n960 note_off 2 64 0\n1680 note_on 16 65 64\n1920 note_off 16 65 0\n1920 end_of_track" },
        { "a note ending at the window start is left out, so only the end of the track is written",
          patternOf ({ note (0.0, 2.0, 60) }, 8.0, 2.0, 8.0), "0 end_of_track" },
        { "a note starting past 2^28 - 1 ticks (a damaged file's) is left out; one ending there stops at the limit",
          patternOf ({ note (0.0, 1.0, 60), note (3.0e6, 1.0, 61), note (1.0, 4.0e6, 62) }, 1.0e7, 0.0, -1.0),
          "0 note_on 1 60 102\n480 note_off 1 60 0\n480 note_on 1 62 102\n268435455 note_off 1 62 0\n268435455 end_of_track" },
        { "a second note-on of a sounding note is ended first",
          patternOf ({ note (0.0, 2.0, 60, 0.001f), note (1.0, 2.0, 60, 0.001f) }, 4.0, 0.0, -1.0),
          "0 note_on 1 60 1\n480 note_off 1 60 0\n480 note_on 1 60 1\n960 note_off 1 60 0\n1440 note_off 1 60 0\n1440 end_of_track" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same target is used throughout, so from the second case on this also replaces an
        // existing file.
        ASSERT_TRUE (midiexport::writePatternMidi (c.pattern, target));
        EXPECT_EQ (readWithMido (target), juce::String ("type 1 tpb 480 tracks 1\n") + c.read);
    }

    // The loop left a file behind, which has to go before its absence can prove anything. A
    // pattern without notes writes no file, unlike the case above whose only note falls outside
    // the window.
    target.deleteFile();
    EXPECT_FALSE (midiexport::writePatternMidi (Pattern(), target));
    EXPECT_FALSE (target.exists());
}

TEST_F (MidiExportFixture, RhythmHitsBecomeSixteenthNotesOnChannelTen)
{
    Rhythm rhythm;
    auto& state = rhythm.states[0];
    state.length = 8.0;
    state.loopStart = 2.0;
    state.loopEnd = 6.0;
    // With a window from 2 to 6, the hit at 1.0 is too early and the one at 6.0 sits on the
    // excluded end. The hit at 5.75 starts at 3.75 * 480 = 1800 and lasts a quarter beat, 120
    // ticks.
    state.lanes[0].hits = { { 1.0, 0.8f }, { 2.0, 1.0f }, { 5.75, 0.5f }, { 6.0, 0.8f } };  // 36
    state.lanes[2].hits = { { 2.0, 0.001f } };                                            // 42
    state.lanes[7].midiNote = 75;
    state.lanes[7].hits = { { 3.0, 0.8f } };
    ASSERT_TRUE (midiexport::writeRhythmMidi (rhythm, target));
    EXPECT_EQ (readWithMido (target), "type 1 tpb 480 tracks 1\n"
                                      "0 note_on 10 36 127\n"
                                      "0 note_on 10 42 1\n"
                                      "120 note_off 10 36 0\n"
                                      "120 note_off 10 42 0\n"
                                      "480 note_on 10 75 102\n"
                                      "600 note_off 10 75 0\n"
                                      "1800 note_on 10 36 64\n"
                                      "1920 note_off 10 36 0\n"
                                      "1920 end_of_track");

    // A hit past 2^28 - 1 ticks (a damaged file's) is left out.
    Rhythm far;
    // Long enough that the tick limit, not the length, drops the second hit: 560000 * 480 =
    // 268800000, above 268435455.
    far.states[0].length = 1.0e7;
    far.states[0].lanes[0].hits = { { 0.0, 0.8f }, { 560000.0, 0.8f } };
    ASSERT_TRUE (midiexport::writeRhythmMidi (far, target));
    EXPECT_EQ (readWithMido (target), "type 1 tpb 480 tracks 1\n0 note_on 10 36 102\n120 note_off 10 36 0\n120 end_of_track");

    // Every hit outside the window: no file, and an older one stays as it was.
    ASSERT_TRUE (target.replaceWithText ("older"));
    Rhythm outside;
    outside.states[0].length = 4.0;
    outside.states[0].loopStart = 1.0;
    // One hit lies before the loop start, the other exactly on the end of the four beats, which is
    // already outside.
    outside.states[0].lanes[1].hits = { { 0.5, 0.8f }, { 4.0, 0.8f } };
    EXPECT_FALSE (midiexport::writeRhythmMidi (outside, target));
    EXPECT_EQ (target.loadFileAsString(), "older");
}

TEST_F (MidiExportFixture, VelocityBytesAreRoundedIntoOneTo127)
{
    struct Case
    {
        float velocity;
        int expected;
    };
    // 0.5 * 127 = 63.5 rounds up to 64. Results below 1, and NaN, become 1 because MIDI reads a
    // note-on of velocity 0 as a note-off.
    for (const auto& c : { Case { 1.0f, 127 }, Case { 0.5f, 64 }, Case { 64.0f / 127.0f, 64 }, Case { 1.0f / 127.0f, 1 }, Case { 0.001f, 1 }, Case { 0.0f, 1 }, Case { 2.0f, 127 },
                           Case { -1.0f, 1 }, Case { std::numeric_limits<float>::quiet_NaN(), 1 } })
    {
        SCOPED_TRACE (c.velocity);
        EXPECT_EQ (midiexport::velocityByte (c.velocity), c.expected);
    }
}

TEST_F (MidiExportFixture, AnExportedPatternImportsBack)
{
    // These times are whole ticks (0.25 beat is 120), so nothing is lost on the way and the
    // comparison can be this strict. Velocity is not compared, as 0.5 would come back as 64/127.
    const auto original = patternOf ({ note (0.5, 1.0, 48, 0.5f), note (2.0, 0.25, 72, 1.0f, 3), note (5.0, 2.0, 55) }, 8.0, 0.0, -1.0);
    ASSERT_TRUE (midiexport::writePatternMidi (original, target));
    Pattern back;
    ASSERT_TRUE (MidiImporter::importIntoPattern (back, target, {}));
    const auto& a = original.states[0].notes;
    const auto& b = back.states[0].notes;
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (b[i].start, a[i].start);
        EXPECT_DOUBLE_EQ (b[i].duration, a[i].duration);
        EXPECT_EQ (b[i].pitch, a[i].pitch);
        EXPECT_EQ (b[i].channel, a[i].channel);
    }
    // The last note ends at beat 7; the importer rounds the length up to a multiple of four beats.
    EXPECT_DOUBLE_EQ (back.states[0].length, 8.0);
}

TEST_F (MidiExportFixture, AFailedWriteLeavesTheOldFileWhole)
{
    // The target's folder does not exist: nothing can be written, and no stray file is left.
    const auto nowhere = temp.getFolder().getChildFile ("missing").getChildFile ("out.mid");
    EXPECT_FALSE (midiexport::writePatternMidi (patternOf ({ note (0.0, 1.0) }, 4.0, 0.0, -1.0), nowhere));
    EXPECT_FALSE (nowhere.getParentDirectory().exists());

    // A target that is a folder cannot be replaced by the new file; the folder stays.
    const auto folder = temp.getFolder().getChildFile ("taken.mid");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("inside.txt").replaceWithText ("kept"));
    EXPECT_FALSE (midiexport::writePatternMidi (patternOf ({ note (0.0, 1.0) }, 4.0, 0.0, -1.0), folder));
    EXPECT_EQ (folder.getChildFile ("inside.txt").loadFileAsString(), "kept");
    // The search does not descend into folders, so inside.txt is not counted and a leftover
    // temporary file beside the target would be.
    EXPECT_EQ (temp.getFolder().findChildFiles (juce::File::findFiles, false).size(), 0);
}
