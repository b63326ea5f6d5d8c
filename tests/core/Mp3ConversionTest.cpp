/*
 * Turns generated WAV files into MP3s inside a temporary home folder and lets ffmpeg and ffprobe
 * judge the result. To make writing fail, the conversion's global stream opener is replaced for
 * one scope by an opener whose stream accepts a fixed number of bytes. Counting the files in the
 * folder afterwards shows whether a conversion left something behind.
 */
#include "core/Mp3Conversion.h"

#include "support/TempHome.h"
#include "support/ToolOutput.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zarpo
{
namespace
{
using testing::toolOutput;

// At 44.1 kHz the first channel sounds at about 439 Hz (0.0626 * 44100 / 2 pi) and the other at
// half that, so the two differ.
float tone (int channel, int i) { return 0.4f * std::sin ((float) i * (channel == 0 ? 0.0626f : 0.0313f)); }

/** Fails every write once the given number of bytes has gone through. */
class FailingStream : public juce::OutputStream
{
public:
    explicit FailingStream (size_t allowedBytes) : allowed (allowedBytes) {}
    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return (juce::int64) written; }
    bool write (const void*, size_t bytes) override
    {
        // A write passes whole or not at all: with 4000 allowed and 3900 written, 200 more bytes
        // are refused and the count stays 3900.
        if (written + bytes > allowed)
            return false;
        written += bytes;
        return true;
    }

private:
    size_t allowed, written = 0;
};

struct ScopedStreamOpener
{
    explicit ScopedStreamOpener (size_t allowedBytes)
    {
        // The file argument is ignored, so this stream puts nothing on the disk, and each opened
        // stream starts with the full allowance.
        mp3conversion::openStream = [allowedBytes] (const juce::File&) { return std::make_unique<FailingStream> (allowedBytes); };
    }
    // The opener is cleared, not put back to an earlier one, so two of these must not be nested.
    ~ScopedStreamOpener() { mp3conversion::openStream = nullptr; }
};

int filesIn (const juce::File& folder) { return folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"); }
// Hidden files count here, so a temporary file whose name starts with a dot is noticed too.
int allFilesIn (const juce::File& folder) { return folder.getNumberOfChildFiles (juce::File::findFiles, "*"); }
} // namespace

TEST (Mp3Conversion, EncodesWhatFfmpegDecodesWithTheWavsChannelsAndLength)
{
    testing::TempHome home;
    struct Case { const char* name; int channels; int frames; };
    const Case cases[] = {
        { "stereo, 2 s", 2, 88200 },
        { "mono, one channel for left and right", 1, 44100 },
        { "a partial last block", 2, 8192 * 3 + 17 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto wav = home.getFolder().getChildFile ("in.wav");
        const auto mp3 = home.getFolder().getChildFile ("out.mp3");
        mp3.deleteFile();
        ASSERT_TRUE (testing::writeWaveFile (wav, c.channels, 44100.0, c.frames, tone));
        juce::MemoryBlock wavBytes;
        ASSERT_TRUE (wav.loadFileAsData (wavBytes));

        ASSERT_TRUE (mp3conversion::convertWavToMp3 (wav, mp3));
        ASSERT_TRUE (mp3.existsAsFile());
        juce::MemoryBlock after;
        ASSERT_TRUE (wav.loadFileAsData (after));
        EXPECT_TRUE (after == wavBytes);   // the WAV stays as it was

        EXPECT_EQ (toolOutput ({ "ffmpeg", "-v", "error", "-i", mp3.getFullPathName(), "-f", "null", "-" }).trim(), "");
        const auto probe = toolOutput ({ "ffprobe", "-v", "warning", "-show_entries", "stream=channels:format=duration", "-of",
                                         "default=noprint_wrappers=1", mp3.getFullPathName() });
        // ffprobe gives this warning when an MP3 does not state its length and it has to be worked
        // out from the bitrate.
        EXPECT_FALSE (probe.contains ("Estimating duration")) << probe;
        EXPECT_TRUE (probe.contains ("channels=" + juce::String (c.channels))) << probe;
        const auto duration = probe.fromFirstOccurrenceOf ("duration=", false, false).getDoubleValue();
        // MP3 comes in frames of 1152 samples, 26 ms at 44.1 kHz, so padding may make the file
        // slightly longer than the WAV.
        EXPECT_NEAR (duration, c.frames / 44100.0, 0.1) << probe;
        // Only the MP3 and the WAV: no temporary file is left beside them.
        EXPECT_EQ (allFilesIn (home.getFolder()), 2);
        wav.deleteFile();
        mp3.deleteFile();
    }
}

TEST (Mp3Conversion, FailuresLeaveNoMp3AndKeepAnOldFile)
{
    testing::TempHome home;
    const auto wav = home.getFolder().getChildFile ("in.wav");
    const auto mp3 = home.getFolder().getChildFile ("out.mp3");
    // Three seconds must encode to more than 30000 bytes, or the largest allowance below would let
    // the conversion succeed.
    ASSERT_TRUE (testing::writeWaveFile (wav, 2, 44100.0, 44100 * 3, tone));

    // A write that fails part-way, before any byte, and at the flush.
    for (const size_t allowed : { (size_t) 0, (size_t) 4000, (size_t) 30000 })
    {
        SCOPED_TRACE ((int) allowed);
        ScopedStreamOpener failing (allowed);
        EXPECT_FALSE (mp3conversion::convertWavToMp3 (wav, mp3));
        EXPECT_FALSE (mp3.existsAsFile());
        EXPECT_EQ (allFilesIn (home.getFolder()), 1);
    }

    // An earlier MP3 of that name is left byte for byte.
    ASSERT_TRUE (mp3.replaceWithText ("earlier"));
    {
        // The opener goes at the end of this block, so the bad inputs further down fail by
        // themselves and not through the stream.
        ScopedStreamOpener failing (100);
        EXPECT_FALSE (mp3conversion::convertWavToMp3 (wav, mp3));
    }
    EXPECT_EQ (mp3.loadFileAsString(), "earlier");

    // Not a WAV at all, and no file.
    const auto text = home.getFolder().getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    EXPECT_FALSE (mp3conversion::convertWavToMp3 (text, home.getFolder().getChildFile ("x.mp3")));
    EXPECT_FALSE (mp3conversion::convertWavToMp3 (home.getFolder().getChildFile ("missing.wav"), home.getFolder().getChildFile ("y.mp3")));
    EXPECT_EQ (filesIn (home.getFolder()), 3);
}

TEST (Mp3Conversion, AnEmptyWavGivesWhatTheEncoderFlushes)
{
    testing::TempHome home;
    const auto wav = home.getFolder().getChildFile ("empty.wav");
    const auto mp3 = home.getFolder().getChildFile ("empty.mp3");
    ASSERT_TRUE (testing::writeWaveFile (wav, 2, 44100.0, 0, tone));
    // A WAV without frames is valid input, so success is expected and not a refusal.
    EXPECT_TRUE (mp3conversion::convertWavToMp3 (wav, mp3));
    EXPECT_TRUE (mp3.existsAsFile());
}
} // namespace zarpo
