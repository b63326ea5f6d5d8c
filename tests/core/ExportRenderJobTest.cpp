/*
 * Runs whole export jobs on a small two-track song and checks what is left behind: file names and
 * audio formats, the progress texts in order, the outcome flags, and an edit without temporary
 * clips. A test takes a Setup from setupFor, changes the fields it is about, sets totalSteps and
 * builds the job from it. Most tests then go through run, which frees the playback context, runs
 * the job and returns the progress it reported. The files are listed relative to folder and probed
 * with soxi and ffmpeg, or read back as samples.
 */
#include "core/ExportRenderJob.h"

#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Clip.h"
#include "engine/Edit.h"
#include "engine/TransportControl.h"
#include "support/ProgramLog.h"
#include "support/SongProject.h"
#include "support/ToolOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using testing::toolOutput;
using Steps = std::vector<std::pair<juce::String, juce::String>>;   // (progress as "k/n", text)

/** The small song of the support folder, its drums on an instrument too, with the master track;
    exported as "Song" at 120 BPM with two tracks A and B and two sections of 2 s. */
class ExportRenderJobTest : public ::testing::Test
{
protected:
    // The tempo agrees with the "120bpm" tag only because setupFor writes that tag as fixed text;
    // a change of one needs the other, and the expected file names too.
    void SetUp() override
    {
        song.project->setTempo (120.0);
        drumSynth = song.giveDrumsAnInstrument();
        song.project->ensureMasterTrack();
        folder = song.home.getFolder().getChildFile ("Song_Export");
        ASSERT_TRUE (folder.createDirectory());
    }

    // Scope 0 exports the whole range and 1 the sections; output 0 writes one mix and 1 a file per
    // track. totalSteps is left to the caller, since it depends on these choices. The pointers
    // lead into song, which must outlive the job.
    ExportRenderJob::Setup setupFor (int scope, int output, bool mp3, double seconds = 4.0)
    {
        ExportRenderJob::Setup setup;
        setup.project = song.project.get();
        setup.edit = song.project->getEdit();
        setup.scope = scope;
        setup.trackOutput = output;
        setup.exportMp3 = mp3;
        setup.renderLengthSeconds = seconds;
        setup.exportFolder = folder;
        setup.baseName = "Song";
        setup.nameTag = "120bpm";
        // The last value leads the file name of the track: A with 1 becomes 01_A_120bpm.wav.
        setup.tracks = { { song.melodySynth->track.get(), "A", 1 }, { drumSynth->track.get(), "B", 2 } };
        setup.sections = { { "Intro", 0.0, 2.0 }, { "Verse", 2.0, 4.0 } };
        return setup;
    }

    /** Runs the job as the export does: the live context freed first. */
    Steps run (ExportRenderJob& job, int totalSteps)
    {
        Steps steps;
        // The callback writes into the local steps by reference, so it is good only until this
        // function returns. Running the same job again means coming through here again, which
        // installs a new one.
        job.onProgress = [&steps, totalSteps] (double progress, const juce::String& text)
        {
            // Progress arrives as a fraction and is turned back into a step number: 0.25 of 4
            // steps gives "1/4". Rounding absorbs the error of fractions such as 1/6. totalSteps
            // must equal the setup's, or the labels shift.
            steps.push_back ({ juce::String (juce::roundToInt (progress * totalSteps)) + "/" + juce::String (totalSteps), text });
        };
        song.project->getEdit()->getTransport().freePlaybackContext();
        job.run();
        return steps;
    }

    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        // The search is recursive, so a file in a section's folder shows up as
        // "01_Intro/01_A_120bpm.wav".
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
            names.add (file.getRelativePathFrom (folder));
        // The order of a directory listing is not defined, so names are sorted before they are
        // compared.
        names.sort (false);
        return names;
    }

    // Looks through the clips of the audio tracks for the exact name that marks a clip put there
    // for an export. Zero is expected after a finished job and after a cancelled one.
    int temporaryClips() const
    {
        int count = 0;
        for (auto* track : song.project->getEdit()->getAudioTracks())
            for (auto* clip : track->getClips())
                count += clip->getName() == "_zarpo_export" ? 1 : 0;
        return count;
    }

    // Asks for one header value: -b is bits per sample, -r the sample rate, -s the samples per
    // channel, -c the channels. Trimming drops the line end so that the text can be compared
    // exactly.
    static juce::String soxi (const char* option, const juce::File& file)
    {
        return toolOutput ({ "soxi", option, file.getFullPathName() }).trim();
    }

    testing::SongProject song;
    PluginNode* drumSynth = nullptr;
    // setupFor copies this path, so a test that points it elsewhere must do so before asking for a
    // setup.
    juce::File folder;
};

