/*
 * Drives a scene panel with synthetic clicks, captured menus and answered dialogs, then compares
 * the scene manager's state with what the slot buttons, the fade selector and the painted pixels
 * show. Two clocks are stepped by hand: the UI time, which releases delayed calls and moves the
 * pulse, and the project's clock, which brings waiting recalls to their bar. Changes made in the
 * scene manager reach the buttons through posted messages, so the tests deliver those messages
 * before they read a button. The fixture counts the panel's recall callbacks, which also arrive
 * when a scene is captured.
 */
#include "ui/views/ScenePanel.h"

#include "core/SceneManager.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/support/ManualUiTime.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/support/UiTestProject.h"

#include <gtest/gtest.h>

namespace zarpo
{
using testing::ScopedLookAndFeel;
using testing::UiTestProject;
using LF = ZarpoLookAndFeel;

namespace
{
// Members are destroyed in reverse order, so the panel goes before the project it points to, and
// the UI time and look-and-feel outlive both. The destructor body runs before any of that and
// closes dialogs a test left open while their panel still exists.
class ScenePanelTest : public ::testing::Test
{
protected:
    ScenePanelTest()
    {
        panel->setProject (project.project.get());
        panel->onSceneRecalled = [this] { ++recalls; };
        panel->setSize (700, 32);
    }
    ~ScenePanelTest() override { testing::closeAllModals(); }

    SceneManager& scenes() { return project->getSceneManager(); }
    void click (int slot, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        testing::SyntheticMouse (panel->getSlotButton (slot)).click ({ 10.0f, 10.0f }, mods);
    }
    // Advances in fixed steps and can therefore stop slightly past the requested beat; tests pick
    // targets well away from a bar line. The loop ends only when the clock reports that beat, so
    // callers start playback first.
    void runToBeat (double beat)
    {
        while (project->getClock().getCurrentBeat() < beat)
            project->getClock().advanceManually (8.0);
    }

