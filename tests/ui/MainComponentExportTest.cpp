/*
 * Checks how the window turns export settings into a render job, and what it does before and after
 * that job. performExport asks for a folder, makes an export folder inside it, fills a setup with
 * lengths, names, sections and tracks, and passes the job to a static hook. The fixture's hook
 * stores the setup and reports failure, so most tests read the plan without rendering any audio.
 * One test puts the real runner back and looks for the files it writes.
 */
#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/TransportControl.h"
#include "support/ProgramLog.h"
#include "support/TempHome.h"
#include "ui/ExportThread.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/dialogs/ExportAudioDialog.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zarpo
{
namespace
{
/** A window whose export jobs are caught instead of run (unless a test lets them run). */
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The setup is stored before duringRun is called, so a test can look at the program in the
        // middle of an export. The false result counts as a failed render, which is why these
        // exports end without files.
        MainComponent::runExportJob = [this] (ExportRenderJob& job)
        {
            setups.push_back (job.getSetup());
            if (duringRun)
                duringRun (job);
            return false;
        };
    }
    // The hook is static and captures this fixture, so it must be cleared before the fixture is
    // destroyed.
    void TearDown() override { MainComponent::runExportJob = nullptr; }

    // Makes a track that an export can find: tracks are gathered from the mixer's inputs, so a
    // node without that cable would not be listed.
    PluginNode* synth (const juce::String& name, const char* word = "pravino")
    {
        auto* node = project.loadInternalPluginAsNode (word);
        node->name = name;
        main.getCanvas()->addNode (node);
        main.connectToMixer (node);
        return node;
    }

    // The answer has to be queued before performExport opens the chooser.
    void exportInto (const juce::File& folder, ExportSettings settings)
    {
        choosers.willChoose (folder);
        main.performExport (settings);
    }

    // Scope 0 is the entire song, 1 the sections and 2 a set duration. Output 1 asks for the
    // separate tracks as well as the mix.
    static ExportSettings settingsFor (int scope, int output, bool mp3 = false, double seconds = 120.0)
    {
        ExportSettings s;
        s.scope = scope;
        s.trackOutput = output;
        s.exportMp3 = mp3;
        s.durationSeconds = seconds;
        return s;
    }

    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    testing::FileChooserCapture choosers;
    MainComponent main;
    // A reference into the window's project, so it has to be declared after main.
    ZarpoProject& project = *main.getProject();
    std::vector<ExportRenderJob::Setup> setups;
    std::function<void (ExportRenderJob&)> duringRun;
};
} // namespace

