/*
 * Checks the audio export dialog: which choices it offers, what its summary line says and which
 * settings it hands to the export callback. The fixture opens dialogs on a test project, and its
 * callback keeps the latest settings, so a test prepares the project, opens a dialog, clicks, and
 * reads the labels or the record. One test opens the real modal window, and the last one also runs
 * the render job and compares the files on disk with the dialog's estimate.
 */
#include "ui/dialogs/ExportAudioDialog.h"

#include "composition/MixerNode.h"
#include "composition/PluginNode.h"
#include "core/ExportRenderJob.h"
#include "core/ExportableTracks.h"
#include "engine/TransportControl.h"
#include "core/ZarpoProject.h"
#include "ui/MainComponent.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

#include <optional>

namespace zarpo
{
namespace
{
class ExportAudioDialogTest : public ::testing::Test
{
protected:
    void addSections (int count, int bars = 8)
    {
        auto& arrangement = project->getSongArrangement();
        for (int i = 0; i < count; ++i)
        {
            SongSection section;
            section.name = "Part " + juce::String (i + 1);
            section.lengthBars = bars;
            arrangement.addSection (section);
        }
    }

    std::unique_ptr<ExportAudioDialog> open()
    {
        // The callback captures the fixture, so a dialog from here must be destroyed before the
        // fixture is. The tests hold it in a local.
        auto dialog = std::make_unique<ExportAudioDialog> (*project.project, juce::File(),
                                                           [this] (ExportSettings s) { exported = s; ++exports; });
        dialog->setSize (420, 400);
        return dialog;
    }

