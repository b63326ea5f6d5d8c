/*
 * Drives the song structure dialog through its own controls and checks the config it builds, the
 * arrangement it generates and the questions it asks. The usual path is to build a DialogFixture,
 * set controls, click a button, then read the collected summaries, the close result and the
 * message box. A close result of -1 means the dialog is still open, 0 that it was cancelled and 1
 * that it generated. Tests of the config and the layout get by with a null project, while
 * generating needs one with material. The scene test carries one project through several dialogs,
 * so its steps depend on their order.
 */
#include "ui/dialogs/SongStructureDialog.h"

#include "composition/ArrangementEngine.h"
#include "composition/ScaleLibrary.h"
#include "core/SceneManager.h"
#include "ui/support/AlertCapture.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"
#include "ui/windows/ScaledDialogContent.h"
#include "support/SongProject.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarpo
{
using namespace zarpo::testing;
using LF = ZarpoLookAndFeel;

namespace
{
struct DialogFixture
{
    // The summary callback captures this fixture, so the fixture has to stay where it was built
    // for as long as the dialog lives. A null project is allowed, and several tests use it.
    explicit DialogFixture (ZarpoProject* project)
        : dialog (project, [this] (const juce::String& summary) { summaries.add (summary); })
    {
        // No window hosts the dialog here, so the fixture gives it its full size itself; the pixel
        // positions in the layout test count on it.
        dialog.setSize (SongStructureDialog::dialogWidth, SongStructureDialog::dialogHeight);
    }

    // Member order matters: the look and feel and the summaries are built before the dialog and
    // destroyed after it, so the dialog never outlives what it draws with or reports to.
    ScopedLookAndFeel lookAndFeel;
    juce::StringArray summaries;
    SongStructureDialog dialog;
};
} // namespace

// Reads the untouched config first, then clicks Generate, which shows that the defaults are enough
// to produce a song without setting a control.
TEST (SongStructureDialog, DefaultsGenerateAtOnceAndHandOverTheSummary)
{
    SongProject song;
    DialogFixture f (song.project.get());
    const auto config = f.dialog.makeConfig();
    EXPECT_EQ (config.templateIndex, 0);
    EXPECT_FLOAT_EQ (config.targetDurationMin, 5.0f);
    EXPECT_FLOAT_EQ (config.variationIntensity, 1.0f);
    EXPECT_EQ (config.seed, 0u);
    EXPECT_TRUE (config.autoCreateMissing);
    // An empty scale name and a root note of -1 are how the config carries "Auto-detect"; 0 could
    // not serve for the root, because it is the note C.
    EXPECT_TRUE (config.scaleName.isEmpty());
    EXPECT_EQ (config.rootNote, -1);
    EXPECT_EQ (f.dialog.getTemplateBox().getText(), "Pop Verse-Chorus");
    EXPECT_EQ (f.dialog.getScaleBox().getText(), "Auto-detect");
    EXPECT_EQ (f.dialog.getSeedField().getText(), "0");
    saveShot (snapshotOf (f.dialog), "SongStructureDialog", "defaults");

    clickButton (f.dialog.getGenerateButton());
    // An ASSERT, because the next line reads element 0 and the test has to stop if no summary
    // came.
    ASSERT_EQ (f.summaries.size(), 1);
    EXPECT_TRUE (f.summaries[0].startsWith ("Generated \"Pop Verse-Chorus\" arrangement:")) << f.summaries[0];
    EXPECT_EQ (f.dialog.getCloseResult(), 1);
    EXPECT_EQ (song.project->getSongArrangement().getNumSections(), 10);
    EXPECT_TRUE (f.dialog.getMessageBox().getText().isEmpty());
}

// Sets each control in turn and rebuilds the config after it. No project is needed, since
// makeConfig is read directly and nothing is generated.
TEST (SongStructureDialog, ControlsFillTheConfig)
{
    DialogFixture f (nullptr);
    struct Row { const char* name; int rootId; int rootNote; };
    // Root ids are the note number plus 2, because id 1 is taken by "Auto-detect": A is note 9 and
    // has id 11. The last row goes back to id 1 after real notes, so a root left over from the row
    // before would show up.
    const Row rows[] = { { "A", 11, 9 }, { "C", 2, 0 }, { "B", 13, 11 }, { "Auto-detect again", 1, -1 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        f.dialog.getRootBox().setSelectedId (row.rootId, juce::sendNotificationSync);
        EXPECT_EQ (f.dialog.makeConfig().rootNote, row.rootNote);
    }
    // Item indices count from 0 and ids from 1, so index 10 is the item with id 11.
    EXPECT_EQ (f.dialog.getRootBox().getItemText (10), "A");

    // Scales follow the library's category order after "Auto-detect".
    juce::StringArray names;
    for (const auto& [category, list] : ScaleLibrary::getScaleNamesByCategory())
        names.addArray (list);
    // The extra item is "Auto-detect", which stands before the scales.
    ASSERT_EQ (f.dialog.getScaleBox().getNumItems(), names.size() + 1);
    // With "Auto-detect" at id 1 and the first scale at id 2, id 3 has to give the second name,
    // names[1].
    f.dialog.getScaleBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (f.dialog.makeConfig().scaleName, names[1]);

    f.dialog.getDurationSlider().setValue (7.5);
    f.dialog.getVariationSlider().setValue (0.3);
    f.dialog.getAutoCreateToggle().setToggleState (false, juce::sendNotificationSync);
    // Template ids are one above the template index, so id 4 is expected as index 3. The preview
    // must follow the same choice, which is why it is checked below.
    f.dialog.getTemplateBox().setSelectedId (4, juce::sendNotificationSync);
    const auto config = f.dialog.makeConfig();
    EXPECT_FLOAT_EQ (config.targetDurationMin, 7.5f);
    // The slider works in doubles and the config holds a float, so the value is compared within a
    // tolerance.
    EXPECT_NEAR (config.variationIntensity, 0.3f, 1.0e-6);
    EXPECT_FALSE (config.autoCreateMissing);
    EXPECT_EQ (config.templateIndex, 3);
    ASSERT_NE (f.dialog.getPreview().getTemplate(), nullptr);
    EXPECT_EQ (f.dialog.getPreview().getTemplate()->name, "AABA");
}

// Checks the parser alone first and then the field and the Random button that feed it.
TEST (SongStructureDialog, SeedTextSaturatesInsteadOfWrapping)
{
    struct Row { const char* text; std::uint64_t seed; };
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    // The fourth row is the largest 64-bit value and the fifth is one more, which plain unsigned
    // arithmetic would turn into 0. An empty text counts as 0.
    const Row rows[] = { { "", 0 }, { "0", 0 }, { "123", 123 }, { "18446744073709551615", largest },
                         { "18446744073709551616", largest }, { "99999999999999999999", largest } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (SongStructureDialog::parseSeed (row.text), row.seed);
    }

    DialogFixture f (nullptr);
    auto& field = f.dialog.getSeedField();
    // Clears the default "0" first, or the digits inserted next would join it.
    field.setText ({});
    // Inserting at the caret passes through the field's input filter as typing does. The letter
    // and the dash are dropped and the nines are cut at twenty, which is still above the 64-bit
    // maximum, so the config gets the largest seed.
    field.insertTextAtCaret ("9a9-99999999999999999999999");
    EXPECT_EQ (field.getText(), "99999999999999999999") << "digits only, twenty at most";
    EXPECT_EQ (f.dialog.makeConfig().seed, largest);

    clickButton (f.dialog.getRandomButton());
    const auto randomText = field.getText();
    EXPECT_TRUE (randomText.containsOnly ("0123456789"));
    // Random seeds stay within 32 bits, although the field takes values up to 64 bits.
    EXPECT_LE (SongStructureDialog::parseSeed (randomText), (std::uint64_t) std::numeric_limits<juce::uint32>::max());
}

// Covers two ways Generate can fail and then Cancel. After a failure the reason stands in the
// message box and the close result stays at -1, so the user can try again.
TEST (SongStructureDialog, FailuresKeepTheDialogOpenAndCallNothing)
{
    // Without a project the click ends in the template message, before any search for patterns.
    DialogFixture without (nullptr);
    clickButton (without.dialog.getGenerateButton());
    EXPECT_EQ (without.dialog.getMessageBox().getText(), "No valid template selected.");
    EXPECT_EQ (without.dialog.getCloseResult(), -1);

    UiTestProject empty;   // no Pattern and no Rhythm
    DialogFixture f (empty.project.get());
    clickButton (f.dialog.getGenerateButton());
    EXPECT_EQ (f.dialog.getMessageBox().getText(), "No Pattern or Rhythm nodes found.");
    EXPECT_TRUE (f.summaries.isEmpty());
    EXPECT_EQ (f.dialog.getCloseResult(), -1);
    saveShot (snapshotOf (f.dialog), "SongStructureDialog", "no-patterns");

    clickButton (f.dialog.getCancelButton());
    // Cancel closes with 0, which a caller can tell from both 1 for generated and -1 for still
    // open.
    EXPECT_EQ (f.dialog.getCloseResult(), 0);
    EXPECT_TRUE (f.summaries.isEmpty());
}

TEST (SongStructureDialog, ScaledOnlyBeyondOneHundredth)
{
    ScopedLookAndFeel lookAndFeel;
    struct Row { float scale; bool wrapped; int width, height; };
    // At 1.005 the scale is off by only 0.005, so the content stays unwrapped and keeps its plain
    // size. At 1.5 it is wrapped and grows from 460 x 512 to 690 x 768.
    for (const auto& row : { Row { 1.0f, false, 460, 512 }, Row { 1.005f, false, 460, 512 }, Row { 1.5f, true, 690, 768 } })
    {
        SCOPED_TRACE (row.scale);
        // The content comes back through a base pointer, so the cast below is what tells a wrapped
        // dialog from a bare one.
        auto content = SongStructureDialog::makeContent (nullptr, {}, row.scale);
        EXPECT_EQ (dynamic_cast<ScaledDialogContent*> (content.get()) != nullptr, row.wrapped);
        EXPECT_EQ (content->getWidth(), row.width);
        EXPECT_EQ (content->getHeight(), row.height);
    }
}

TEST (SongStructureDialog, PreviewDrawsRolesByColourAndNothingForAnEmptyForm)
{
    ScopedLookAndFeel lookAndFeel;
    SongStructureDialog::TemplatePreview preview;
    const auto templates = ArrangementEngine::getBuiltInTemplates();
    // The preview is given an address, so the template list has to stay in scope while the preview
    // shows it; the same goes for the silent form below.
    preview.setTemplate (&templates[0]);
    const auto shot = snapshotOf (preview, 436, 60);
    saveShot (shot, "SongStructureDialog", "preview-pop");
    const auto inset = LF::getSurfaceInset();
    const auto first = SongStructureDialog::TemplatePreview::getRoleColour (templates[0].parts[0].role);
    EXPECT_EQ (first, LF::getCategoricalColour (11)) << "the pop form opens with an intro";
    // Looks at a small patch near the left edge, where the first part is drawn. Its colour is laid
    // at half opacity over the inset surface, so the expected value is the blend and not the plain
    // role colour.
    EXPECT_TRUE (regionHolds (shot, { 4, 5, 4, 4 }, inset.overlaidWith (first.withAlpha (0.5f)), 6));

    struct Row { SectionRole role; juce::Colour colour; };
    // The last row casts the number 40 to a role, to show that such a value gets the dim text
    // colour instead of a categorical one.
    const Row rows[] = { { SectionRole::Verse, LF::getCategoricalColour (0) }, { SectionRole::Drop, LF::getCategoricalColour (10) },
                         { SectionRole::Break, LF::getCategoricalColour (4) }, { SectionRole::Loop, LF::getCategoricalColour (8) },
                         { (SectionRole) 40, LF::getDimTextColour() } };
    for (const auto& row : rows)
        EXPECT_EQ (SongStructureDialog::TemplatePreview::getRoleColour (row.role), row.colour);

    // The form has two parts, but the second value of both is 0, so the preview has nothing to
    // draw even though the list of parts is not empty.
    ArrangementTemplate silent { "Silent", { { SectionRole::Intro, 0, 4, 0.5f, 0.0f }, { SectionRole::Verse, 0, 8, 0.5f, 0.0f } } };
    preview.setTemplate (&silent);
    // All 12000 pixels must match the inset surface, so a stray outline or label would fail the
    // test. A null template has to give the same blank picture.
    EXPECT_EQ (countNear (snapshotOf (preview, 200, 60), { 0, 0, 200, 60 }, inset, 1), 200 * 60);
    preview.setTemplate (nullptr);
    EXPECT_EQ (countNear (snapshotOf (preview, 200, 60), { 0, 0, 200, 60 }, inset, 1), 200 * 60);
}

TEST (SongStructureDialog, LayoutFollowsTheRows)
{
    DialogFixture f (nullptr);
    // Lays the dialog out a second time at the same size, which must leave the rows where they
    // are.
    f.dialog.resized();
    EXPECT_EQ (f.dialog.getTemplateBox().getBounds(), juce::Rectangle<int> (92, 50, 356, 24));
    EXPECT_EQ (f.dialog.getPreview().getBounds(), juce::Rectangle<int> (12, 82, 436, 60));
    EXPECT_EQ (f.dialog.getSeedField().getBounds(), juce::Rectangle<int> (52, 246, 120, 24));
    // The right edge is 368 + 80 = 448, which leaves a margin of 12 in a width of 460. Generate
    // ends at 360, 8 pixels before Cancel, and the message box ends at 462, 8 pixels above both.
    EXPECT_EQ (f.dialog.getCancelButton().getBounds(), juce::Rectangle<int> (368, 470, 80, 30));
    EXPECT_EQ (f.dialog.getGenerateButton().getBounds(), juce::Rectangle<int> (260, 470, 100, 30));
    EXPECT_EQ (f.dialog.getMessageBox().getBounds(), juce::Rectangle<int> (12, 314, 436, 148));
}

// Walks one project through every answer to the replace question. Each part starts from the scenes
// the part before left behind, and the alert count keeps adding up, so the parts can't be
// reordered or run alone.
TEST (SongStructureDialog, AsksBeforeReplacingScenesTheUserCapturedOrRenamed)
{
    SongProject song;
    auto& scenes = song.project->getSceneManager();
    // Scene indices count from 0 and the shown numbers from 1, so index 1 is "Scene 2" and index 9
    // would appear as 10 in the question.
    scenes.captureScene (1, *song.project);                 // "Scene 2", the user's
    scenes.captureScene (3, *song.project);
    scenes.renameScene (3, "Big Finish");
    scenes.captureScene (9, *song.project);                 // beyond the six slots the pop form needs
    AlertCapture alerts;
    DialogFixture f (song.project.get());

    clickButton (f.dialog.getGenerateButton());
    ASSERT_EQ (alerts.count(), 1);
    const auto& question = alerts.last().request;
    EXPECT_EQ (question.title, SongStructureDialog::replaceQuestionTitle);
    EXPECT_EQ (question.buttons, (juce::StringArray { "Replace", "Keep My Scenes", "Cancel" }));
    EXPECT_TRUE (question.message.contains ("2 \"Scene 2\", 4 \"Big Finish\".")) << question.message;
    EXPECT_FALSE (question.message.contains ("10 \"")) << "a slot the song does not need is not in danger";
    saveShot (snapshotOf (*AlertCapture::windowFor (question)), "SongStructureDialog", "replace-question");

    // Cancel leaves the dialog open, which is what lets the same fixture click Generate again
    // below.
    alerts.press ("Cancel");
    EXPECT_EQ (song.project->getSongArrangement().getNumSections(), 0) << "nothing generated";
    EXPECT_EQ (f.dialog.getCloseResult(), -1);
    EXPECT_TRUE (f.summaries.isEmpty());

    // The answer is set before the click here, while press() answers a question that is already
    // showing.
    alerts.willPress ("Keep My Scenes");
    clickButton (f.dialog.getGenerateButton());
    ASSERT_EQ (alerts.count(), 2);
    ASSERT_EQ (f.summaries.size(), 1);
    EXPECT_EQ (f.dialog.getCloseResult(), 1);
    EXPECT_EQ (scenes.getScene (1)->name, "Scene 2");
    EXPECT_EQ (scenes.getScene (3)->name, "Big Finish");
    const juce::StringArray expectedNames { "Intro", "Verse", "PreChorus", "Chorus", "Bridge", "Outro" };
    // Slots 1 and 3 are kept for the user, so the six scenes take the next free ones: 0, 2, 4, 5,
    // 6 and 7.
    const int songSlots[] = { 0, 2, 4, 5, 6, 7 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (scenes.getScene (songSlots[i])->name, expectedNames[i]) << songSlots[i];
    for (const auto& section : song.project->getSongArrangement().getSections())
        EXPECT_TRUE (section.sceneIndex != 1 && section.sceneIndex != 3 && section.sceneIndex != 9) << section.name;

    // The song's own scenes are no one's to ask about; a rename makes one the user's.
    DialogFixture again (song.project.get());
    clickButton (again.dialog.getGenerateButton());
    EXPECT_EQ (alerts.count(), 3) << "slots 2 and 4 still hold the user's scenes";
    alerts.press ("Replace");
    // After "Replace" the song no longer steps around slots 1 and 3, so its second and fourth
    // scenes, "Verse" and "Chorus", land there.
    EXPECT_EQ (scenes.getScene (1)->name, "Verse");
    EXPECT_EQ (scenes.getScene (3)->name, "Chorus");

    // Slot 2 held a scene of the song until this rename, and it is now the one slot the next
    // question names.
    scenes.renameScene (2, "Lift");
    DialogFixture third (song.project.get());
    clickButton (third.dialog.getGenerateButton());
    ASSERT_EQ (alerts.count(), 4);
    EXPECT_TRUE (alerts.last().request.message.contains ("3 \"Lift\".")) << alerts.last().request.message;
    alerts.dismiss();
    EXPECT_EQ (scenes.getScene (2)->name, "Lift") << "closing the question is a cancel";

    DialogFixture fresh (song.project.get());
    scenes.captureScene (2, *song.project);
    scenes.renameScene (2, "PreChorus");
    // The mark has to come after the capture and the rename, since both of those make a scene the
    // user's. With it the slot counts as the song's own again, and the count stays at 4.
    scenes.markSongGenerated (2);
    clickButton (fresh.dialog.getGenerateButton());
    EXPECT_EQ (alerts.count(), 4) << "only the song's own scenes are in the way: no question";
    EXPECT_EQ (fresh.dialog.getCloseResult(), 1);
}
} // namespace zarpo
