/*
 * Converts real files with the audio export functions and judges the results with the external sox
 * and soxi programs, which must be on the search path. The fixture gives a test its own temporary
 * folder, where sources are written, converted and read back as facts in text form. A conversion
 * that fails must give false and leave the destination's earlier bytes alone, and some tests count
 * the files in the folder to catch leftovers.
 */
#include "composition/AudioExport.h"

#include "engine/PrivateFolder.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace zarpo;

namespace
{
using zarpo::testing::ScopedFileSizeLimit;

// Merges standard output and error into one trimmed string, so a comparison with "" also shows
// that the tool printed no warning. A program that does not start gives a text such as "cannot
// start sox", which matches no expected value and shows up in the failure message.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "cannot start " + command[0];
    // Reading until the output closes comes before the wait; a child with much to say would
    // otherwise block on a full pipe while this side waits for its exit.
    auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return out.trim();
}

/** Rate, channels and bits per sample as Debian's soxi reads them, e.g. "48000/1/16 WAV". */
juce::String soxiFacts (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // One soxi call gives one fact. The type comes back in lower case, hence the conversion that
    // makes it match "WAV".
    return run ({ "soxi", "-r", path }) + "/" + run ({ "soxi", "-c", path }) + "/" + run ({ "soxi", "-b", path }) + " "
           + run ({ "soxi", "-t", path }).toUpperCase();
}

struct AudioExportFixture : ::testing::Test
{
    zarpo::testing::ScopedTempDirectory temp;

    // The default of 4410 samples lasts 0.2 seconds at 22050 Hz; a count of 0 asks for a wave
    // without any audio.
    juce::File stereoWave (const juce::String& name, int samples = 4410)
    {
        const auto file = temp.getFolder().getChildFile (name);
        // The peak of 0.25 stays far from clipping, and the offset of 9 samples shifts the second
        // channel by 0.45 radians, so the two channels differ.
        zarpo::testing::writeWaveFile (file, 2, 22050.0, samples, [] (int c, int i) { return 0.25f * std::sin (0.05f * (float) (i + 9 * c)); });
        return file;
    }
};
} // namespace

TEST_F (AudioExportFixture, AMono48kFlacBecomesAMono16BitWaveAt48k)
{
    const auto flac = temp.getFolder().getChildFile ("tone.flac");
    // The source has 24 bits, so the 16 bits found later come from the conversion and not from the
    // source.
    ASSERT_EQ (run ({ "sox", "-n", "-r", "48000", "-c", "1", "-b", "24", flac.getFullPathName(), "synth", "0.5", "sine", "440" }), "");
    const auto wav = temp.getFolder().getChildFile ("tone.wav");
    ASSERT_TRUE (audioexport::writeSourceToWav (flac, wav));
    EXPECT_EQ (soxiFacts (wav), "48000/1/16 WAV");
    // Half a second at 48000 Hz is 24000 samples, so neither the rate nor the length has changed.
    EXPECT_EQ (run ({ "soxi", "-s", wav.getFullPathName() }), "24000");
    // Nothing but the destination is left in the folder.
    EXPECT_EQ (temp.getFolder().findChildFiles (juce::File::findFiles, false).size(), 2);
}

TEST_F (AudioExportFixture, UnreadableSourcesGiveFalseAndLeaveTheDestination)
{
    const auto destination = temp.getFolder().getChildFile ("kept.wav");
    const auto empty = temp.getFolder().getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());
    const auto text = temp.getFolder().getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const auto noSamples = stereoWave ("silent.wav", 0);

    // Headers that claim more samples than a 32-bit count holds, or than the file holds.
    auto lyingHeader = [this] (const char* name, int bits, juce::uint32 dataBytes)
    {
        // Builds a 44-byte header for mono PCM at 8000 Hz, followed by just 64 data bytes whatever
        // dataBytes claims.
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The size field counts what follows it: 36 more header bytes plus the data. The sum is
        // unsigned, so for 0xfffffff0 it wraps round to 20.
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (8000);
        out.writeInt (8000 * bits / 8);
        out.writeShort ((short) (bits / 8));
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        for (int i = 0; i < 64; ++i)
            out.writeByte ((char) i);
        const auto file = temp.getFolder().getChildFile (name);
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    };
    // At one byte per sample this claims 4294967280 samples, above the signed 32-bit maximum of
    // 2147483647.
    const auto beyondCount = lyingHeader ("beyond_count.wav", 8, 0xfffffff0u);
    // At two bytes per sample this claims 1073741816 samples, which fits a 32-bit count, while the
    // file holds only 32.
    const auto beyondFile = lyingHeader ("beyond_file.wav", 16, 0x7ffffff0u);

    // The list also holds a path that does not exist and the folder itself, so opening can fail as
    // well as decoding.
    for (const auto& source : { empty, text, noSamples, temp.getFolder().getChildFile ("missing.wav"), temp.getFolder(), beyondCount,
                                beyondFile })
    {
        SCOPED_TRACE (source.getFileName());
        // The destination is written afresh for each source, so damage done in one round cannot
        // hide or cause a failure in the next.
        ASSERT_TRUE (destination.replaceWithText ("older"));
        EXPECT_FALSE (audioexport::writeSourceToWav (source, destination));
        EXPECT_EQ (destination.loadFileAsString(), "older");
    }
}