// Dismisses the chooser first and then exports for real, so the same untitled project shows both
// ends of the request.
TEST_F (ExportTest, RequestOfAnUntitledProjectAsksForAFolderOnTheDesktop)
{
    project.setTempo (121.5);
    project.setMasterKey (1, "Dorian");
    const auto status = main.getStatusText();
    choosers.willDismiss();
    main.performExport (settingsFor (0, 0));
    ASSERT_EQ (choosers.count(), 1);
    const auto& request = choosers.last().request;
    EXPECT_EQ (request.title, "Choose Export Location");
    EXPECT_EQ (request.mode, FileChooserLauncher::Mode::folder);
    EXPECT_EQ (request.pattern, "");
    EXPECT_EQ (request.startFile, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
    // Cancelled: no folder, no message, no render.
    EXPECT_TRUE (setups.empty());
    EXPECT_EQ (main.getStatusText(), status);

    const auto target = home.getFolder().getChildFile ("out");
    ASSERT_TRUE (target.createDirectory());
    exportInto (target, settingsFor (0, 0));
    ASSERT_EQ (setups.size(), 1u);
    EXPECT_EQ (setups[0].baseName, "Zarpo");
    // The tempo is rounded to a whole number, 121.5 to 122, and the sharp of root 1 is written as
    // "s", which keeps the tag usable in a file name.
    EXPECT_EQ (setups[0].nameTag, "122bpm_Csdorian");
    EXPECT_DOUBLE_EQ (setups[0].renderLengthSeconds, 120.0);
    // Three steps is the count for a lone mix without MP3; the other step counts in these tests
    // build on it.
    EXPECT_EQ (setups[0].totalSteps, 3);
    EXPECT_TRUE (setups[0].exportFolder.getFileName().startsWith ("Zarpo_Export_"));
    EXPECT_EQ (setups[0].exportFolder.getParentDirectory(), target);
    // The job wrote nothing: the empty folder is gone again and the export failed.
    EXPECT_FALSE (setups[0].exportFolder.exists());
    EXPECT_EQ (main.getStatusText(), "Export cancelled or failed");
}

TEST_F (ExportTest, ProjectWithAFileIsSavedFirstAndNamesTheFolder)
{
    const auto file = home.getFolder().getChildFile ("My:Song?.zpi");
    ASSERT_TRUE (project.saveToFile (file));
    ASSERT_TRUE (main.loadProject (file));
    // Overwrites the saved file behind the project's back. If the text is gone after
    // performExport, the project was saved again, and that happens even though the chooser is
    // dismissed.
    ASSERT_TRUE (file.replaceWithText ("stale"));
    project.setTempo (120.0);
    project.setMasterKey (2, "Minor");

    choosers.willDismiss();
    main.performExport (settingsFor (2, 0, false, 30.0));
    EXPECT_NE (file.loadFileAsString(), "stale");
    EXPECT_EQ (choosers.last().request.startFile, home.getFolder());

    exportInto (home.getFolder(), settingsFor (2, 0, false, 30.0));
    ASSERT_EQ (setups.size(), 1u);
    // The base name keeps the characters of the file name. In the folder's name ":" and "?" become
    // underscores.
    EXPECT_EQ (setups[0].baseName, "My:Song?");
    EXPECT_EQ (setups[0].nameTag, "120bpm_Dmin");
    EXPECT_TRUE (setups[0].exportFolder.getFileName().startsWith ("My_Song__Export_"));
    // The end of the folder name depends on the clock, so its length is compared and not its text.
    EXPECT_EQ (setups[0].exportFolder.getFileName().length(), juce::String ("My_Song__Export_20260101_000000").length());
    EXPECT_DOUBLE_EQ (setups[0].renderLengthSeconds, 30.0);
}

TEST_F (ExportTest, RenderLengthAndRefusals)
{
    auto& arrangement = project.getSongArrangement();
    // A negative expected length marks a request that must be refused.
    struct Case { const char* name; int scope; double seconds; bool songMode; bool sections; double expected; };
    // Scopes 0 and 1 ignore the seconds given: 5.0 is not expected anywhere. The entire song falls
    // back to 120 seconds unless song mode is on and there are sections. Three sections of 8 bars
    // make 24 bars or 96 beats, which at half a second each last 48 seconds.
    const Case cases[] = {
        { "entire song without song mode", 0, 5.0, false, true, 120.0 },
        { "entire song without sections", 0, 5.0, true, false, 120.0 },
        { "entire song from the arrangement", 0, 5.0, true, true, 48.0 },   // 24 bars of 4 at 120
        { "sections", 1, 5.0, true, true, 48.0 },
        { "duration", 2, 7.5, false, false, 7.5 },
        { "no duration", 2, 0.0, false, false, -1.0 },
        { "negative duration", 2, -3.0, true, true, -1.0 },
        { "unknown scope", 3, 10.0, true, true, -1.0 },
    };
    const auto target = home.getFolder();
    project.setTempo (120.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one project, so the sections of the case before have to go first.
        arrangement.clearSections();
        if (c.sections)
            for (const char* name : { "Intro", "Verse", "Outro" })
            {
                SongSection section;
                section.name = name;
                section.lengthBars = 8;
                arrangement.addSection (section);
            }
        arrangement.setSongMode (c.songMode);
        setups.clear();
        if (c.expected < 0.0)
        {
            // A refusal must come before the user is asked for a folder, so the number of choosers
            // may not change.
            const int choosersBefore = choosers.count();
            main.performExport (settingsFor (c.scope, 0, false, c.seconds));
            EXPECT_EQ (main.getStatusText(), "Invalid duration");
            EXPECT_EQ (choosers.count(), choosersBefore);
            EXPECT_TRUE (setups.empty());
        }
        else
        {
            exportInto (target, settingsFor (c.scope, 0, false, c.seconds));
            ASSERT_EQ (setups.size(), 1u);
            EXPECT_DOUBLE_EQ (setups[0].renderLengthSeconds, c.expected);
        }
    }
}

// At 120 beats a minute a bar of four lasts 2 seconds, so 4 bars run from 0 to 8 and the next 8
// bars from 8 to 24. A section starts where the one before it ends.
TEST_F (ExportTest, SectionRangesAndStepCounts)
{
    project.setTempo (120.0);
    auto& arrangement = project.getSongArrangement();
    for (const auto& [name, bars] : { std::pair<const char*, int> { "Intro", 4 }, { "A/B", 8 } })
    {
        SongSection section;
        section.name = name;
        section.lengthBars = bars;
        arrangement.addSection (section);
    }
    arrangement.setSongMode (true);
    synth ("Lead");
    synth ("Bass");

    exportInto (home.getFolder(), settingsFor (1, 1, true));
    ASSERT_EQ (setups.size(), 1u);
    // The mix and two tracks are rendered for each of the two sections, which makes 6, and two
    // further steps make 8.
    EXPECT_EQ (setups[0].totalSteps, (1 + 2) * 2 + 2);
    ASSERT_EQ (setups[0].sections.size(), 2u);
    // The setup keeps the slash of the section's name as it was typed.
    EXPECT_EQ (setups[0].sections[1].name, "A/B");
    EXPECT_DOUBLE_EQ (setups[0].sections[0].startSeconds, 0.0);
    EXPECT_DOUBLE_EQ (setups[0].sections[0].endSeconds, 8.0);
    EXPECT_DOUBLE_EQ (setups[0].sections[1].startSeconds, 8.0);
    EXPECT_DOUBLE_EQ (setups[0].sections[1].endSeconds, 24.0);
    ASSERT_EQ (setups[0].tracks.size(), 2u);

    exportInto (home.getFolder(), settingsFor (2, 1, true, 10.0));
    ASSERT_EQ (setups.size(), 2u);
    // Three steps as for a lone mix, one for each of the two tracks and one for the MP3 make 6.
    // The arrangement is still in song mode, but a set duration takes no sections from it.
    EXPECT_EQ (setups[1].totalSteps, 3 + 2 + 1);
    EXPECT_TRUE (setups[1].sections.empty());
}

// Covers the rules for the track list: equal names get numbers, a muted track is left out, a track
// with two cables is listed once, and a track behind an effect is still found.
TEST_F (ExportTest, ExportableTracksFollowTheMixersInputs)
{
    auto* padA = synth ("Pad");
    auto* padB = synth ("Pad");
    auto* muted = synth ("Quiet");
    auto* lead = project.loadInternalPluginAsNode ("pravino");
    lead->name = "Lead";
    lead->displayName = "Lead: Main";
    main.getCanvas()->addNode (lead);
    auto* reverb = project.loadInternalEffectAsNode ("reverb");
    reverb->name = "Reverb";
    main.getCanvas()->addNode (reverb);
    ASSERT_TRUE (project.connectNodes (lead, reverb));
    main.connectToMixer (reverb);
    // A second input from a track already listed.
    auto* mixer = main.getMixerNode();
    const NodeConnection again { padA->id, mixer->id, 0, 12 };
    padA->addOutput (again);
    mixer->addInput (again);

    // Muted last: loading a plug-in rebuilds the graph, which unmutes plug-in tracks.
    muted->track->setMute (true);
    const auto tracks = main.getExportableTracks();
    ASSERT_EQ (tracks.size(), 3u);
    EXPECT_EQ (tracks[0].name, "Pad_1");
    EXPECT_EQ (tracks[1].name, "Pad_2");
    // The name comes from the instrument's display name, with the colon replaced, while the track
    // is the reverb's, because that is the one feeding the mixer.
    EXPECT_EQ (tracks[2].name, "Lead_ Main");
    EXPECT_EQ (tracks[0].track, padA->track.get());
    EXPECT_EQ (tracks[1].track, padB->track.get());
    EXPECT_EQ (tracks[2].track, reverb->track.get());
    // Numbers count from 1 in the order of the list.
    EXPECT_EQ (tracks[2].number, 3);
    EXPECT_TRUE (testing::programLogContains ("Export: found 3 exportable tracks from mixer"));
    EXPECT_TRUE (testing::programLogContains ("  export track: 'Pad' (TE track='" + padA->track->getName() + "', muted=no)"));
}

// Asking for separate tracks when there are none isn't an error. The export goes on with the mix,
// and the log says so.
TEST_F (ExportTest, MixerWithoutInputsRendersTheMixOnly)
{
    exportInto (home.getFolder(), settingsFor (0, 1));
    ASSERT_EQ (setups.size(), 1u);
    EXPECT_TRUE (setups[0].tracks.empty());
    EXPECT_EQ (setups[0].totalSteps, 3);
    EXPECT_TRUE (testing::programLogContains ("Export: No individual tracks found for multitrack export, will render mix only"));
    EXPECT_TRUE (testing::programLogContains ("Export: scope=0, trackOutput=1, mp3=no, duration=120.0s"));
}

// The export keeps the message thread's timer in play while it runs, so ticks can arrive in the
// middle of it. duringRun sends them from inside performExport, where the render would be.
TEST_F (ExportTest, ATimerTickDuringTheExportTakesNoSnapshotAndNoRecoveryCopy)
{
    int autosaves = 0;
    main.onAutosave = [&autosaves] { ++autosaves; };
    bool runningSeen = false, contextFreed = false, modulationPaused = false;
    // Starts at -1 so that the test fails if duringRun was not called at all.
    int snapshotsDuring = -1;
    duringRun = [&] (ExportRenderJob&)
    {
        runningSeen = main.isExportRunning();
        modulationPaused = project.isPluginModulationPaused();
        // The playback context is released for the render and must be back after the export.
        contextFreed = project.getEdit()->getTransport().getCurrentPlaybackContext() == nullptr;
        main.scheduleUndoSnapshot();
        const auto before = main.getUndoHistory().getNumSnapshots();
        // One tick more than the autosave interval, so a recovery copy would fall due whatever the
        // tick counter held before.
        for (int tick = 0; tick < MainComponent::autosaveTicks + 1; ++tick)
            main.timerCallback();
        snapshotsDuring = main.getUndoHistory().getNumSnapshots() - before;
    };
    exportInto (home.getFolder(), settingsFor (2, 0, false, 1.0));
    EXPECT_TRUE (runningSeen);
    EXPECT_TRUE (contextFreed);
    EXPECT_TRUE (modulationPaused);
    EXPECT_FALSE (project.isPluginModulationPaused());
    EXPECT_EQ (snapshotsDuring, 0);
    EXPECT_EQ (autosaves, 0);
    EXPECT_FALSE (main.isExportRunning());
    EXPECT_NE (project.getEdit()->getTransport().getCurrentPlaybackContext(), nullptr);
    // Afterwards the pending snapshot is taken at the next tick.
    EXPECT_TRUE (main.isUndoSnapshotPending());
    main.timerCallback();
    EXPECT_FALSE (main.isUndoSnapshotPending());
}

TEST_F (ExportTest, AFolderThatCannotBeMadeIsReported)
{
    // A file where the chosen folder should be stops everyone, the superuser too.
    const auto notAFolder = home.getFolder().getChildFile ("plain.txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    exportInto (notAFolder, settingsFor (2, 0, false, 1.0));
    EXPECT_EQ (main.getStatusText(), "Could not create export folder");
    EXPECT_TRUE (setups.empty());
    EXPECT_EQ (notAFolder.loadFileAsString(), "x");

    const auto locked = home.getFolder().getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    // Takes away the right to write. It is given back before any check on the result, so the
    // temporary home can be removed even if a check fails.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    exportInto (locked, settingsFor (2, 0, false, 1.0));
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    // The superuser can write there anyway, so the second half of the test is skipped for that
    // user. The first half has already been checked by then.
    if (::geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop the superuser";
    EXPECT_EQ (main.getStatusText(), "Could not create export folder");
    EXPECT_TRUE (setups.empty());
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ExportTest, TheProgressWindowRunsTheExport)
{
    // With the hook cleared, performExport uses its own runner, so this test renders two seconds
    // of real audio and encodes an MP3.
    MainComponent::runExportJob = nullptr;
    synth ("Lead");
    exportInto (home.getFolder(), settingsFor (2, 0, true, 2.0));
    EXPECT_TRUE (main.getStatusText().startsWith ("Exported to: Zarpo_Export_")) << main.getStatusText();
    // The folder's name holds the time of the export and can't be known beforehand, so it is read
    // back from the status line. The files carry the tempo but no key, since no master key was
    // set.
    const auto folder = home.getFolder().getChildFile (main.getStatusText().fromFirstOccurrenceOf ("Exported to: ", false, false));
    EXPECT_TRUE (folder.getChildFile ("Zarpo_120bpm_Mix.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Zarpo_120bpm_Mix.mp3").existsAsFile());
    EXPECT_NE (project.getEdit()->getTransport().getCurrentPlaybackContext(), nullptr);
}

// Neither the job nor the thread is started; the window is just filled in by hand, half done, and
// drawn for the picture.
TEST_F (ExportTest, ProgressWindowLooksRight)
{
    ExportRenderJob job ({});
    ExportThread thread (job);
    auto* window = thread.getAlertWindow();
    ASSERT_NE (window, nullptr);
    thread.setProgress (0.5);
    window->setMessage ("Rendering audio...");
    window->setSize (400, 140);
    testing::saveShot (testing::snapshotOf (*window), "ExportThread", "progress-window");
    EXPECT_EQ (window->getName(), "Exporting Audio...");
}
// Follows the whole way from the menu entry to the folder chooser. The dialog is modal, so it is
// found as the topmost modal component and its button is clicked from here.
TEST_F (ExportTest, FileMenuEntryOpensTheDialogWhoseExportAsksForTheFolder)
{
    main.performMenuItem (ZarpoMenuModel::exportAudio);
    auto* window = dynamic_cast<juce::DialogWindow*> (testing::topModal());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Export Audio");
    auto* dialog = dynamic_cast<ExportAudioDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    // Queued before the click, because the chooser opens as a result of it.
    choosers.willDismiss();
    testing::clickButton (dialog->exportButton);
    testing::deliverPostedMessages();
    ASSERT_EQ (choosers.count(), 1);
    EXPECT_EQ (choosers.last().request.title, "Choose Export Location");
    // Closes the dialog if it is still open, so that the next test doesn't find it on top.
    testing::closeAllModals();
}
} // namespace zarpo
