/*
 * Tests youtubeloop from the outside: cutting a source into eight blended pieces, decoding within
 * limits on channels and length, and writing the loop as a 16-bit WAV. The slicing tests hand in a
 * recorder of random starts and rebuild the expected samples from the starts it kept. The decoding
 * tests use a reader that makes up its samples, so a huge length costs nothing to report. Tests
 * that call getWavesFolder create a TempHome first, because the folder is looked up under the home
 * in force at that moment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "composition/ChildProcessRunner.h"
#include "composition/YouTubeLoop.h"
#include "support/TempHome.h"

using namespace zarpo;

namespace
{
/** Every sample different, so a piece copied from the wrong place shows. */
juce::AudioBuffer<float> distinctSource (int channels, int samples)
{
    juce::AudioBuffer<float> source (channels, samples);
    // Each channel is shifted by one radian, so swapped channels show too. The peak stays below
    // 0.6 (0.5 from the sine plus at most 0.096), so a later 16-bit write does not clip.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            source.setSample (c, i, 0.5f * std::sin (0.0137f * (float) i + (float) c) + 0.001f * (float) (i % 97));
    return source;
}

/** Hands out seeded starts and remembers them. */
struct RecordingDraw
{
    // The fixed seed gives every new RecordingDraw the same run of numbers, so a failure can be
    // repeated.
    std::mt19937 generator { 1234 };
    std::vector<int> starts;
    std::vector<int> maxima;

    youtubeloop::StartDraw function()
    {
        // The lambda keeps a pointer to this object, so the object must stay in place and outlive
        // the slicing call.
        return [this] (int maxStart)
        {
            maxima.push_back (maxStart);
            // Both ends are included: maxStart itself can be drawn, and a limit of 0 is valid and
            // gives 0.
            starts.push_back (std::uniform_int_distribution<int> (0, maxStart) (generator));
            return starts.back();
        };
    }
};

/** A reader of any reported size whose samples hold their channel number. */
class FakeReader : public juce::AudioFormatReader
{
public:
    // The null stream is enough because readSamples makes its own data.
    FakeReader (int channels, juce::int64 length) : juce::AudioFormatReader (nullptr, "fake")
    {
        numChannels = (unsigned int) channels;
        lengthInSamples = length;
        sampleRate = 48000.0;
        bitsPerSample = 32;
        // With this flag JUCE takes the int buffers filled by readSamples as float data, which is
        // why they are cast there.
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64,
                      int numSamples) override
    {
        // JUCE may pass a null pointer for a channel it does not want, so each one is tested
        // before writing.
        for (int c = 0; c < numDestChannels; ++c)
            if (auto* dest = reinterpret_cast<float*> (destChannels[c]))
                for (int i = 0; i < numSamples; ++i)
                    dest[startOffsetInDestBuffer + i] = (float) (c + 1);
        return true;
    }
};

// Asks SoX's soxi for one header value and returns it as trimmed text. If the tool cannot be
// started, the returned sentence makes the caller's comparison fail and shows why.
juce::String soxi (const char* option, const juce::File& file)
{
    ChildProcessRunner process;
    if (! process.start ({ "soxi", option, file.getFullPathName() }))
        return "soxi could not be started";
    return juce::String (process.readAllUntilExit()).trim();
}

juce::AudioBuffer<float> readBack (const juce::File& file)
{
    return youtubeloop::decodeFile (file, {}).buffer;
}

const youtubeloop::StopTest neverStop = [] { return false; };
} // namespace

