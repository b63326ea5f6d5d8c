/*
 * Builds Tuning objects from parsed scales and mappings and checks the frequencies and mapped
 * flags they give for each note. The default tuning and a just scale on the white keys fix the
 * expected numbers; the other tests cover notes outside the table, pairs of inputs that give no
 * usable tuning, and random text. Construction either yields a finite table or throws TuningError.
 */
#include "core/tuning/Tuning.h"

#include "core/tuning/TuningError.h"
#include "support/TuningFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zarpo::Tunings
{
namespace
{
double hzOf (const Tuning& tuning, int note) { return Tuning::midiNoteZeroHz * tuning.frequencyForMidiNoteScaledByMidi0 (note); }
} // namespace

TEST (Tuning, TheDefaultIsEqualTemperamentWithNote69At440Hz)
{
    const Tuning tuning;
    for (int note = 0; note < 128; ++note)
    {
        SCOPED_TRACE (note);
        // Relative to note 0, twelve keys double the frequency: note 12 gives 2 and note 69 gives
        // 2 to the power 5.75.
        const auto expected = std::exp2 (note / 12.0);
        EXPECT_NEAR (tuning.frequencyForMidiNoteScaledByMidi0 (note) / expected, 1.0, 1e-9);
        EXPECT_NEAR (tuning.logScaledFrequencyForMidiNote (note), note / 12.0, 1e-9);
        EXPECT_TRUE (tuning.isMidiNoteMapped (note));
    }
    EXPECT_NEAR (hzOf (tuning, 69), 440.0, 440.0 * 1e-9);
    EXPECT_EQ (tuning.getScale().name, "Scale from patch");
}

TEST (Tuning, AJustScaleOnTheWhiteKeys)
{
    const Tuning tuning (parseSCLData (testing::justMajorScaleText()), parseKBMData (testing::whiteKeysMappingText()));
    struct Case
    {
        int note;
        double hz;
    };
    // Note 69 is the sixth white key from 60, a ratio of 5/3, so 440 Hz there puts the tonic at
    // 440 * 3 / 5 = 264 Hz. Note 62 is then 264 * 9 / 8 = 297, and notes 48 and 57 are an octave
    // below 60 and 69.
    const Case cases[] = { { 60, 264.0 }, { 62, 297.0 }, { 64, 330.0 }, { 65, 352.0 }, { 67, 396.0 },
                           { 69, 440.0 }, { 71, 495.0 }, { 72, 528.0 }, { 48, 132.0 }, { 57, 220.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        EXPECT_NEAR (hzOf (tuning, c.note), c.hz, c.hz * 1e-9);
        EXPECT_TRUE (tuning.isMidiNoteMapped (c.note));
    }
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (tuning.isMidiNoteMapped (note), ! testing::isBlackKey (note)) << note;
}

TEST (Tuning, NotesBeyondTheTableAreClampedIntoIt)
{
    const Tuning tuning (parseSCLData (testing::justMajorScaleText()), parseKBMData (testing::whiteKeysMappingText()));
    // The table runs from note -256 to 255. Exact equality holds because both calls read the same
    // entry.
    EXPECT_EQ (tuning.frequencyForMidiNoteScaledByMidi0 (-1000), tuning.frequencyForMidiNoteScaledByMidi0 (-256));
    EXPECT_EQ (tuning.frequencyForMidiNoteScaledByMidi0 (1000), tuning.frequencyForMidiNoteScaledByMidi0 (255));
    EXPECT_EQ (tuning.isMidiNoteMapped (1000), tuning.isMidiNoteMapped (255));
}

TEST (Tuning, CombinationsThatCannotSoundAreRefused)
{
    const auto scale = parseSCLData (testing::justMajorScaleText());
    try
    {
        // Note 70 is a black key, which this mapping leaves unmapped.
        Tuning (scale, parseKBMData ("12\n0\n127\n60\n70\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n"));
        ADD_FAILURE() << "accepted";
    }
    catch (const TuningError& error)
    {
        // Searching backwards from position 0 can match nowhere but at the start, so this tests
        // for a prefix.
        EXPECT_EQ (std::string (error.what()).rfind ("Keyboard mapping is tuning an unmapped key. ", 0), 0u) << error.what();
    }

    // Each period a thousand octaves wide: notes far from the reference overflow.
    EXPECT_THROW (Tuning (parseSCLData ("wide\n1\n1200000.0\n"), defaultKeyboardMapping()), TuningError);
}

TEST (Tuning, RandomTextsNeverCrashTheReader)
{
    // Texts made of the pieces these formats are built from, so that many get far into a file.
    const char* pieces[] = { "!", " ", "\n", "\r\n", "x", "/", ".", "-", "0", "1", "2", "7", "12", "127", "128",
                             "440", "99999999999999999999", "3/2", "0/1", "1200.0", "-1", "\t", "\xff", "e" };
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failing text can be found again.
    std::mt19937 random (20261219);
    // The upper bound is inclusive, hence the minus one.
    std::uniform_int_distribution<size_t> piece (0, std::size (pieces) - 1);
    std::uniform_int_distribution<int> length (0, 80);

    const auto scale = parseSCLData (testing::justMajorScaleText());
    const auto mapping = parseKBMData (testing::whiteKeysMappingText());
    int built = 0;
    for (int round = 0; round < 20000; ++round)
    {
        std::string text;
        for (int i = length (random); i > 0; --i)
            text += pieces[piece (random)];
        try
        {
            // Each text is tried as a scale against a good mapping, then as a mapping against a
            // good scale, so one side is known to be valid. An exception other than TuningError
            // escapes and fails the test.
            const Tuning tuning (parseSCLData (text), mapping);
            EXPECT_TRUE (std::isfinite (tuning.logScaledFrequencyForMidiNote (0)));
            ++built;
        }
        catch (const TuningError&)
        {
        }
        try
        {
            const Tuning tuning (scale, parseKBMData (text));
            EXPECT_TRUE (std::isfinite (tuning.logScaledFrequencyForMidiNote (127)));
            ++built;
        }
        catch (const TuningError&)
        {
        }
    }
    // Goes into the test report and shows how many of the 40000 attempts got as far as a complete
    // tuning.
    RecordProperty ("built", built);
}
} // namespace zarpo::Tunings