// Sorts as filesInFolder does, so an expected list can be written in whatever order reads best.
juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}
} // namespace

TEST_F (ExportRenderJobTest, WholeRangeMixWithMp3)
{
    auto setup = setupFor (0, 0, true);
    setup.totalSteps = 4;
    ExportRenderJob job (setup);
    const auto steps = run (job, 4);

    EXPECT_TRUE (job.succeeded());
    EXPECT_FALSE (job.mp3Failed());
    EXPECT_EQ (filesInFolder(), sorted ({ "Song_120bpm_Mix.wav", "Song_120bpm_Mix.mp3" }));
    const Steps expected { { "0/4", "Pre-rendering MIDI..." }, { "1/4", "Rendering audio..." }, { "2/4", "Converting to MP3..." } };
    EXPECT_EQ (steps, expected);
    EXPECT_EQ (temporaryClips(), 0);

    const auto wav = folder.getChildFile ("Song_120bpm_Mix.wav");
    EXPECT_EQ (soxi ("-b", wav), "24");
    EXPECT_EQ (soxi ("-r", wav), "44100");
    // 4 s at 44100 Hz are 176400 samples per channel.
    EXPECT_EQ (soxi ("-s", wav), "176400");
    EXPECT_EQ (soxi ("-c", wav), "2");
    const auto mp3 = folder.getChildFile ("Song_120bpm_Mix.mp3");
    // Decodes the whole MP3 and discards the audio; at this log level ffmpeg prints only errors,
    // so empty text is the pass.
    EXPECT_EQ (toolOutput ({ "ffmpeg", "-v", "error", "-i", mp3.getFullPathName(), "-f", "null", "-" }).trim(), "");
}

// Per-track output over the whole range still ends with a mix: the tracks are announced at 1/5 and
// 2/5, the mix at 3/5.
TEST_F (ExportRenderJobTest, WholeRangePerTrackWritesEachTrackAndTheMix)
{
    auto setup = setupFor (0, 1, false);
    setup.totalSteps = 5;
    setup.includeMasteringChain = true;
    ExportRenderJob job (setup);
    const auto steps = run (job, 5);

    EXPECT_TRUE (job.succeeded());
    EXPECT_EQ (filesInFolder(), sorted ({ "01_A_120bpm.wav", "02_B_120bpm.wav", "Song_120bpm_Mix.wav" }));
    const Steps expected { { "0/5", "Pre-rendering MIDI..." }, { "1/5", "Rendering track: A" },
                           { "2/5", "Rendering track: B" }, { "3/5", "Rendering mix..." } };
    EXPECT_EQ (steps, expected);
    for (const auto& name : filesInFolder())
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (soxi ("-b", folder.getChildFile (name)), "24");
        EXPECT_EQ (soxi ("-s", folder.getChildFile (name)), "176400");
    }
    // The text stops at "(bits=" so that the check does not depend on the value logged there.
    EXPECT_TRUE (testing::programLogContains ("Export: rendering 'A' -> 01_A_120bpm.wav (bits="));
    EXPECT_EQ (temporaryClips(), 0);
}