TEST (YouTubeLoop, CutsEightPiecesAndBlendsEveryJoin)
{
    struct Case
    {
        const char* name;
        int sourceSamples;
        double sampleRate, seconds;
        // A piece is an eighth of the loop, rounded down but at least 1: 100,001 / 8 gives 12,500,
        // while 5 / 8 gives 0 and is raised to 1.
        int expectedLength, expectedPiece;
        // False when the source is shorter than one piece: 3,000 samples cannot fill 3,750, so
        // nothing is drawn and each piece copies from sample 0, with silence where the source has
        // ended.
        bool randomStarts;
    };
    const Case cases[] = {
        { "4 beats at 120 BPM from a 44.1 kHz source", 44100, 44100.0, 2.0, 88200, 11025, true },
        { "100,001 samples leave one silent sample", 50000, 100001.0, 1.0, 100001, 12500, true },
        { "3 s source for a 30 s loop copies its start", 3000, 1000.0, 30.0, 30000, 3750, false },
        { "5 s source for a 30 s loop takes random starts", 5000, 1000.0, 30.0, 30000, 3750, true },
        { "a loop shorter than eight samples", 100, 5.0, 1.0, 5, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = distinctSource (2, c.sourceSamples);
        RecordingDraw draw;
        const auto loop = youtubeloop::sliceAndConcatenate (source, c.sampleRate, c.seconds, draw.function(), neverStop);

        ASSERT_EQ (loop.getNumSamples(), c.expectedLength);
        ASSERT_EQ (loop.getNumChannels(), 2);
        // Eight starts are drawn even for the five-sample loop, whose last three pieces lie past
        // its end.
        ASSERT_EQ (draw.starts.size(), c.randomStarts ? 8u : 0u);
        for (int m : draw.maxima)
            EXPECT_EQ (m, c.sourceSamples - c.expectedPiece);

        const int piece = c.expectedPiece;
        const int fade = std::min (piece, 64);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* out = loop.getReadPointer (ch);
            const float* in = source.getReadPointer (ch);
            for (int k = 0; k < 8; ++k)
            {
                const int w = k * piece;
                const int start = c.randomStarts ? draw.starts[(size_t) k] : 0;
                // In the five-sample loop this is 0 for piece 5 and negative for the two after it,
                // so nothing is compared there.
                const int count = std::min (piece, c.expectedLength - w);
                for (int i = 0; i < count; ++i)
                {
                    const float fresh = (c.randomStarts || i < c.sourceSamples) ? in[start + i] : 0.0f;
                    float expected = fresh;
                    // The start of a piece is mixed with the finished output just before the join.
                    // With a fade of 64, sample 0 repeats out[w - 64], sample 32 is half old and
                    // half new, and sample 63 is 63/64 new. With one-sample pieces t is 0, so the
                    // whole loop repeats its first sample.
                    if (k > 0 && i < fade && w - fade + i >= 0)
                    {
                        const float t = (float) i / (float) fade;
                        expected = out[w - fade + i] * (1.0f - t) + fresh * t;
                    }
                    ASSERT_NEAR (out[w + i], expected, 1.0e-6f) << "channel " << ch << " piece " << k << " sample " << i;
                }
            }
            // Rounding down can leave samples that no piece covers: 8 * 12,500 is 100,000, so
            // index 100,000 must be silent.
            for (int i = 8 * piece; i < c.expectedLength; ++i)
                EXPECT_EQ (out[i], 0.0f) << "tail sample " << i;
        }
    }
}

TEST (YouTubeLoop, StopsBeforeTheNextPieceAndKeepsWhatWasBuilt)
{
    const auto source = distinctSource (1, 44100);
    RecordingDraw draw;
    int tests = 0;
    // The stop test answers false three times, then true. Three drawn starts therefore show that
    // it is asked once per piece, before that piece's start is drawn.
    const auto loop = youtubeloop::sliceAndConcatenate (source, 44100.0, 2.0, draw.function(), [&] { return ++tests > 3; });

    ASSERT_EQ (loop.getNumSamples(), 88200);
    EXPECT_EQ (draw.starts.size(), 3u);
    // The first piece has nothing before it to blend with, so it is an exact copy.
    EXPECT_EQ (loop.getSample (0, 100), source.getSample (0, draw.starts[0] + 100));
    EXPECT_EQ (loop.getMagnitude (0, 3 * 11025, 88200 - 3 * 11025), 0.0f);
}

TEST (YouTubeLoop, DecodesAtMostEightChannelsAndTheLengthLimit)
{
    FakeReader tenChannels (10, 1000);
    const auto decoded = youtubeloop::decode (tenChannels, neverStop);
    ASSERT_EQ (decoded.buffer.getNumChannels(), 8);
    ASSERT_EQ (decoded.buffer.getNumSamples(), 1000);
    EXPECT_EQ (decoded.sampleRate, 48000.0);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ (decoded.buffer.getSample (c, 999), (float) (c + 1));

    // A huge reported length is cut before anything is allocated, and an allocation that fails
    // ends in the empty result instead of ending the program.
    FakeReader huge (10, 200'000'000);
    int askedChannels = 0, askedSamples = 0;
    // This function takes the place of decode's own allocation, so the test sees the limited size
    // without using that much memory.
    const auto failed = youtubeloop::decode (huge, neverStop, [&] (juce::AudioBuffer<float>&, int channels, int samples)
    {
        askedChannels = channels;
        askedSamples = samples;
        throw std::bad_alloc();
    });
    EXPECT_EQ (askedChannels, 8);
    EXPECT_EQ (askedSamples, 86'400'000);
    EXPECT_EQ (failed.buffer.getNumSamples(), 0);
    EXPECT_EQ (failed.buffer.getNumChannels(), 0);
    EXPECT_EQ (failed.sampleRate, 0.0);

    FakeReader empty (2, 0);
    EXPECT_EQ (youtubeloop::decode (empty, neverStop).buffer.getNumChannels(), 0);
}

