/*
 * Writes scale and mapping files byte for byte into a temporary folder, reads them back with
 * readSCLFile and readKBMFile, and builds a Tuning from the pair. Each case lists notes with their
 * expected ratio to the reference frequency, which covers text encodings, line endings, empty
 * scales and limited key ranges in one loop. A second test checks that pipes and oversized files
 * are turned away with a reason.
 */
#include "core/tuning/Tuning.h"

#include "core/tuning/TuningError.h"
#include "core/tuning/TuningFileText.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarpo::Tunings
{
namespace
{
constexpr double middleCHz = 261.6255653005986;
/** Every key the next degree, key 60 the tonic at middle C. */
const std::string linearAtMiddleC = "! linear\n0\n0\n127\n60\n60\n261.6255653005986\n0\n";
/** Twelve steps of 100 cents. */
const std::string equalTwelve = "equal\n12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n";

// Turns an interval in cents into a frequency ratio: 1200 gives 2, -1200 gives 0.5.
double ofCents (double cents) { return std::exp2 (cents / 1200.0); }

juce::File writeBytes (const juce::File& folder, const char* name, const std::string& bytes)
{
    const auto file = folder.getChildFile (name);
    // Writing raw data keeps byte-order marks and CR LF as the case spells them. EXPECT is used
    // because ASSERT returns without a value and would not compile in a function that returns a
    // file.
    EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    return file;
}

std::string pathOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

/** A note and its frequency as a ratio to the mapping's reference frequency; 0 for a note the
    files leave unmapped. */
struct Pitch
{
    int note;
    double ratio;
};
// A real frequency ratio is above zero, so 0 cannot be mistaken for a pitch, and comparing with it
// exactly is sound because the tables store this same constant.
constexpr double unmapped = 0.0;
} // namespace

TEST (TuningFiles, AreReadAsTheFormatWritesThem)
{
    struct Case
    {
        const char* name;
        std::string scl, kbm;
        std::string description;
        double referenceHz;
        std::vector<Pitch> pitches;
    };
    // With a linear mapping each key is one degree, and the last pitch is the period. For 3/2 and
    // 2/1, note 59 is 1.5 / 2 = 0.75 and note 56, two periods down, is 0.25. In the equal scale
    // note 48 lies 21 keys below 69, so -2100 cents. A range narrower than 0 to 127 unmaps
    // everything outside it, even -1 and 128, while the full range restricts nothing: note 140 is
    // 7100 cents up. The literal is split before "chelle" because c is a hex digit and would join
    // the escape.
    const Case cases[] = {
        { "byte-order mark before a comment", "\xef\xbb\xbf! marked.scl\nMarked\n2\n3/2\n2/1\n", linearAtMiddleC, "Marked",
          middleCHz, { { 60, 1.0 }, { 61, 1.5 }, { 62, 2.0 }, { 59, 0.75 }, { 56, 0.25 } } },
        { "byte-order mark on both files, lines ending in CR LF", "\xef\xbb\xbfMarked\r\n1\r\n3/1\r\n",
          "\xef\xbb\xbf! crlf\r\n0\r\n0\r\n127\r\n60\r\n60\r\n261.6255653005986\r\n0\r\n", "Marked", middleCHz,
          { { 60, 1.0 }, { 61, 3.0 }, { 59, 1.0 / 3.0 } } },
        { "Latin-1 description and comment", "! caf\xe9.scl\nGr\xe9try \xb5-tonal\n1\n700.0\n", linearAtMiddleC,
          "Gr\xc3\xa9try \xc2\xb5-tonal", middleCHz, { { 61, ofCents (700.0) }, { 62, ofCents (1400.0) }, { 59, ofCents (-700.0) } } },
        { "UTF-8 description", "! \xc3\xa9\n\xc3\x89" "chelle \xe2\x80\x94 5 \xe2\x82\xac\n1\n5/1\n", linearAtMiddleC,
          "\xc3\x89" "chelle \xe2\x80\x94 5 \xe2\x82\xac", middleCHz, { { 61, 5.0 }, { 59, 0.2 } } },
        { "no pitches: the tonic alone, repeating at 2/1", "! empty.scl\nTonic only\n0\n", linearAtMiddleC, "Tonic only",
          middleCHz, { { 60, 1.0 }, { 61, 2.0 }, { 63, 8.0 }, { 59, 0.5 }, { 50, std::exp2 (-10.0) } } },
        { "no pitches under a mapping of its own octave", "Tonic only\n0\n", "1\n0\n127\n60\n69\n440.0\n0\n0\n", "Tonic only",
          440.0, { { 69, 1.0 }, { 70, 2.0 }, { 68, 0.5 }, { 60, std::exp2 (-9.0) } } },
        { "blanks around the slash", "Spaced\n4\n 5 / 4\n3 /2 a fifth\n 7/ 4\n2\t/\t1\n", linearAtMiddleC, "Spaced", middleCHz,
          { { 61, 1.25 }, { 62, 1.5 }, { 63, 1.75 }, { 64, 2.0 }, { 65, 2.5 }, { 59, 0.875 } } },
        { "first to last key", equalTwelve, "! 48 to 72\n0\n48\n72\n60\n69\n440.0\n0\n", "equal", 440.0,
          { { 69, 1.0 }, { 48, ofCents (-2100.0) }, { 72, ofCents (300.0) }, { 60, ofCents (-900.0) }, { 47, unmapped },
            { 73, unmapped }, { 0, unmapped }, { 127, unmapped }, { -1, unmapped }, { 128, unmapped } } },
        { "first to last key leaving out the reference key", equalTwelve, "0\n72\n84\n60\n69\n440.0\n0\n", "equal", 440.0,
          { { 72, ofCents (300.0) }, { 84, ofCents (1500.0) }, { 69, unmapped }, { 71, unmapped }, { 85, unmapped } } },
        { "first to last key with a map of its own", equalTwelve,
          "! white keys from 60\n12\n60\n83\n60\n69\n440.0\n12\n0\nx\n2\nx\n4\n5\nx\n7\nx\n9\nx\n11\n", "equal", 440.0,
          { { 60, ofCents (-900.0) }, { 62, ofCents (-700.0) }, { 72, ofCents (300.0) }, { 83, ofCents (1400.0) },
            { 61, unmapped }, { 59, unmapped }, { 84, unmapped }, { 255, unmapped } } },
        { "a full range leaves the notes beyond MIDI mapped", equalTwelve, "0\n0\n127\n60\n69\n440.0\n0\n", "equal", 440.0,
          { { -12, ofCents (-8100.0) }, { 140, ofCents (7100.0) } } },
    };

    testing::TempHome home;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Held by pointer so that the tuning can be built inside the try block and used after it.
        std::unique_ptr<Tuning> read;
        try
        {
            const auto scale = readSCLFile (pathOf (writeBytes (home.getFolder(), "case.scl", c.scl)));
            EXPECT_EQ (scale.description, c.description);
            // A scale read from a file takes its description as its name, and both are UTF-8 even
            // when the file holds Latin-1 bytes.
            EXPECT_EQ (scale.name, c.description);
            read = std::make_unique<Tuning> (scale, readKBMFile (pathOf (writeBytes (home.getFolder(), "case.kbm", c.kbm))));
        }
        catch (const TuningError& error)
        {
            ADD_FAILURE() << "refused: " << error.what();
            // Without this the null pointer would be dereferenced below.
            continue;
        }
        const auto& tuning = *read;
        for (const auto& p : c.pitches)
        {
            SCOPED_TRACE (p.note);
            EXPECT_EQ (tuning.isMidiNoteMapped (p.note), p.ratio != unmapped);
            if (p.ratio == unmapped)
                continue;
            // The table holds frequencies relative to MIDI note 0, so they are scaled to hertz
            // before the comparison.
            const auto hz = Tuning::midiNoteZeroHz * tuning.frequencyForMidiNoteScaledByMidi0 (p.note);
            // The error is measured in cents, so one tolerance of a hundredth of a cent suits low
            // and high notes alike.
            EXPECT_NEAR (1200.0 * std::log2 (hz / (c.referenceHz * p.ratio)), 0.0, 0.01);
        }
    }
}

