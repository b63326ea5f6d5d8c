/*
 * Checks the built-in loop library against a fixed table of ids, names, byte counts and durations.
 * Clip bytes are written to a temporary folder, where the soxi command line tool reports format
 * and duration and a JUCE reader measures the step across the loop seam; a separate writer program
 * must also produce the same bytes again. The remaining tests turn clips into Waveform nodes and
 * restore a node's audio from its preset id. They need soxi to be installed and
 * ZARPO_WAVE_CLIP_WRITER to name the writer program.
 */
#include "composition/WaveClipLibrary.h"

#include "composition/Waveform.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

using namespace zarpo;

namespace
{
struct ExpectedClip
{
    const char* id;
    const char* name;
    int bytes;
    double seconds;     // as the loop's duration reads, to two decimals
};

// Row order matters: tests find a clip's row as id minus one, so "05" reads row 4, Echo. Bytes and
// seconds agree through 44 header bytes and 4 bytes a frame: (3848772 - 44) / 4 = 962182 frames,
// and 962182 / 44100 gives 21.82 s.
const ExpectedClip expectedClips[] = {
    { "01", "Amber", 813364, 4.61 },    { "02", "Breeze", 2761088, 15.65 }, { "03", "Crystal", 2886592, 16.36 },
    { "04", "Drift", 1801576, 10.21 },  { "05", "Echo", 3848772, 21.82 },   { "06", "Frost", 3848772, 21.82 },
    { "07", "Glaze", 3320516, 18.82 },  { "08", "Haze", 1924408, 10.91 },   { "09", "Ivory", 1924408, 10.91 },
};

// Gives the command's standard output and error as one text, or an empty string when the process
// can't be started, which then fails the caller's comparison.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    // Reading comes before waiting: a child that fills its output pipe blocks until the pipe is
    // drained, so waiting first could use up the whole minute.
    auto out = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return out;
}

struct WaveClipFixture : ::testing::Test
{
    zarpo::testing::ScopedTempDirectory temp;
};
} // namespace

TEST (WaveClipLibrary, ListsTheNineLoopsOnceInIdOrder)
{
    const auto& clips = WaveClipLibrary::getClips();
    ASSERT_EQ (clips.size(), std::size (expectedClips));
    for (size_t i = 0; i < clips.size(); ++i)
    {
        SCOPED_TRACE (expectedClips[i].id);
        EXPECT_EQ (clips[i].id, expectedClips[i].id);
        EXPECT_EQ (clips[i].displayName, expectedClips[i].name);
        EXPECT_EQ (clips[i].size, expectedClips[i].bytes);
        ASSERT_NE (clips[i].data, nullptr);
        EXPECT_EQ (juce::String (clips[i].data, 4), "RIFF");
    }
    EXPECT_EQ (&WaveClipLibrary::getClips(), &clips);
    EXPECT_EQ (WaveClipLibrary::getClips().front().data, clips.front().data);
}

TEST_F (WaveClipFixture, EveryLoopIsSixteenBitStereoAt44100WithItsDurationAndNoSeam)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& clip : WaveClipLibrary::getClips())
    {
        SCOPED_TRACE (clip.id);
        const auto file = temp.getFolder().getChildFile (clip.id + ".wav");
        ASSERT_TRUE (file.replaceWithData (clip.data, (size_t) clip.size));

        // Read by an outside program, as a user's other tools would.
        const auto info = run ({ "soxi", "-r", file.getFullPathName() }).trim() + "/"
                          + run ({ "soxi", "-c", file.getFullPathName() }).trim() + "/"
                          + run ({ "soxi", "-b", file.getFullPathName() }).trim();
        EXPECT_EQ (info, "44100/2/16");
        const auto seconds = run ({ "soxi", "-D", file.getFullPathName() }).trim().getDoubleValue();
        const auto& expected = expectedClips[clip.id.getIntValue() - 1];
        EXPECT_NEAR (seconds, expected.seconds, 0.005);

        // A loop repeats without a click: the step from the last frame back to the first is no
        // larger than the steps inside the file.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        const auto frames = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> audio (2, frames);
        ASSERT_TRUE (reader->read (&audio, 0, frames, 0, true, true));
        for (int c = 0; c < 2; ++c)
        {
            float largestStep = 0.0f;
            for (int i = 1; i < frames; ++i)
                largestStep = std::max (largestStep, std::abs (audio.getSample (c, i) - audio.getSample (c, i - 1)));
            // A silent or constant channel has only zero steps and would pass the seam comparison
            // below as 0 <= 0, so it is ruled out first.
            EXPECT_GT (largestStep, 0.0f);
            EXPECT_LE (std::abs (audio.getSample (c, 0) - audio.getSample (c, frames - 1)), largestStep);
        }
    }
}

