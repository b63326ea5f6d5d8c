/*
 * MIDI data goes into MidiImporter as a file on disk, a block of memory or a parsed
 * juce::MidiFile, and the notes that reach the pattern's active state are compared with expected
 * beats, pitches, velocities and channels. Input comes from stored fixture files, from sequences
 * built here in ticks, and from hand-written or altered bytes. Besides note timing, the tests pin
 * down what happens to notes already in the pattern, the limits on size and note count, the log
 * lines, and that tempo changes do not shift positions in beats.
 */
#include "composition/MidiImporter.h"

#include "composition/Pattern.h"
#include "support/ProgramLog.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zarpo;

namespace
{
juce::File fixture (const char* name)
{
    // The folder comes from a macro that the build has to define as a string.
    return juce::File (ZARPO_MIDI_FIXTURE_DIR).getChildFile (name);
}

// Times are in beats; velocity is the file's byte divided by 127.
struct ExpectedNote
{
    double start, duration;
    int pitch;
    float velocity;
    int channel;
};

// Looks up the state through activeState, as an import fills that one. The reference points into
// the pattern, so the pattern has to outlive it.
const Pattern::PatternState& active (const Pattern& p)
{
    return p.states[(size_t) p.activeState];
}

/** A file of our own making, for inputs the outside writer would not produce. */
juce::MemoryBlock midiBytes (const juce::MidiMessageSequence& track, int ticksPerQuarter = 480)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    // The sequence's timestamps are written as ticks, and the 1 selects a type-1 file.
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}
} // namespace

TEST (MidiImporter, ImportsFilesWrittenByAnotherProgramAtOneTempo)
{
    struct Case
    {
        const char* file;
        std::vector<ExpectedNote> notes;
        double length;
    };
    // The lengths are rounded up to whole groups of four beats: an end at 9.5 gives 12, an end at
    // 8 stays 8, and a very short clip still gets 4.
    const Case cases[] = {
        // tick 960 at 480 per quarter note, no tempo: 120 BPM
        { "no_tempo.mid", { { 2.0, 1.0, 60, 100.0f / 127.0f, 1 } }, 4.0 },
        // a beat is 480 ticks at 90 BPM and after the change to 60 BPM alike
        { "tempo_90_then_60.mid", { { 1.0, 1.0, 62, 64.0f / 127.0f, 1 }, { 3.0, 1.0, 64, 100.0f / 127.0f, 1 } }, 4.0 },
        { "tempo_in_second_track.mid", { { 1.0, 1.0, 60, 100.0f / 127.0f, 1 } }, 4.0 },
        { "no_note_off.mid", { { 0.0, 1.0, 60, 100.0f / 127.0f, 1 } }, 4.0 },
        { "ten_ticks.mid", { { 0.0, 0.0625, 60, 100.0f / 127.0f, 1 } }, 4.0 },
        { "ends_at_9_5.mid", { { 0.0, 9.5, 60, 100.0f / 127.0f, 1 } }, 12.0 },
        { "ends_at_8.mid", { { 0.0, 8.0, 60, 100.0f / 127.0f, 1 } }, 8.0 },
        { "velocity_zero.mid", { { 1.0, 1.0, 62, 1.0f, 3 } }, 4.0 },
        { "retrigger.mid", { { 0.0, 1.0, 60, 100.0f / 127.0f, 1 }, { 1.0, 1.0, 60, 100.0f / 127.0f, 1 },
                             { 2.0, 1.5, 67, 100.0f / 127.0f, 1 } }, 4.0 },
        { "two_tracks.mid", { { 0.0, 1.0, 48, 100.0f / 127.0f, 1 }, { 1.0, 1.0, 72, 100.0f / 127.0f, 1 } }, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        Pattern pattern;
        // Set beforehand to show that an import changes the length but leaves the loop points as
        // they were.
        pattern.states[0].loopStart = 1.0;
        pattern.states[0].loopEnd = 3.0;
        ASSERT_TRUE (MidiImporter::importIntoPattern (pattern, fixture (c.file), {}));
        const auto& state = active (pattern);
        // Stops the test on a wrong count, because the loop below indexes both lists with the same
        // i.
        ASSERT_EQ (state.notes.size(), c.notes.size());
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            const auto& n = state.notes[i];
            EXPECT_NEAR (n.start, c.notes[i].start, 1.0e-5);   // 90 BPM is stored as 666667 us a beat
            EXPECT_NEAR (n.duration, c.notes[i].duration, 1.0e-5);
            EXPECT_EQ (n.pitch, c.notes[i].pitch);
            EXPECT_FLOAT_EQ (n.velocity, c.notes[i].velocity);
            EXPECT_EQ (n.channel, c.notes[i].channel);
        }
        EXPECT_DOUBLE_EQ (state.length, c.length);
        EXPECT_DOUBLE_EQ (state.loopStart, 1.0);
        EXPECT_DOUBLE_EQ (state.loopEnd, 3.0);
    }
    // A note with no ending event lasts exactly one beat, not one beat give or take rounding.
    Pattern pattern;
    ASSERT_TRUE (MidiImporter::importIntoPattern (pattern, fixture ("no_note_off.mid"), {}));
    // EXPECT_EQ compares doubles exactly, where EXPECT_DOUBLE_EQ would let a few rounding steps
    // pass.
    EXPECT_EQ (active (pattern).notes[0].duration, 1.0);
    EXPECT_TRUE (zarpo::testing::programLogContains ("Imported MIDI: 1 notes, length=4.0 beats"));
}