    testing::ScopedLookAndFeel lookAndFeel;
    testing::UiTestProject project;
    // Stays empty until the callback runs, which tells "nothing exported" apart from an export
    // with default settings.
    std::optional<ExportSettings> exported;
    int exports = 0;
};
} // namespace

TEST_F (ExportAudioDialogTest, WithoutUsableSectionsOnlyTheDurationCanBeChosen)
{
    // Song mode switched on without a section must look the same as song mode off.
    for (const bool songMode : { false, true })
    {
        SCOPED_TRACE (songMode);
        project->getSongArrangement().setSongMode (songMode);   // on, but without sections
        auto dialog = open();
        EXPECT_TRUE (dialog->timeDuration.getToggleState());
        EXPECT_FALSE (dialog->entireSong.isEnabled());
        EXPECT_FALSE (dialog->allArrangements.isEnabled());
        EXPECT_TRUE (dialog->noSectionsHint.isVisible());
        EXPECT_EQ (dialog->noSectionsHint.getText(), "No arrangement sections defined - use Time Duration");
        EXPECT_FALSE (dialog->songDuration.isVisible());
        EXPECT_TRUE (dialog->durationField.isVisible());
        EXPECT_EQ (dialog->durationField.getText(), "2:00");
        EXPECT_EQ (dialog->summary.getText(), "1 tracks | Duration: 2:00 | Est. ~1 files");
        if (! songMode)
            testing::saveShot (testing::snapshotOf (*dialog), "ExportAudioDialog", "time-duration");
    }
}

TEST_F (ExportAudioDialogTest, SongDurationComesFromTheArrangement)
{
    project->setTempo (120.0);
    addSections (1, 8);
    project->getSongArrangement().setSongMode (true);
    auto dialog = open();
    EXPECT_TRUE (dialog->entireSong.getToggleState());
    EXPECT_TRUE (dialog->entireSong.isEnabled());
    EXPECT_FALSE (dialog->noSectionsHint.isVisible());
    EXPECT_TRUE (dialog->songDuration.isVisible());
    // Eight bars of four beats at 120 BPM are 32 beats of half a second, which makes 16 seconds.
    EXPECT_EQ (dialog->songDuration.getText(), "Duration: 0:16");
    EXPECT_FALSE (dialog->durationField.isVisible());
    EXPECT_FALSE (dialog->busEffects.isVisible());
    EXPECT_EQ (dialog->summary.getText(), "1 tracks | Duration: 0:16 | Est. ~1 files");

    const auto shot = testing::snapshotOf (*dialog);
    testing::saveShot (shot, "ExportAudioDialog", "entire-song");
    // The dividers run 12 px inside both edges, 4 px above the headings.
    const int y = dialog->scopeHeading.getY() - 4;
    const auto background = ZarpoLookAndFeel::getBackgroundColour();
    // The divider's row has hardly any background left among its 396 px (420 less 12 at each
    // edge). The left margin in that row is plain, and so is the row 2 px further down, so the
    // line is thin and keeps to its inset.
    EXPECT_LT (testing::countNear (shot, { 12, y, 396, 1 }, background, 2), 10);
    EXPECT_EQ (testing::countNear (shot, { 0, y, 12, 1 }, background, 2), 12);
    EXPECT_EQ (testing::countNear (shot, { 12, y + 2, 396, 1 }, background, 2), 396);
}

TEST_F (ExportAudioDialogTest, DurationTextsAsSummaryAndExportReadThem)
{
    struct Case { const char* text; const char* shown; double exportedSeconds; };
    // The summary and the export read the same text in their own ways. "1:2:3" shows as 0:00 but
    // exports 120 seconds, while an empty field is 0 for both. "125.9" shows as 2:05, in whole
    // seconds, and exports with its fraction.
    const Case cases[] = {
        { "1:30", "1:30", 90.0 },
        { "90", "1:30", 90.0 },
        { "1:2:3", "0:00", 120.0 },
        { "", "0:00", 0.0 },
        { "0:05", "0:05", 5.0 },
        { "125.9", "2:05", 125.9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto dialog = open();
        // Text set this way does not pass the field's input filter, so the dot in "125.9" gets in.
        // The change notice is posted, not sent at once, so messages are delivered before the
        // summary is read.
        dialog->durationField.setText (c.text, true);
        testing::deliverPostedMessages();
        EXPECT_EQ (dialog->summary.getText(), juce::String ("1 tracks | Duration: ") + c.shown + " | Est. ~1 files");
        EXPECT_EQ (ExportAudioDialog::formatDuration (ExportAudioDialog::durationForSummary (c.text)), c.shown);
        // Cleared so that the check below sees this round's export and not the one before.
        exported.reset();
        testing::clickButton (dialog->exportButton);
        ASSERT_TRUE (exported.has_value());
        EXPECT_EQ (exported->scope, 2);
        EXPECT_DOUBLE_EQ (exported->durationSeconds, c.exportedSeconds);
    }
    // Only digits and colons, at most 10 of them, go into the field.
    auto dialog = open();
    dialog->durationField.setText ({});
    // Inserted text does pass the filter: without the letters it is "1:23456789012", and the first
    // 10 characters of that remain.
    dialog->durationField.insertTextAtCaret ("1a:2b3456789012");
    EXPECT_EQ (dialog->durationField.getText(), "1:23456789");
}

TEST_F (ExportAudioDialogTest, SummaryCountsTracksSectionsAndFiles)
{
    project->setTempo (120.0);
    auto* mixer = project->addNode (std::make_unique<MixerNode>());
    for (int i = 0; i < 2; ++i)
    {
        auto* synth = project->loadInternalPluginAsNode ("pravino");
        ASSERT_NE (synth, nullptr);
        project->connectNodes (synth, mixer, 0, i);
    }
    addSections (3);
    project->getSongArrangement().setSongMode (true);
    auto dialog = open();
    testing::clickButton (dialog->allArrangements);
    testing::clickButton (dialog->multitrack);
    testing::clickButton (dialog->mp3);
    // Three sections of 16 seconds make 0:48. Nine files are three for each section: one for each
    // of the two tracks and one MP3.
    EXPECT_EQ (dialog->summary.getText(), "2 tracks | Duration: 0:48 | Est. ~9 files");
    EXPECT_TRUE (dialog->busEffects.isVisible());
    EXPECT_TRUE (dialog->mastering.isVisible());
    EXPECT_FALSE (dialog->durationField.isVisible());
    EXPECT_FALSE (dialog->songDuration.isVisible());
    testing::saveShot (testing::snapshotOf (*dialog), "ExportAudioDialog", "all-arrangements-multitrack");

    // Hidden toggles keep their states and still reach the record.
    testing::clickButton (dialog->busEffects);
    testing::clickButton (dialog->singleMixed);
    EXPECT_FALSE (dialog->busEffects.isVisible());
    // With a single mix each section gives one mix and one MP3, so 3 x 2 = 6.
    EXPECT_EQ (dialog->summary.getText(), "2 tracks | Duration: 0:48 | Est. ~6 files");
    testing::clickButton (dialog->exportButton);
    ASSERT_TRUE (exported.has_value());
    EXPECT_EQ (exports, 1);
    EXPECT_EQ (exported->scope, 1);
    EXPECT_EQ (exported->trackOutput, 0);
    EXPECT_TRUE (exported->exportMp3);
    // The click made while multitrack was chosen switched this off, and hiding the toggle has not
    // switched it back on.
    EXPECT_FALSE (exported->includeBusFx);
    EXPECT_TRUE (exported->includeMasteringChain);
    // These 120 seconds come from the hidden duration field, still at 2:00, and not from the 0:48
    // in the summary.
    EXPECT_DOUBLE_EQ (exported->durationSeconds, 120.0);
}

TEST_F (ExportAudioDialogTest, CancelCallsNothingAndFocusGoesInOrder)
{
    auto dialog = open();
    testing::clickButton (dialog->cancelButton);
    EXPECT_EQ (exports, 0);
    const juce::Component* order[] = { &dialog->entireSong, &dialog->allArrangements, &dialog->timeDuration, &dialog->durationField,
                                       &dialog->singleMixed, &dialog->multitrack, &dialog->busEffects, &dialog->mastering,
                                       &dialog->mp3, &dialog->exportButton, &dialog->cancelButton };
    // Numbering starts at 1 because JUCE reads a focus order of 0 as "none given".
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (order[i]->getExplicitFocusOrder(), i + 1);
}

TEST_F (ExportAudioDialogTest, ShowOpensTheModalWindowAndExportClosesIt)
{
    juce::Component parent;
    parent.setSize (800, 600);
    ExportAudioDialog::show (*project.project, juce::File(), &parent, [this] (ExportSettings s) { exported = s; });
    // The window is looked up as the topmost modal component, since the test gets no pointer to it
    // from show.
    auto* window = dynamic_cast<juce::DialogWindow*> (testing::topModal());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Export Audio");
    EXPECT_TRUE (window->isResizable());
    auto* dialog = dynamic_cast<ExportAudioDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    // The window may add its borders around the 420 x 400 the content asked for.
    EXPECT_GE (dialog->getWidth(), 420);
    EXPECT_GE (dialog->getHeight(), 400);
    testing::clickButton (dialog->exportButton);
    // The window goes away through the message loop, so posted messages must be delivered before
    // looking for a modal again.
    testing::deliverPostedMessages();
    EXPECT_TRUE (exported.has_value());
    EXPECT_EQ (testing::topModal(), nullptr);
    // Leaves no window behind for the next test, even when the check above fails.
    testing::closeAllModals();
}
TEST_F (ExportAudioDialogTest, EstimateIsTheNumberOfFilesTheExportWrites)
{
    // Two instruments reach the Mixer, one of them through two effects; a muted one and one
    // that reaches nothing get no file.
    project->setTempo (120.0);
    auto* mixer = project->addNode (std::make_unique<MixerNode>());
    auto* lead = project->loadInternalPluginAsNode ("pravino");
    auto* delay = project->loadInternalEffectAsNode ("delay");
    auto* reverb = project->loadInternalEffectAsNode ("reverb");
    auto* bass = project->loadInternalPluginAsNode ("pravino");
    auto* muted = project->loadInternalPluginAsNode ("pravino");
    ASSERT_NE (project->loadInternalPluginAsNode ("pravino"), nullptr);
    project->connectNodes (lead, delay);
    project->connectNodes (delay, reverb);
    project->connectNodes (reverb, mixer, 0, 0);
    project->connectNodes (bass, mixer, 0, 1);
    project->connectNodes (muted, mixer, 0, 2);
    // This track is wired to the Mixer like the others, so the mute alone is what keeps it out.
    muted->track->setMute (true);
    addSections (2, 1);
    project->getSongArrangement().setSongMode (true);
    project->ensureMasterTrack();

    struct Case { const char* name; int scope; bool mp3; };
    const Case cases[] = { { "entire song", 0, false }, { "entire song with MP3", 0, true }, { "sections with MP3", 1, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto dialog = open();
        testing::clickButton (c.scope == 0 ? dialog->entireSong : dialog->allArrangements);
        testing::clickButton (dialog->multitrack);
        if (c.mp3)
            testing::clickButton (dialog->mp3);
        // Cuts out the number between "Est. ~" and the next space. It stays text and is compared
        // as text below.
        const auto estimate = dialog->summary.getText().fromFirstOccurrenceOf ("Est. ~", false, false).upToFirstOccurrenceOf (" ", false, false);

        // Each case writes to a folder of its own, "export_0", "export_0_mp3" or "export_1_mp3",
        // so files from an earlier case are not counted again.
        const auto folder = project.home.getFolder().getChildFile ("export_" + juce::String (c.scope) + (c.mp3 ? "_mp3" : ""));
        ASSERT_TRUE (folder.createDirectory());
        ExportRenderJob::Setup setup;
        setup.project = project.project.get();
        setup.edit = project->getEdit();
        setup.scope = c.scope;
        setup.trackOutput = 1;
        setup.exportMp3 = c.mp3;
        // One bar at 120 BPM lasts 2 seconds, so the two sections added above span 4 seconds. The
        // section times given to the job below match that.
        setup.renderLengthSeconds = 4.0;
        setup.exportFolder = folder;
        setup.baseName = "Song";
        setup.nameTag = "120bpm";
        setup.tracks = ExportableTracks::collect (*project.project, mixer);
        setup.sections = { { "Part 1", 0.0, 2.0 }, { "Part 2", 2.0, 4.0 } };
        // The edit is about to be rendered offline, so its live playback context is released
        // first.
        project->getEdit()->getTransport().freePlaybackContext();
        ExportRenderJob job (setup);
        // Called directly on this thread, so the files can be counted as soon as it returns.
        job.run();
        const auto written = folder.findChildFiles (juce::File::findFiles, true).size();
        // Without this, an estimate of 0 and an export that wrote nothing would agree and pass.
        EXPECT_GT (written, 0);
        EXPECT_EQ (estimate, juce::String (written));
    }
}
} // namespace zarpo