TEST_F (ExportRenderJobTest, SectionsMixedOneFilePerSectionWithSafeNames)
{
    auto setup = setupFor (1, 0, true);
    // A slash in a file name would split it into folders, so the file is named A_B while the
    // progress text keeps "A/B". The second section lasts 1.5 s, which gives 1.5 * 44100 = 66150
    // samples below.
    setup.sections = { { "A/B", 0.0, 2.0 }, { "Verse", 2.0, 3.5 } };
    setup.totalSteps = 6;
    ExportRenderJob job (setup);
    const auto steps = run (job, 6);

    EXPECT_TRUE (job.succeeded());
    EXPECT_EQ (filesInFolder(), sorted ({ "01_A_B_120bpm_Mix.wav", "01_A_B_120bpm_Mix.mp3", "02_Verse_120bpm_Mix.wav",
                                          "02_Verse_120bpm_Mix.mp3" }));
    const Steps expected { { "0/6", "Pre-rendering MIDI..." },   { "1/6", "Rendering section: A/B" },
                           { "2/6", "Converting to MP3: A/B" },   { "3/6", "Rendering section: Verse" },
                           { "4/6", "Converting to MP3: Verse" } };
    EXPECT_EQ (steps, expected);
    EXPECT_EQ (soxi ("-s", folder.getChildFile ("01_A_B_120bpm_Mix.wav")), "88200");
    EXPECT_EQ (soxi ("-s", folder.getChildFile ("02_Verse_120bpm_Mix.wav")), "66150");
}

// Tracks stay WAV inside a folder per section, while the section mixes lie beside these folders as
// MP3 alone. Rendering such a mix has no announcement of its own: after track B at 2/8 comes the
// conversion at 3/8.
TEST_F (ExportRenderJobTest, SectionsPerTrackWithMp3KeepsTheMixesAsMp3Only)
{
    auto setup = setupFor (1, 1, true);
    setup.totalSteps = 8;
    ExportRenderJob job (setup);
    const auto steps = run (job, 8);

    EXPECT_TRUE (job.succeeded());
    EXPECT_EQ (filesInFolder(), sorted ({ "01_Intro/01_A_120bpm.wav", "01_Intro/02_B_120bpm.wav", "02_Verse/01_A_120bpm.wav",
                                          "02_Verse/02_B_120bpm.wav", "01_Intro_120bpm_Mix.mp3", "02_Verse_120bpm_Mix.mp3" }));
    const Steps expected { { "0/8", "Pre-rendering MIDI..." },    { "1/8", "Rendering: Intro / A" },
                           { "2/8", "Rendering: Intro / B" },     { "3/8", "Converting to MP3: Intro" },
                           { "4/8", "Rendering: Verse / A" },     { "5/8", "Rendering: Verse / B" },
                           { "6/8", "Converting to MP3: Verse" } };
    EXPECT_EQ (steps, expected);
}

TEST_F (ExportRenderJobTest, MasteringFlagPutsTheChainInTheStem)
{
    std::vector<float> peaks;
    for (const bool mastering : { false, true })
    {
        SCOPED_TRACE (mastering);
        // Both passes write 01_A_120bpm.wav, so each gets a folder of its own.
        folder = song.home.getFolder().getChildFile (mastering ? "with" : "without");
        ASSERT_TRUE (folder.createDirectory());
        auto setup = setupFor (0, 1, false);
        setup.tracks.resize (1);
        setup.includeMasteringChain = mastering;
        setup.totalSteps = 4;
        ExportRenderJob job (setup);
        run (job, 4);
        ASSERT_TRUE (job.succeeded());

        const auto file = folder.getChildFile ("01_A_120bpm.wav");
        juce::WavAudioFormat format;
        // The reader takes over the released stream; the true has the format delete it when the
        // file can't be opened.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        peaks.push_back (audio.getMagnitude (0, audio.getNumSamples()));
    }
    ASSERT_EQ (peaks.size(), 2u);
    // Makes sure the stem has sound without the chain, so that the comparison below is not made
    // against silence.
    EXPECT_GT (peaks[0], 0.001f);
    // The chain's processing is heard only with the flag.
    EXPECT_NE (peaks[0], peaks[1]);
}