TEST_F (WaveClipFixture, TheWriterMakesTheSameBytesAgain)
{
    const auto folder = temp.getFolder().getChildFile ("again");
    ASSERT_TRUE (folder.createDirectory());
    juce::ChildProcess writer;
    ASSERT_TRUE (writer.start (juce::StringArray { ZARPO_WAVE_CLIP_WRITER, folder.getFullPathName() }));
    // Drains the output first, so a full pipe can't hold the writer up during the wait of at most
    // ten minutes.
    writer.readAllProcessOutput();
    ASSERT_TRUE (writer.waitForProcessToFinish (600000));
    ASSERT_EQ (writer.getExitCode(), 0u);
    for (const auto& clip : WaveClipLibrary::getClips())
    {
        SCOPED_TRACE (clip.id);
        juce::MemoryBlock written;
        ASSERT_TRUE (folder.getChildFile (clip.id + ".wav").loadFileAsData (written));
        EXPECT_TRUE (written.matches (clip.data, (size_t) clip.size));
    }
}

TEST_F (WaveClipFixture, AClipBecomesANamedNodeThatRemembersItsId)
{
    const auto& echo = WaveClipLibrary::getClips()[4];
    auto node = WaveClipLibrary::createWaveformFromClip (echo);
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->name, "Echo");
    EXPECT_EQ (node->presetWaveId, "05");
    // Length counts two beats a second: 962182 frames / 44100 = 21.818 s, which gives 43.636
    // beats.
    EXPECT_NEAR ((double) node->length, 962182.0 / 44100.0 * 2.0, 1.0e-6);
    EXPECT_NEAR ((double) node->length, 43.6, 0.05);
    EXPECT_EQ (node->numChannels, 2);
    EXPECT_DOUBLE_EQ (node->audioSampleRate, 44100.0);
    EXPECT_TRUE (node->getAudioFile().existsAsFile());
    EXPECT_EQ (node->getAudioFile().getFileName(), "Echo.wav");
    // A node made from a clip saves its id, not the audio.
    EXPECT_FALSE (node->getState().hasProperty ("embeddedAudio"));

    // With no audio to load, the result is a null pointer rather than a silent node.
    WaveClipLibrary::WaveClipInfo empty { "10", "Wave 10", nullptr, 0 };
    EXPECT_EQ (WaveClipLibrary::createWaveformFromClip (empty), nullptr);
}

TEST_F (WaveClipFixture, RestoringPresetAudioFollowsTheIdOrLeavesTheNodeAlone)
{
    // Ids match as whole text: "5" isn't taken for "05", nor is the extra character in "_05"
    // skipped. "10" lies past the last clip.
    for (const char* id : { "", "10", "5", "_05" })
    {
        SCOPED_TRACE (id);
        Waveform node;
        node.name = "Mine";
        node.presetWaveId = id;
        node.length = 12.0;
        EXPECT_FALSE (WaveClipLibrary::restorePresetAudio (node));
        EXPECT_EQ (node.name, "Mine");
        EXPECT_EQ (node.presetWaveId, id);
        EXPECT_DOUBLE_EQ ((double) node.length, 12.0);
        EXPECT_EQ (node.getAudioFile(), juce::File());
    }

    Waveform node;
    node.presetWaveId = "09";
    // Set before the restore to show that it replaces name, length and audio but keeps the stretch
    // mode and lane switches.
    node.timeStretchMode = 1;
    node.lanes[2].enabled = true;
    ASSERT_TRUE (WaveClipLibrary::restorePresetAudio (node));
    EXPECT_EQ (node.name, "Ivory");
    EXPECT_EQ (node.presetWaveId, "09");
    EXPECT_EQ (node.timeStretchMode, 1);
    EXPECT_TRUE (node.lanes[2].enabled);
    EXPECT_NEAR ((double) node.length, 481091.0 / 44100.0 * 2.0, 1.0e-6);
    EXPECT_TRUE (node.getAudioFile().existsAsFile());
}

TEST_F (WaveClipFixture, ARandomNodeComesFromOneOfTheClips)
{
    for (int i = 0; i < 3; ++i)
    {
        auto node = WaveClipLibrary::createRandomWaveform();
        ASSERT_NE (node, nullptr);
        const auto id = node->presetWaveId.getIntValue();
        // The range checks are fatal because id - 1 indexes the table next. The draw is random, so
        // the checks must hold for whichever clip comes.
        ASSERT_GE (id, 1);
        ASSERT_LE (id, 9);
        EXPECT_EQ (node->name, expectedClips[id - 1].name);
    }
}