TEST (MidiImporter, OptionsChooseTheTrackAndWhetherNotesStay)
{
    Note mine;
    mine.start = 0.5;
    mine.pitch = 40;

    struct Case
    {
        const char* name;
        const char* file;
        // In the cases below the first value says whether existing notes are cleared; the second
        // is a track index counted from 0, with -1 taking the whole file.
        MidiImportOptions options;
        bool result;
        std::vector<int> pitches;
        double length;
    };
    // For a readable file the result tells whether the pattern holds notes afterwards, not whether
    // any were imported: the missing track gives false after clearing but true when pitch 40
    // stays. In the last case the imported note at beat 0 comes before the existing one at 0.5, so
    // the notes end up ordered by start and not by when they were added.
    const Case cases[] = {
        { "a track the file does not have clears and imports nothing", "no_tempo.mid", { true, 1 }, false, {}, 4.0 },
        { "the same without clearing keeps the notes", "no_tempo.mid", { false, 1 }, true, { 40 }, 4.0 },
        { "the second track alone", "two_tracks.mid", { true, 1 }, true, { 72 }, 4.0 },
        { "added to what was there", "ends_at_9_5.mid", { false, -1 }, true, { 60, 40 }, 12.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pattern pattern;
        pattern.addNote (mine);
        EXPECT_EQ (MidiImporter::importIntoPattern (pattern, fixture (c.file), c.options), c.result);
        std::vector<int> pitches;
        for (const auto& n : active (pattern).notes)
            pitches.push_back (n.pitch);
        EXPECT_EQ (pitches, c.pitches);
        EXPECT_DOUBLE_EQ (active (pattern).length, c.length);
    }
}

TEST (MidiImporter, UnreadableFilesAreLoggedAndLeaveThePatternAlone)
{
    zarpo::testing::ScopedTempDirectory temp;
    const auto truncated = temp.getFolder().getChildFile ("truncated.mid");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (fixture ("tempo_90_then_60.mid").loadFileAsData (bytes));
    // With its last five bytes gone, the track chunk is shorter than the length it declares.
    truncated.replaceWithData (bytes.getData(), bytes.getSize() - 5);
    const auto tooLarge = temp.getFolder().getChildFile ("large.mid");
    {
        juce::MemoryBlock large (bytes);
        // The file begins with valid MIDI data and is filled up with zeros to one byte over the
        // limit, so that its size is the reason for refusing it.
        large.setSize ((size_t) MidiImporter::maxFileBytes + 1, true);
        tooLarge.replaceWithData (large.getData(), large.getSize());
    }

    struct Case
    {
        juce::File file;
        juce::String logged;
    };
    // The last entry is the folder itself, which exists but cannot be opened as a file.
    const Case cases[] = {
        { temp.getFolder().getChildFile ("missing.mid"), "Failed to open MIDI file: " },
        { truncated, "Failed to parse MIDI file: " },
        { tooLarge, "Failed to parse MIDI file: " },
        { temp.getFolder(), "Failed to open MIDI file: " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        Pattern pattern;
        Note mine;
        pattern.addNote (mine);
        // Not a multiple of four, so a length recomputed during the failed import would show.
        pattern.states[0].length = 7.0;
        EXPECT_FALSE (MidiImporter::importIntoPattern (pattern, c.file, {}));
        EXPECT_EQ (active (pattern).notes.size(), 1u);
        EXPECT_DOUBLE_EQ (active (pattern).length, 7.0);
        EXPECT_TRUE (zarpo::testing::programLogContains (c.logged + c.file.getFullPathName()));
        EXPECT_EQ (MidiImporter::createPatternFromMidi (c.file), nullptr);
    }
}

TEST (MidiImporter, NewPatternsAreNamedAndNeverEmpty)
{
    auto fromFile = MidiImporter::createPatternFromMidi (fixture ("ends_at_9_5.mid"));
    ASSERT_NE (fromFile, nullptr);
    // The name is the file's name without its extension.
    EXPECT_EQ (fromFile->name, "ends_at_9_5");
    EXPECT_EQ (active (*fromFile).notes.size(), 1u);
    EXPECT_DOUBLE_EQ (active (*fromFile).length, 12.0);
    // A negative loop end means that none is set and the length counts instead.
    EXPECT_DOUBLE_EQ (active (*fromFile).loopEnd, -1.0);
    EXPECT_EQ (fromFile->getNumStates(), 1);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (fixture ("tempo_90_then_60.mid").loadFileAsData (bytes));
    auto fromMemory = MidiImporter::createPatternFromMidiData (bytes.getData(), bytes.getSize(), "Phrase");
    ASSERT_NE (fromMemory, nullptr);
    EXPECT_EQ (fromMemory->name, "Phrase");
    EXPECT_EQ (active (*fromMemory).notes.size(), 2u);

    // Read but holding no note: no pattern.
    juce::MidiMessageSequence silent;
    // A controller event makes the track valid and not empty, yet gives the importer no note.
    silent.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0.0);
    const auto noNotes = midiBytes (silent);
    EXPECT_EQ (MidiImporter::createPatternFromMidiData (noNotes.getData(), noNotes.getSize(), "Quiet"), nullptr);

    const char junk[] = "MThd but not really a MIDI file";
    // The last size is far larger than the junk array, so the importer has to refuse it from the
    // number alone; reading first would run past the array. The first size counts the string's
    // closing zero byte too.
    for (const auto size : { (std::uint64_t) sizeof (junk), (std::uint64_t) 0, (std::uint64_t) MidiImporter::maxFileBytes + 1 })
    {
        SCOPED_TRACE ((juce::int64) size);
        EXPECT_EQ (MidiImporter::createPatternFromMidiData (junk, size, "Junk clip"), nullptr);
    }
    // A null pointer is paired with a size other than 0, so a check for emptiness alone would not
    // catch it.
    EXPECT_EQ (MidiImporter::createPatternFromMidiData (nullptr, 10, "Junk clip"), nullptr);
    EXPECT_TRUE (zarpo::testing::programLogContains ("Failed to parse MIDI data for: Junk clip"));
}

TEST (MidiImporter, DamagedTimingAndHugeFilesStayBounded)
{
    // A frame-based time format of zero frames per second gives times that are no number:
    // those notes are left out instead of reaching the pattern.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 10.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 20.0);
    // The time division sits at offset 12 of the header, after 4 bytes of chunk name, 4 of length,
    // 2 of format and 2 of track count. A set top bit switches it from ticks per quarter note to
    // frames.
    auto bytes = midiBytes (track);
    static_cast<juce::uint8*> (bytes.getData())[12] = 0x80;    // -128 frames per second ...
    static_cast<juce::uint8*> (bytes.getData())[13] = 0x00;    // ... of 0 subframes
    EXPECT_EQ (MidiImporter::createPatternFromMidiData (bytes.getData(), bytes.getSize(), "Frames"), nullptr);

    // Note numbers and velocities that are no MIDI data bytes make no note.
    const unsigned char raw[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 21,
                                  0x00, 0x90, 0xC8, 0x64,  0x00, 0x90, 0x3C, 0xFF,  0x00, 0x90, 0x40, 0x50,
                                  0x83, 0x60, 0x80, 0x40, 0x00,  0x00, 0xFF, 0x2F, 0x00 };
    auto valid = MidiImporter::createPatternFromMidiData (raw, sizeof (raw), "Raw");
    ASSERT_NE (valid, nullptr);
    ASSERT_EQ (active (*valid).notes.size(), 1u);
    EXPECT_EQ (active (*valid).notes[0].pitch, 0x40);
    EXPECT_DOUBLE_EQ (active (*valid).notes[0].duration, 1.0);

    // Many notes never sounding off, all on one key: each ends at the next (linear pairing), and
    // no more than the bound are taken.
    juce::MidiMessageSequence many;
    // Goes 500 over the bound, the number that the log line has to report.
    const int count = MidiImporter::maxImportedNotes + 500;
    for (int i = 0; i < count; ++i)
        many.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), i * 12.0);
    const auto manyBytes = midiBytes (many);
    auto imported = MidiImporter::createPatternFromMidiData (manyBytes.getData(), manyBytes.getSize(), "Many");
    ASSERT_NE (imported, nullptr);
    const auto& notes = active (*imported).notes;
    ASSERT_EQ (notes.size(), (size_t) MidiImporter::maxImportedNotes);
    // The notes are 12 ticks apart, 12 / 480 = 0.025 beat, so pairing alone would give that
    // duration; the importer raises it to its minimum of 0.0625.
    EXPECT_DOUBLE_EQ (notes[0].duration, 0.0625);
    // Shows that the earliest notes are the ones kept: the last of the 16384 starts at 16383 *
    // 0.025 beats.
    EXPECT_DOUBLE_EQ (notes.back().start, (MidiImporter::maxImportedNotes - 1) * 12.0 / 480.0);
    EXPECT_TRUE (zarpo::testing::programLogContains ("MIDI import kept the first 16384 notes and left out 500 more"));
}