TEST_F (ExportRenderJobTest, CancelLeavesNoFilesAndNoTemporaryClips)
{
    struct Case { const char* name; const char* cancelAt; int scope, output; };
    const Case cases[] = {
        { "after the pre-render", "Pre-rendering MIDI...", 0, 0 },
        { "as the long mix starts", "Rendering audio...", 0, 0 },
        { "as a track starts", "Rendering track: A", 0, 1 },
        { "as a section starts", "Rendering section: Intro", 1, 0 },
    };
    // The cases share one folder that is not emptied in between, so a file left by one case also
    // fails those after it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A minute of audio with MP3 on: the job has long work ahead when it is cancelled, and
        // neither kind of file may remain.
        auto setup = setupFor (c.scope, c.output, true, 60.0);
        setup.sections = { { "Intro", 0.0, 60.0 } };
        setup.totalSteps = 5;
        ExportRenderJob job (setup);
        job.onProgress = [&job, &c] (double, const juce::String& text)
        {
            // The flag is raised from inside the progress callback, which ties the cancel to a
            // known step instead of to timing.
            if (text == c.cancelAt)
                job.cancelRequested = true;
        };
        song.project->getEdit()->getTransport().freePlaybackContext();
        job.run();
        EXPECT_FALSE (job.succeeded());
        EXPECT_TRUE (filesInFolder().isEmpty()) << filesInFolder().joinIntoString (", ");
        EXPECT_EQ (temporaryClips(), 0);
    }
}

TEST_F (ExportRenderJobTest, FailedMp3KeepsTheWavAndIsReported)
{
    for (const int scope : { 0, 1 })
    {
        SCOPED_TRACE (scope);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        // Scope 1 uses per-track output, where the section's mix would otherwise remain only as
        // MP3. When conversion fails its WAV is kept, inside the section's folder.
        auto setup = setupFor (scope, scope == 1 ? 1 : 0, true);
        setup.sections.resize (1);
        setup.tracks.resize (1);
        setup.totalSteps = 4;
        ExportRenderJob job (setup);
        // Replaces the conversion with one that reports failure, so the outcome does not depend on
        // an encoder.
        job.convertToMp3 = [] (const juce::File&, const juce::File&) { return false; };
        run (job, 4);
        EXPECT_TRUE (job.mp3Failed());
        const auto files = filesInFolder();
        for (const auto& name : files)
            EXPECT_FALSE (name.endsWith (".mp3")) << name;
        // The mix WAV, or the section's mix WAV in its folder, stays.
        EXPECT_TRUE (files.contains (scope == 0 ? "Song_120bpm_Mix.wav" : "01_Intro/01_Intro_120bpm_Mix.wav"))
            << files.joinIntoString (", ");
    }
}

TEST_F (ExportRenderJobTest, TrackMissingFromTheEditIsSkipped)
{
    for (const int scope : { 0, 1 })
    {
        SCOPED_TRACE (scope);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        auto setup = setupFor (scope, 1, false);
        setup.sections.resize (1);
        engine::AudioTrack* gone = nullptr;   // a track of no edit
        setup.tracks.push_back ({ gone, "Gone", 3 });
        setup.totalSteps = 6;
        ExportRenderJob job (setup);
        // Counted before the run, so that messages from earlier jobs don't matter. A negative
        // count skips the comparison. With a single section, one new warning is expected in either
        // scope.
        const int warnings = testing::programLogCount ("Export: track not found in edit, skipping");
        run (job, 6);
        EXPECT_TRUE (job.succeeded());
        for (const auto& name : filesInFolder())
            EXPECT_FALSE (name.contains ("Gone")) << name;
        if (warnings >= 0)
        {
            EXPECT_EQ (testing::programLogCount ("Export: track not found in edit, skipping"), warnings + 1);
        }
    }
}
} // namespace zarpo