TEST_F (AudioExportFixture, AFileConvertsOntoItself)
{
    // A float file becomes a 16-bit file of the same samples in place.
    const auto file = temp.getFolder().getChildFile ("self.wav");
    ASSERT_EQ (run ({ "sox", "-n", "-r", "22050", "-c", "2", "-e", "floating-point", "-b", "32", file.getFullPathName(), "synth", "0.2",
                      "sine", "300" }), "");
    // With one path for both ends, the old samples must stay readable until the new file is
    // complete.
    ASSERT_TRUE (audioexport::writeSourceToWav (file, file));
    EXPECT_EQ (soxiFacts (file), "22050/2/16 WAV");
    EXPECT_EQ (run ({ "soxi", "-s", file.getFullPathName() }), "4410");
}

TEST_F (AudioExportFixture, AWriteThatFailsHalfwayLeavesTheOldDestinationWhole)
{
    // The source and the old file are the only two files in the folder, which the count after the
    // failed write relies on.
    const auto source = stereoWave ("long.wav", 44100);     // about 176 kB as 16-bit
    const auto destination = temp.getFolder().getChildFile ("old.wav");
    const auto older = stereoWave ("old.wav", 100);
    juce::MemoryBlock before;
    ASSERT_TRUE (older.loadFileAsData (before));
    {
        // The limit of 65536 bytes lets the write begin and stops it after about a third of the
        // 176400 sample bytes. The inner block ends the limit before the later conversion needs
        // room.
        const ScopedFileSizeLimit fullDisk (64 * 1024);
        EXPECT_FALSE (audioexport::writeSourceToWav (source, destination));
    }
    juce::MemoryBlock after;
    ASSERT_TRUE (destination.loadFileAsData (after));
    // The whole content is compared, so a changed header or a shortened file fails as surely as
    // changed samples.
    EXPECT_EQ (after, before);
    EXPECT_EQ (temp.getFolder().findChildFiles (juce::File::findFiles, false).size(), 2);

    // With room again the same conversion goes through.
    EXPECT_TRUE (audioexport::writeSourceToWav (source, destination));
    EXPECT_EQ (run ({ "soxi", "-s", destination.getFullPathName() }), "44100");
}

TEST_F (AudioExportFixture, TemporaryWavesGetLegalNamesInThePrivateFolder)
{
    const auto source = stereoWave ("source.wav");
    const auto folder = engine::privatefolder::userRoot();
    ASSERT_NE (folder, juce::File());

    struct Case
    {
        const char* name;
        const char* fileName;
    };
    // Slashes and colons are dropped while dots and blanks stay, so "../../escape" keeps its four
    // dots and becomes "....escape.wav". When nothing is left, as with "/:", the name falls back
    // to "audio".
    const Case cases[] = {
        { "Loop 1/2: take", "Loop 12 take.wav" },
        { "", "audio.wav" },
        { "../../escape", "....escape.wav" },
        { "/:", "audio.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto written = audioexport::writeSourceToTempWav (source, c.name);
        EXPECT_EQ (written.getFileName(), c.fileName);
        // The parent is checked apart from the name, because a path with ".." in it could have a
        // fitting file name and still lie elsewhere.
        EXPECT_EQ (written.getParentDirectory(), folder);
        EXPECT_EQ (soxiFacts (written), "22050/2/16 WAV");
    }
    // An existing file of that name is replaced.
    ASSERT_TRUE (folder.getChildFile ("audio.wav").replaceWithText ("older"));
    EXPECT_EQ (audioexport::writeSourceToTempWav (source, ""), folder.getChildFile ("audio.wav"));
    EXPECT_EQ (soxiFacts (folder.getChildFile ("audio.wav")), "22050/2/16 WAV");

    // Failure is reported as an empty File, so a caller has to compare the result with
    // juce::File() before using it.
    EXPECT_EQ (audioexport::writeSourceToTempWav (temp.getFolder().getChildFile ("missing.wav"), "x"), juce::File());
}