TEST (MidiImporter, TempoChangesNeverMoveNotesOffTheTickGrid)
{
    // Tempo and time-signature events spread over two tracks, some sharing a tick; the notes
    // land on ticks over the division whatever the tempo is.
    juce::MidiMessageSequence first, second;
    first.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 0.0);
    first.addEvent (juce::MidiMessage::tempoMetaEvent (650000), 700.0);
    first.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 700.0);
    // Falls on the same tick as the first track's change to 650000, so two tempos compete at tick
    // 700.
    second.addEvent (juce::MidiMessage::tempoMetaEvent (300000), 700.0);
    second.addEvent (juce::MidiMessage::tempoMetaEvent (900000), 1500.0);
    for (int i = 0; i < 12; ++i)
    {
        // Steps of 230 ticks spread the notes from 0 to 2530, across the changes at 700 and 1500;
        // the fourth sounds from 690 to 790, right over the first of them. Each note has its own
        // pitch, so no pairing is in doubt.
        second.addEvent (juce::MidiMessage::noteOn (1, 50 + i, (juce::uint8) 80), i * 230.0);
        second.addEvent (juce::MidiMessage::noteOff (1, 50 + i), i * 230.0 + 100.0);
    }
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (first);
    file.addTrack (second);

    Pattern pattern;
    // Takes the parsed file with its times still in ticks, without going through bytes.
    ASSERT_TRUE (MidiImporter::convertMidiToNotes (file, pattern, {}));
    const auto& notes = active (pattern).notes;
    ASSERT_EQ (notes.size(), 12u);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (notes[i].start, (double) i * 230.0 / 480.0) << i;
        // Looser than the check of the start, which leaves room for the rounding of an end minus a
        // start.
        EXPECT_NEAR (notes[i].duration, 100.0 / 480.0, 1.0e-12) << i;
    }
}