    ScopedLookAndFeel lookAndFeel;
    testing::ManualUiTime uiTime;
    UiTestProject project;
    std::unique_ptr<ScenePanel> panel = std::make_unique<ScenePanel>();
    int recalls = 0;
};

// The left button flag has to be included, because the modifiers given to a synthetic click are
// the whole state, buttons as well as keys.
const auto ctrlClick = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
} // namespace

TEST_F (ScenePanelTest, EmptySlotIgnoresAPlainClickAndCtrlCapturesIt)
{
    click (4);
    EXPECT_FALSE (scenes().isScenePopulated (4));
    EXPECT_FALSE (panel->getSlotButton (4).isPopulated());
    EXPECT_EQ (recalls, 0);

    // Capturing into slot 4 also makes it the active scene and names it by its one-based number,
    // "Scene 5". The callback has already run once when the click returns.
    click (4, ctrlClick);
    ASSERT_TRUE (scenes().isScenePopulated (4));
    EXPECT_EQ (scenes().getScene (4)->name, "Scene 5");
    auto& slot = panel->getSlotButton (4);
    EXPECT_TRUE (slot.isPopulated());
    EXPECT_TRUE (slot.isActive());
    EXPECT_EQ (slot.getDisplayText(), "5") << "the default name shows the slot's number";
    EXPECT_EQ (recalls, 1);
    // The second callback waits on the hand-stepped UI time, so it cannot arrive before this line
    // and the count of 1 above is stable.
    uiTime.advance (50.0);
    EXPECT_EQ (recalls, 2) << "the follow-up call 50 ms later";
}

TEST_F (ScenePanelTest, SelectedFadeReachesTheRecall)
{
    scenes().captureScene (0, *project.project);
    scenes().captureScene (1, *project.project);
    project->play();
    // Beat 1.5 lies inside a bar, so a recall that waits for the bar line is still pending when
    // the row checks it.
    runToBeat (1.5);

    struct Row { const char* name; int selectorId; double beats; bool waitsForTheBar; };
    const Row rows[] = { { "Instant", 1, 0.0, false }, { "16 beats", 6, 16.0, true }, { "no choice", 0, 0.0, false } };
    int slot = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The selector changes without notifying anyone, so the row passes only if the panel reads
        // the current choice when it is asked or clicked. Id 0 is a combo box's "nothing selected"
        // and has to count as no fade.
        panel->getFadeSelector().setSelectedId (row.selectorId, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (panel->getSelectedCrossfadeBeats(), row.beats);
        // Clicks slots 1, 0 and 1 in turn. The 16-beat row needs a slot that is not active yet: it
        // expects slot 0 to be pending while slot 1, recalled by the row before, stays active.
        slot = 1 - slot;
        click (slot);
        EXPECT_EQ (scenes().getPendingRecallIndex() == slot, row.waitsForTheBar);
        EXPECT_EQ (scenes().getActiveSceneIndex() == slot, ! row.waitsForTheBar);
        // Finishes the waiting row without running the clock to the bar, so the last row starts
        // with slot 0 active and its click on slot 1 makes a visible change.
        if (row.waitsForTheBar)
            scenes().recallSceneImmediate (slot, *project.project);
    }
    project->stop();
}

TEST_F (ScenePanelTest, SlotShowsItsNumberOrTheLettersOfItsNameThatFit)
{
    struct Row { const char* name; int slot; const char* sceneName; const char* shown; };
    // Slots count from zero and shown numbers from one. Slot 2 holding its own default "Scene 3"
    // is shortened to "3", but "Scene 2" in slot 5 is treated as a chosen name and cut to "Scen".
    // An empty name falls back to the number, so slot 9 shows "10".
    const Row rows[] = { { "unnamed", 9, "", "10" },
                         { "the default name", 2, "Scene 3", "3" },
                         { "another slot's default name is a name", 5, "Scene 2", "Scen" },
                         { "a short name whole", 7, "Drop", "Drop" },
                         { "a long name as far as it fits", 8, "Breakdown", "Brea" },
                         { "no blank at the end", 11, "A B", "A B" },
                         { "one letter", 3, "X", "X" } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        scenes().captureScene (row.slot, *project.project);
        scenes().renameScene (row.slot, row.sceneName);
        // A rename refreshes the buttons through a posted message; without delivering it the
        // button would still show the text from before.
        testing::deliverPostedMessages();
        const auto& button = panel->getSlotButton (row.slot);
        EXPECT_EQ (button.getDisplayText(), row.shown);
        // A slot is 28 px wide, which leaves 24 px for the text at this font size. The check
        // measures the text that was kept, so it holds for whole names as well as cut ones.
        EXPECT_LE (LF::getInterStatic (11.0f).getStringWidthFloat (button.getDisplayText()), (float) button.getWidth() - 4.0f);
    }
    // Slot 0 was not captured here, so this covers the number on an empty slot.
    EXPECT_EQ (panel->getSlotButton (0).getDisplayText(), "1");
    const auto shot = testing::snapshotOf (*panel);
    testing::saveShot (shot, "ScenePanel", "slot-names");
}

TEST_F (ScenePanelTest, MenuOffersRenameAndClearOnlyForAPopulatedSlot)
{
    // Takes the place of a user at the popup menu: the test reads the offered texts and answers by
    // item id, where 1 captures, 2 renames and 3 clears.
    testing::MenuCapture menus;
    click (6, juce::ModifierKeys::rightButtonModifier);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Capture Here" }));
    EXPECT_FALSE (scenes().isScenePopulated (6)) << "a right press only opens the menu";
    menus.choose (1);
    ASSERT_TRUE (scenes().isScenePopulated (6));
    EXPECT_EQ (scenes().getScene (6)->name, "Scene 7");

    click (6, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ({ "Capture Here", "Rename...", "Clear" }));
    menus.choose (2);
    auto* alert = testing::topAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Rename Scene");
    EXPECT_EQ (alert->getTextEditorContents ("name"), "Scene 7");
    // The text must be changed before the dialog is answered, since the new name is read from the
    // editor when the answer arrives.
    alert->getTextEditor ("name")->setText ("Chorus");
    testing::answerTopModal (1);
    EXPECT_EQ (scenes().getScene (6)->name, "Chorus");

    // Cancel keeps the name; a rename confirmed after the project left changes nothing.
    click (6, juce::ModifierKeys::rightButtonModifier);
    menus.choose (2);
    testing::topAlert()->getTextEditor ("name")->setText ("Lost");
    testing::answerTopModal (0);
    click (6, juce::ModifierKeys::rightButtonModifier);
    menus.choose (2);
    testing::topAlert()->getTextEditor ("name")->setText ("Late");
    // Takes the project away while the rename dialog is still open, so the confirmation that
    // follows finds a panel without one. The project itself lives on in the fixture, which is why
    // its scene name can still be read afterwards.
    panel->setProject (nullptr);
    testing::answerTopModal (1);
    EXPECT_EQ (scenes().getScene (6)->name, "Chorus");
    // The remaining menu steps need the project again, as a panel without one ignores capture and
    // clear requests.
    panel->setProject (project.project.get());

    click (6, juce::ModifierKeys::rightButtonModifier);
    menus.choose (3);
    EXPECT_FALSE (scenes().isScenePopulated (6));
    // The manager is already empty at this point, but the button follows only after its posted
    // refresh.
    testing::deliverPostedMessages();
    EXPECT_FALSE (panel->getSlotButton (6).isPopulated());

    click (6, juce::ModifierKeys::rightButtonModifier);
    menus.dismiss();
    EXPECT_FALSE (scenes().isScenePopulated (6));
}

TEST_F (ScenePanelTest, PendingRecallPulsesUntilItsFadeEnds)
{
    scenes().captureScene (3, *project.project);
    scenes().captureScene (0, *project.project);
    // The fade behind this id has to be still running at beat 4.5 and over by beat 9, the two
    // points the test runs to below.
    panel->getFadeSelector().setSelectedId (4, juce::dontSendNotification);
    project->play();
    runToBeat (1.5);
    click (3);
    testing::deliverPostedMessages();
    auto& slot = panel->getSlotButton (3);
    EXPECT_TRUE (slot.isPending());
    EXPECT_TRUE (panel->isAnimating());

    // The pulse moves with the clock while the recall waits.
    const auto first = testing::snapshotOf (*panel);
    // Only UI time moves here; the project's clock stands still, so the recall keeps waiting and a
    // changed pixel can come only from the pulse.
    uiTime.advance (190.0);
    const auto second = testing::snapshotOf (*panel);
    const auto slotCorner = slot.getBounds().getTopLeft() + juce::Point<int> (6, 4);
    EXPECT_NE (first.getPixelAt (slotCorner.x, slotCorner.y), second.getPixelAt (slotCorner.x, slotCorner.y));

    runToBeat (4.5);
    testing::deliverPostedMessages();
    ASSERT_TRUE (scenes().isCrossfading());
    EXPECT_TRUE (slot.isCrossfadeTarget());
    EXPECT_FALSE (slot.isPending());
    // Runs one timer tick directly, so the shown progress is taken from the clock position just
    // reached.
    panel->timerTickForTesting();
    EXPECT_TRUE (panel->isCrossfadeShown());
    EXPECT_GT (panel->getShownProgress(), 0.0f);
    const auto fading = testing::snapshotOf (*panel);
    testing::saveShot (fading, "ScenePanel", "fade-running");
    // The progress line is the accent colour at half opacity over the background, so the expected
    // colour is blended the same way before pixels are counted.
    const auto barColour = LF::getBackgroundColour().overlaidWith (LF::getAccentColour().withAlpha (0.5f));
    // Counts matching pixels in a single row, which makes the count equal to the line's width. At
    // a progress of 0.25 that would be 175 of 700 px, give or take the 2 px allowed below.
    const int barWidth = testing::countNear (fading, { 0, 30, 700, 1 }, barColour, 6);
    EXPECT_GT (barWidth, 0);
    EXPECT_NEAR (barWidth, 700.0 * panel->getShownProgress(), 2.0);

    runToBeat (9.0);
    testing::deliverPostedMessages();
    EXPECT_FALSE (scenes().isCrossfading());
    EXPECT_FALSE (panel->isCrossfadeShown());
    EXPECT_FALSE (panel->isAnimating());
    EXPECT_TRUE (slot.isActive());
    EXPECT_FALSE (slot.isCrossfadeTarget());
    const auto after = testing::snapshotOf (*panel);
    EXPECT_TRUE (testing::regionLacks (after, { 0, 30, 700, 2 }, LF::getAccentColour(), 40)) << "the progress line is gone";
    project->stop();
}

TEST_F (ScenePanelTest, DeletedPanelIgnoresItsOutstandingCalls)
{
    scenes().captureScene (1, *project.project);          // a follow-up call now waits 50 ms
    scenes().renameScene (1, "Verse");                     // a refresh is posted
    // Makes sure a delayed call really is queued; otherwise deleting the panel would prove
    // nothing.
    ASSERT_GT (uiTime.pendingCalls(), 0);
    // Both the delayed call and the posted refresh are now outstanding without their panel.
    // Releasing them must neither touch the deleted object nor raise the count.
    panel.reset();
    uiTime.advance (100.0);
    testing::deliverPostedMessages();
    EXPECT_EQ (recalls, 1) << "only the call made while the panel lived";
}

TEST_F (ScenePanelTest, WithoutAProjectNothingHappens)
{
    panel->setProject (nullptr);
    click (0, ctrlClick);
    // Calls the handler directly as well, so its own handling of a missing project is covered
    // whatever the button does with the click.
    panel->handleSlotClick (0, ctrlClick);
    EXPECT_FALSE (scenes().isScenePopulated (0));
    panel->refreshSlotStates();
    EXPECT_FALSE (panel->getSlotButton (0).isPopulated());
}

TEST_F (ScenePanelTest, LayoutAndPicture)
{
    panel->resized();
    for (int i = 0; i < SceneManager::numScenes; ++i)
        EXPECT_EQ (panel->getSlotButton (i).getBounds(), juce::Rectangle<int> (4 + 30 * i, 2, 28, 28));
    // The selector's left edge adds up to 528: slots start at 4 and take 30 px each, so the last
    // of 16 ends at 484 - 2 = 482, then come 12, 32 and 2 px.
    EXPECT_EQ (panel->getFadeSelector().getBounds(), juce::Rectangle<int> (4 + 30 * 16 - 2 + 12 + 32 + 2, 2, 80, 28));

    scenes().captureScene (0, *project.project);
    scenes().renameScene (0, "Intro");
    scenes().captureScene (1, *project.project);
    scenes().captureScene (2, *project.project);
    // Recalls slot 1 explicitly, so the picture has one active slot, populated but inactive
    // neighbours and empty slots to compare.
    scenes().recallSceneImmediate (1, *project.project);
    testing::deliverPostedMessages();
    const auto shot = testing::snapshotOf (*panel);
    testing::saveShot (shot, "ScenePanel", "populated-active");
    const auto active = panel->getSlotButton (1).getBounds().getTopLeft() + juce::Point<int> (6, 4);
    const auto populated = panel->getSlotButton (0).getBounds().getTopLeft() + juce::Point<int> (6, 4);
    const auto empty = panel->getSlotButton (5).getBounds().getTopLeft() + juce::Point<int> (6, 4);
    EXPECT_EQ (shot.getPixelAt (active.x, active.y), LF::getAccentColour());
    EXPECT_EQ (shot.getPixelAt (populated.x, populated.y), LF::getSurfaceColour().brighter (0.15f));
    EXPECT_EQ (shot.getPixelAt (empty.x, empty.y), LF::getSurfaceColour().darker (0.1f));
}
} // namespace zarpo