TEST (TuningFiles, ThatAreNotPlainOrTooLargeAreRefusedWithoutBeingRead)
{
    testing::TempHome home;
    const auto pipe = home.getFolder().getChildFile ("pipe.scl");
    // Opening a pipe for reading blocks until something opens it for writing, and nothing does
    // here. A reader that opened the file before looking at its type would hang the test.
    ASSERT_EQ (::mkfifo (pathOf (pipe).c_str(), 0600), 0);
    const auto large = home.getFolder().getChildFile ("large.kbm");
    {
        // The inner block closes the stream, so all the bytes are on disk before the file is read.
        juce::FileOutputStream out (large);
        ASSERT_TRUE (out.openedOk());
        // One byte over the limit, the smallest size that has to be refused.
        ASSERT_TRUE (out.writeRepeatedByte ('!', (size_t) filetext::maxFileBytes + 1));
    }

    struct Case
    {
        const char* name;
        std::function<void()> read;
        const char* reason;
    };
    const Case cases[] = {
        { "a pipe", [&] { readSCLFile (pathOf (pipe)); }, "is not a plain file" },
        { "a file over the size limit", [&] { readKBMFile (pathOf (large)); }, "is larger than" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            c.read();
            ADD_FAILURE() << "accepted";
        }
        catch (const TuningError& error)
        {
            EXPECT_NE (std::string (error.what()).find (c.reason), std::string::npos) << error.what();
        }
    }
}
} // namespace zarpo::Tunings