TEST (MidiImporter, OneBeatStepsStayOneBeatApartAcrossASlowerTempo)
{
    // A type-1 file: a tempo track going from 120 to 60 BPM at beat 8, sixteen one-beat steps.
    juce::MidiMessageSequence tempo, notes;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    // Were seconds turned into beats at the first tempo only, the steps would spread from here on:
    // beat 8 falls at 4 s and beat 9 at 5 s, which at 120 BPM would be read as beat 10.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 8 * 96.0);
    for (int step = 0; step < 16; ++step)
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), step * 96.0);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60), step * 96.0 + 48.0);
    }
    juce::MidiFile file;
    file.setTicksPerQuarterNote (96);
    file.addTrack (tempo);
    file.addTrack (notes);
    juce::MemoryOutputStream out;
    ASSERT_TRUE (file.writeTo (out, 1));

    const auto pattern = MidiImporter::createPatternFromMidiData (out.getData(), out.getDataSize(), "steps");
    ASSERT_NE (pattern, nullptr);
    const auto& state = active (*pattern);
    ASSERT_EQ (state.notes.size(), 16u);
    for (size_t step = 0; step < state.notes.size(); ++step)
    {
        EXPECT_DOUBLE_EQ (state.notes[step].start, (double) step) << step;
        EXPECT_DOUBLE_EQ (state.notes[step].duration, 0.5) << step;
    }
    // The last note ends at 15.5, which is rounded up to 16.
    EXPECT_DOUBLE_EQ (state.length, 16.0);
}