TEST (YouTubeLoop, WritesSixteenBitLoopsThatSoxReadsBack)
{
    zarpo::testing::TempHome home;
    const auto folder = youtubeloop::getWavesFolder();
    EXPECT_EQ (folder, home.getFolder().getChildFile ("Documents/Zarpo/Waves"));

    struct Case
    {
        const char* name;
        int channels;
        double sampleRate, seconds;
        const char* expectedSamples;
    };
    const Case cases[] = {
        { "stereo at 44.1 kHz", 2, 44100.0, 2.0, "88200" },
        { "four channels at 48 kHz", 4, 48000.0, 1.5, "72000" },
        { "an odd length", 1, 22050.0, 0.5, "11025" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = distinctSource (c.channels, 30000);
        RecordingDraw draw;
        const auto loop = youtubeloop::sliceAndConcatenate (source, c.sampleRate, c.seconds, draw.function(), neverStop);
        const auto file = youtubeloop::writeWav (loop, c.sampleRate, c.name, folder);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (soxi ("-r", file), juce::String ((int) c.sampleRate));
        EXPECT_EQ (soxi ("-c", file), juce::String (c.channels));
        EXPECT_EQ (soxi ("-s", file), c.expectedSamples);
        EXPECT_EQ (soxi ("-b", file), "16");
    }

    // A WAV file with four channels decodes to four channels again.
    const auto four = youtubeloop::decodeFile (folder.getChildFile ("yt_four channels at 48 kHz.wav"), neverStop);
    EXPECT_EQ (four.buffer.getNumChannels(), 4);
    EXPECT_EQ (four.sampleRate, 48000.0);
}

TEST (YouTubeLoop, TheSameIdTwiceLeavesOneFileWithTheSecondLoop)
{
    zarpo::testing::TempHome home;
    const auto folder = youtubeloop::getWavesFolder();
    // The loops differ in length and in value, so a surviving first loop fails the checks below.
    juce::AudioBuffer<float> first (1, 1000), second (1, 2000);
    first.clear();
    for (int i = 0; i < 2000; ++i)
        second.setSample (0, i, 0.25f);

    youtubeloop::writeWav (first, 44100.0, "same", folder);
    const auto file = youtubeloop::writeWav (second, 44100.0, "same", folder);

    // Hidden files count too: no temporary copy may be left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    const auto back = readBack (file);
    ASSERT_EQ (back.getNumSamples(), 2000);
    EXPECT_NEAR (back.getSample (0, 1999), 0.25f, 1.0e-3f);
}

TEST (YouTubeLoop, SlicersFinishingAtOnceAllWriteIntoAFolderNoneOfThemFound)
{
    // Several slicers finishing at the same moment in a fresh home all make Documents, Zarpo and
    // Waves at once; one losing a race on a parent level must still get its file written.
    zarpo::testing::TempHome home;
    juce::AudioBuffer<float> loop (1, 100);
    loop.clear();
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        // Each round needs a path that does not exist yet, because the race is over once the
        // parents are made.
        const auto folder = home.getFolder().getChildFile ("round" + juce::String (round) + "/Documents/Zarpo/Waves");
        std::atomic<int> written { 0 };
        std::vector<std::thread> slicers;
        // The thread number is copied because the loop variable moves on while the thread runs.
        // The rest is shared by reference, which holds because the threads are joined before the
        // round ends.
        for (int t = 0; t < 8; ++t)
            slicers.emplace_back ([&, t] {
                if (youtubeloop::writeWav (loop, 44100.0, "id" + juce::String (t), folder).existsAsFile())
                    ++written;
            });
        for (auto& s : slicers)
            s.join();
        EXPECT_EQ (written.load(), 8);
    }
}

TEST (YouTubeLoop, AnIdFromOutsideNeverLeavesTheWavesFolder)
{
    zarpo::testing::TempHome home;
    const auto folder = youtubeloop::getWavesFolder();
    juce::AudioBuffer<float> loop (1, 100);
    loop.clear();
    for (const char* id : { "../../escape", "a/b/c", "..", "/etc/passwd" })
    {
        SCOPED_TRACE (id);
        const auto file = youtubeloop::writeWav (loop, 44100.0, id, folder);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_TRUE (file.getFileName().startsWith ("yt_"));
    }
    // Two levels above Documents/Zarpo/Waves is Documents, where the first id would lead if it
    // were taken as a path.
    EXPECT_FALSE (home.getFolder().getChildFile ("Documents/escape.wav").exists());
}

TEST (YouTubeLoop, AFolderThatCannotBeMadeGivesNoFile)
{
    zarpo::testing::TempHome home;
    const auto blocker = home.getFolder().getChildFile ("not-a-folder");
    // A plain file stands where a parent folder is needed, so Waves cannot be made below it.
    blocker.replaceWithText ("x");
    juce::AudioBuffer<float> loop (1, 10);
    loop.clear();
    EXPECT_EQ (youtubeloop::writeWav (loop, 44100.0, "id", blocker.getChildFile ("Waves")), juce::File());
}
