/*
 * Exercises the audio actions of the waveform panel: dropped files, WAV names, library clips,
 * YouTube requests, dragging audio out and scribble takes. The fixture joins a Waveform node to
 * its panel in a test project and records callbacks, so "before" followed by "now" shows that the
 * tracks were rebuilt around a change. YouTube requests run a shell script written by the fixture
 * in place of the real downloader. Their results come back through the message loop, so a test has
 * to pump messages before it can see them.
 */
#include "ui/editors/AudioNodeActions.h"

#include "audio/ScribblePlugin.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "support/WaveFiles.h"
#include "ui/editors/SlicerEditorPanel.h"
#include "ui/editors/WaveformEditorPanel.h"
#include "ui/support/AlertCapture.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace zarpo
{
namespace
{
/** Runs messages until done() holds; false when nothing happened for two minutes. */
template <typename Done>
bool dispatchUntil (Done done)
{
    const auto giveUp = juce::Time::getMillisecondCounter() + 120'000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
            return false;
        // Runs the loop in slices of 2 ms, so the condition is looked at again soon after a
        // message was handled.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

/** A Waveform and its panel in a project, with a stand-in downloader for the YouTube requests. */
struct AudioActionsFixture : ::testing::Test
{
    AudioActionsFixture()
    {
        // The project owns the node and this is a plain pointer to it, which stays valid after a
        // test has destroyed the panel.
        node = dynamic_cast<Waveform*> (setup->addNode (std::make_unique<Waveform>()));
        node->name = "Loop";
        panel = std::make_unique<WaveformEditorPanel> (node);
        panel->project = setup.project.get();
        // All three callbacks write to one list, so the tests check the order between them and not
        // just that they were called.
        panel->onBeforeTracksRebuilt = [this] { calls.add ("before"); };
        panel->onNodeEdited = [this] (bool now) { calls.add (now ? "now" : "later"); };
        panel->onStatusMessage = [this] (const juce::String& text) { calls.add (text); };
        panel->setNode (node);
        panel->setSize (1000, 340);

        bin.createDirectory();
        // Three seconds of a quiet stereo sine, which the script hands out as the downloaded
        // audio.
        EXPECT_TRUE (testing::writeWaveFile (bin.getChildFile ("source.wav"), 2, 44100.0, 44100 * 3,
                                             [] (int, int i) { return 0.4f * std::sin (0.02f * (float) i); }));
        // Points the downloader search at the fixture's own folder, where installDownloader puts
        // the script.
        settings.searchPath = bin.getFullPathName();
        // Polls every millisecond, so the tests spend little time waiting between the steps of a
        // request.
        settings.infoPollMs = 1;
        settings.downloadPollMs = 1;
        // The factory reads the settings when a request starts, so they can still be changed after
        // the panel is built.
        panel->youTube.makeSlicer = [this] { return std::make_unique<YouTubeSlicer> (settings); };
    }

    /** The stand-in "yt-dlp": a link's lookup prints the title, a download copies the source, or
        runs the given shell text in its place. */
    void installDownloader (const juce::String& onDownload = "/bin/cat \"$here/source.wav\" > \"$out\"")
    {
        // The loop remembers the previous argument and takes the one after -o as the output path.
        // A call with such a path runs the download text, and one without it prints the title as
        // JSON, so the same script serves both steps of a request.
        const juce::String script = "#!/bin/sh\n"
                                    "here='" + bin.getFullPathName() + "'\n"
                                    "out=''; prev=''\n"
                                    "for a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
                                    "if [ -n \"$out\" ]; then\n" + onDownload + "\n"
                                    "else printf '{\"id\":\"vid01\",\"title\":\"Stand In\"}\\n'; fi\n";
        const auto file = bin.getChildFile ("yt-dlp");
        // Written with no byte order mark and with plain line feeds, because the system must find
        // "#!" as the very first bytes and a carriage return would become part of the
        // interpreter's name.
        ASSERT_TRUE (file.replaceWithText (script, false, false, "\n"));
        ASSERT_TRUE (file.setExecutePermission (true));
    }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject setup;
    Waveform* node = nullptr;
    // Declared after the project, so the panel is destroyed first, while its node and its project
    // still exist.
    std::unique_ptr<WaveformEditorPanel> panel;
    juce::StringArray calls;
    // Built from the project's home folder, so it has to be declared after setup.
    juce::File bin = setup.home.getFolder().getChildFile ("bin");
    YouTubeSlicer::Settings settings;
};

const juce::String link = "https://www.youtube.com/watch?v=vid01";
} // namespace

TEST (AudioActions, TheScrubRateDoublesEveryQuarterOfTheHeight)
{
    // The rate fits 4 * 2^(-4y), with y from 0 at the top to 1 at the bottom: 0.25 gives 2, the
    // middle gives normal speed and the bottom gives a quarter.
    const std::pair<double, double> cases[] = { { 0.0, 4.0 }, { 0.25, 2.0 }, { 0.5, 1.0 }, { 0.75, 0.5 }, { 1.0, 0.25 } };
    for (const auto& [y, rate] : cases)
        EXPECT_NEAR (audioactions::scrubRateFor (y), rate, 1e-12) << y;
}

TEST (AudioActions, DropsTakeTheSixAudioExtensionsInAnyCase)
{
    // Only the last extension counts, so "x.wav.zip" is refused, and so is a file named "wav" that
    // has no extension at all.
    const std::pair<const char*, bool> cases[] = {
        { "/a/loop.wav", true }, { "/a/LOOP.WAV", true }, { "/a/x.Aif", true }, { "/a/x.aiff", true }, { "/a/x.FLAC", true },
        { "/a/x.mp3", true },    { "/a/x.oGg", true },    { "/a/x.txt", false }, { "/a/wav", false }, { "/a/x.wav.zip", false },
    };
    for (const auto& [path, taken] : cases)
        EXPECT_EQ (audioactions::isAudioFilePath (path), taken) << path;
    // The order of the drop decides: the text file is passed over and B.FLAC wins because it
    // stands before c.wav. Without an audio file the answer is an empty File.
    EXPECT_EQ (audioactions::firstAudioFile ({ "/a/notes.txt", "/a/B.FLAC", "/a/c.wav" }), juce::File ("/a/B.FLAC"));
    EXPECT_EQ (audioactions::firstAudioFile ({ "/a/notes.txt" }), juce::File());
}

TEST (AudioActions, WavNamesFollowTheNodeAndTheChosenExtensionBecomesWav)
{
    EXPECT_EQ (audioactions::defaultWavName ("kick", "export.wav"), "kick.wav");
    EXPECT_EQ (audioactions::defaultWavName ("", "export.wav"), "export.wav");
    EXPECT_EQ (audioactions::defaultWavName ("", "audio.wav"), "audio.wav");
    EXPECT_EQ (audioactions::withWavExtension (juce::File ("/a/loop.aiff")), juce::File ("/a/loop.wav"));
    EXPECT_EQ (audioactions::withWavExtension (juce::File ("/a/loop")), juce::File ("/a/loop.wav"));
    // An extension that already reads as wav is left alone, capitals included, so the user's
    // spelling of the name survives.
    EXPECT_EQ (audioactions::withWavExtension (juce::File ("/a/loop.WAV")), juce::File ("/a/loop.WAV"));
}

TEST_F (AudioActionsFixture, ALibraryClipRebuildsTheTracksUnderItsNameAndKeepsTheTransportAsItWas)
{
    testing::MenuCapture menus;
    const auto& clips = WaveClipLibrary::getClips();
    ASSERT_FALSE (clips.empty());
    // Runs once while playing and once stopped, since rebuilding the tracks must neither stop the
    // transport nor start it.
    for (const bool playing : { true, false })
    {
        SCOPED_TRACE (playing);
        calls.clear();
        playing ? setup->play() : setup->stop();
        testing::clickButton (*panel->waveLibraryButton);
        // Menu id 1 is the first clip of the library, clips[0].
        menus.choose (1);
        EXPECT_EQ (node->name, clips[0].displayName);
        EXPECT_EQ (node->presetWaveId, clips[0].id);
        // "before" has to come ahead of "now", so the owner hears of the rebuild before the edit
        // is reported.
        EXPECT_EQ (calls, juce::StringArray ({ "before", "now" }));
        EXPECT_EQ (setup->isPlaying(), playing);
        EXPECT_NE (setup->findTrackForNode (node), nullptr);
    }
    // Random clips come from the same library and take the same path.
    calls.clear();
    panel->randomizeWave();
    EXPECT_EQ (calls, juce::StringArray ({ "before", "now" }));
    EXPECT_FALSE (node->presetWaveId.isEmpty());
}

TEST_F (AudioActionsFixture, AYouTubeResultReplacesTheAudioAndResetsTheRegion)
{
    installDownloader();
    // Moves the region off its defaults first, or the reset to 0 and -1 further down would prove
    // nothing.
    node->loopStart = 1.0;
    node->sampleEnd = 3.0;
    panel->startYouTubeSlice (link);
    ASSERT_NE (panel->youTube.getProgressWindow(), nullptr);
    EXPECT_EQ (panel->youTube.getProgressWindow()->getName(), "Fetching YouTube Audio...");
    EXPECT_TRUE (panel->youTube.isBusy());

    // "YT" while the request runs opens nothing.
    panel->showYouTubeSliceDialog();
    EXPECT_EQ (panel->youTube.getInputWindow(), nullptr);

    // The result is applied by messages on this thread, so the loop has to run until the request
    // is no longer busy.
    ASSERT_TRUE (dispatchUntil ([this] { return ! panel->youTube.isBusy(); }));
    EXPECT_EQ (panel->youTube.getProgressWindow(), nullptr);
    EXPECT_EQ (node->name, "Stand In");
    EXPECT_DOUBLE_EQ (node->loopStart, 0.0);
    EXPECT_DOUBLE_EQ (node->sampleEnd, -1.0);
    EXPECT_GT (node->getThumbnail().getTotalLength(), 0.0);
    EXPECT_EQ (calls, juce::StringArray ({ "before", "now" }));
}

TEST_F (AudioActionsFixture, AFailedRequestShowsItsTextAndAnEmptyOneShowsNothing)
{
    // Only the download step fails here. The lookup still prints its title, so the error comes
    // after a good first step.
    installDownloader ("echo 'ERROR: HTTP Error 403: Forbidden'; exit 1");
    testing::AlertCapture alerts;
    // Set before the request starts, because the alert appears while the loop below is running.
    alerts.willPress ("OK");
    panel->startYouTubeSlice (link);
    ASSERT_TRUE (dispatchUntil ([this] { return ! panel->youTube.isBusy(); }));
    ASSERT_EQ (alerts.count(), 1);
    EXPECT_EQ (alerts.last().request.title, "YouTube Slicer");
    EXPECT_FALSE (alerts.last().request.message.isEmpty());
    // A failed request leaves the node's name as it was and reports neither a rebuild nor an edit.
    EXPECT_EQ (node->name, "Loop");
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (AudioActionsFixture, CancellingDropsALateResultAndLetsANewRequestStart)
{
    installDownloader();
    panel->startYouTubeSlice (link);
    // Let the request finish without handling its messages, so its result is waiting when Cancel comes.
    auto* running = panel->youTube.getSlicer();
    ASSERT_NE (running, nullptr);
    // Sleeps instead of dispatching: the thread ends while its messages stay unhandled, which sets
    // up the late result this test is about.
    while (running->isThreadRunning())
        juce::Thread::sleep (5);
    panel->youTube.cancel();
    EXPECT_FALSE (panel->youTube.isBusy());
    EXPECT_EQ (panel->youTube.getProgressWindow(), nullptr);
    // Delivered twice, so that a message posted during the first round is handled as well before
    // the node is checked.
    testing::deliverPostedMessages();
    testing::deliverPostedMessages();
    EXPECT_EQ (node->name, "Loop");
    EXPECT_TRUE (calls.isEmpty());

    // A new "YT" opens the dialog again; Cancel there starts nothing.
    panel->showYouTubeSliceDialog();
    ASSERT_NE (panel->youTube.getInputWindow(), nullptr);
    EXPECT_EQ (panel->youTube.getInputWindow()->getName(), "YouTube Audio Slicer");
    ASSERT_NE (panel->youTube.getInputWindow()->getTextEditor ("input"), nullptr);
    // Ends the dialog with 0, the result of Cancel, without pressing the button itself.
    panel->youTube.getInputWindow()->exitModalState (0);
    testing::deliverPostedMessages();
    EXPECT_EQ (panel->youTube.getInputWindow(), nullptr);
    EXPECT_FALSE (panel->youTube.isBusy());
}

TEST_F (AudioActionsFixture, APanelClosedMidRequestIsNeverTouched)
{
    installDownloader();
    panel->startYouTubeSlice (link);
    // Destroys the panel while its request may still be running. The node belongs to the project
    // and lives on, so its name can be checked after the messages are delivered.
    panel.reset();
    testing::deliverPostedMessages();
    EXPECT_EQ (node->name, "Loop");
}

TEST_F (AudioActionsFixture, DraggingTheWavButtonHandsOutAWholeCopyNamedAfterTheNode)
{
    testing::FileChooserCapture choosers;   // a release over the button also counts as its click
    juce::StringArray dragged;
    // Takes the place of the system's drag, keeps the file list and calls done() at once, as if
    // the drop had already finished.
    FileDragButton::setExternalDragForTesting ([&dragged] (const juce::StringArray& files, juce::Component&, std::function<void()> done)
    {
        dragged = files;
        done();
        return true;
    });
    testing::SyntheticMouse mouse (panel->wavButton);
    // Moves 35 pixels to the right, so the gesture counts as a drag. The node has no audio at this
    // point, and the hook must not be reached with a file.
    mouse.press ({ 5.0f, 5.0f });
    mouse.drag ({ 40.0f, 5.0f });
    mouse.release ({ 40.0f, 5.0f });
    EXPECT_TRUE (dragged.isEmpty());   // nothing to hand out yet

    const auto file = setup.home.getFolder().getChildFile ("take.wav");
    ASSERT_TRUE (testing::writeWaveFile (file, 2, 44100.0, 4410, [] (int c, int i) { return 0.2f * (float) c + 0.001f * (float) (i % 50); }));
    panel->loadAudioFile (file);
    // Named after loading and differently from take.wav, so the name of the dragged file can only
    // come from the node.
    node->name = "Bass Loop";
    mouse.press ({ 5.0f, 5.0f });
    mouse.drag ({ 40.0f, 5.0f });
    mouse.release ({ 40.0f, 5.0f });
    // The hook is static and refers to the local list, so it is removed before this test ends.
    FileDragButton::setExternalDragForTesting ({});

    ASSERT_EQ (dragged.size(), 1);
    const juce::File out (dragged[0]);
    EXPECT_EQ (out.getFileName(), "Bass Loop.wav");
    EXPECT_TRUE (out.existsAsFile());
    // The copy lies outside the project's home folder, so it is a file of its own and not the
    // project's audio.
    EXPECT_FALSE (out.isAChildOf (setup.home.getFolder()));
    juce::WavAudioFormat wav;
    // The format takes over the stream, and the flag makes it delete the stream if no reader can
    // be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (out), true));
    ASSERT_NE (reader, nullptr);
    // All 4410 frames and both channels have to be there, which is what makes the copy a whole
    // one.
    EXPECT_EQ (reader->lengthInSamples, 4410);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
}

TEST_F (AudioActionsFixture, ScribbleArmsOnlyWithAudioAndDisarmsWithoutATake)
{
    panel->armScribble();
    EXPECT_FALSE (panel->isScribbleArmed());   // no audio yet

    const auto file = setup.home.getFolder().getChildFile ("loop.wav");
    ASSERT_TRUE (testing::writeWaveFile (file, 1, 44100.0, 22050, [] (int, int i) { return 0.3f * std::sin (0.05f * (float) i); }));
    panel->loadAudioFile (file);
    // Loading the file may have recorded calls, so the list is emptied to leave only those of
    // arming and disarming.
    calls.clear();
    panel->armScribble();
    ASSERT_TRUE (panel->isScribbleArmed());
    const auto audio = node->getAudioFile();
    panel->disarmScribble();
    EXPECT_FALSE (panel->isScribbleArmed());
    // Nothing was scrubbed, so there is no take, and disarming has to keep the audio file and stay
    // silent.
    EXPECT_EQ (node->getAudioFile(), audio);
    EXPECT_TRUE (calls.isEmpty());

    // Closing the panel while armed takes the scrubber away without a take.
    panel->armScribble();
    panel.reset();
    EXPECT_EQ (node->getAudioFile(), audio);
    // The project and the node outlive the panel, so they can still be asked whether a scrubber
    // was left behind.
    EXPECT_EQ (setup->findScribblePlugin (node), nullptr);
}
} // namespace zarpo

namespace zarpo
{
// Plays a whole take by hand: load audio, arm, press on the display, render blocks, release and
// disarm. The order is needed, because disarming replaces the audio only when something was
// captured.
TEST_F (AudioActionsFixture, AWaveformScribbleTakeReplacesTheAudioThroughTheWholeSequence)
{
    registerScribbleType (setup.audioEngine.getPluginManager());   // the program's scrubber, as the standalone offers it
    const auto file = setup.home.getFolder().getChildFile ("loop.wav");
    ASSERT_TRUE (testing::writeWaveFile (file, 1, 44100.0, 44100, [] (int, int i) { return 0.3f * std::sin (0.05f * (float) i); }));
    panel->loadAudioFile (file);
    const auto before = node->getAudioFile();
    panel->armScribble();
    auto* scribble = setup->findScribblePlugin (node);
    ASSERT_NE (scribble, nullptr);
    // The test renders the plugin itself, so it prepares it with the sample rate and the block
    // size used below.
    scribble->initialise ({ 44100.0, 512 });
    // A press at height 0, the top of the display, gives the fastest rate, which is 4.
    panel->display.onScrub (0.5f, 0.0f, true);
    EXPECT_DOUBLE_EQ (scribble->scrubSpeed.load(), 4.0);
    juce::AudioBuffer<float> block (2, 512);
    // Twenty blocks of 512 samples make 10240, a little under a quarter of a second at 44100 Hz,
    // for the plugin to capture.
    for (int i = 0; i < 20; ++i)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferNumSamples = 512;
        rc.isPlaying = true;
        scribble->applyToBuffer (rc);
    }
    panel->display.onScrub (0.5f, 0.0f, false);
    ASSERT_GT (scribble->getCaptureWritePos(), 0);

    calls.clear();
    // Starts the transport just before disarming, so the check below shows that playback goes on
    // across the rebuild.
    setup->play();
    panel->disarmScribble();
    EXPECT_NE (node->getAudioFile(), before);
    EXPECT_TRUE (setup->isPlaying());
    EXPECT_EQ (calls, juce::StringArray ({ "before", "now" }));
    EXPECT_NE (setup->findTrackForNode (node), nullptr);
    setup->stop();
}
} // namespace zarpo
