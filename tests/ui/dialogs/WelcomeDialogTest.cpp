/*
 * Opens the welcome dialog in a real dialog window and checks which callback each button and the
 * startup toggle reach, and whether the window closes afterwards. OpenWelcome records the
 * callbacks as short words in one list, so a test can compare both what was called and in which
 * order. Closing finishes through posted messages, so tests deliver those before they ask whether
 * the window is gone. The last test goes through MainComponent instead and shows that the startup
 * choice holds for a later request.
 */
#include "support/TempHome.h"
#include "ui/MainComponent.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/dialogs/SettingsDialogLauncher.h"
#include "ui/dialogs/WelcomeDialog.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

// The order counts: a callback reports the index into this list, while the list box uses that
// index plus 1 as its id.
const juce::StringArray tenDemos { "Ambient Drift", "Algorithmic Beats", "Arpeggio Workshop", "Choral States",
                                   "Euclidean Grooves", "Granular Textures", "Live Code Ensemble", "Markov Piano",
                                   "Slicer Remix", "Style Morphing" };

/** A welcome dialog in a dialog window of its own, as the main window opens it, with every call recorded. */
struct OpenWelcome
{
    explicit OpenWelcome (const juce::StringArray& names, bool withCallbacks = true)
    {
        auto content = std::make_unique<WelcomeDialog> (names);
        // The plain pointer is taken before the content is moved into the window, because the
        // unique_ptr is empty after that. It is valid only while the window is open.
        dialog = content.get();
        if (withCallbacks)
        {
            dialog->onOpenDemo = [this] (int index) { calls.add ("open " + juce::String (index)); };
            dialog->onEmptyCanvas = [this] { calls.add ("empty"); };
            dialog->onShowOnStartupChanged = [this] (bool show) { calls.add (show ? "show" : "hide"); };
        }
        window = settingsdialog::launch (std::move (content), "Welcome", nullptr, true);
    }
    // Closes a window the test left open while the call list that its callbacks write to still
    // exists.
    ~OpenWelcome() { closeAllModals(); }

    bool isOpen() const { return window != nullptr; }

    ScopedLookAndFeel lookAndFeel;
    WelcomeDialog* dialog = nullptr;
    // Turns null by itself when the window is deleted, which is how isOpen() notices a close that
    // the dialog started.
    juce::Component::SafePointer<juce::DialogWindow> window;
    juce::StringArray calls;
};
} // namespace

TEST (WelcomeDialog, OffersTheDemosInOrderWithTheFirstChosen)
{
    OpenWelcome welcome (tenDemos);
    auto& list = welcome.dialog->demoList;
    ASSERT_EQ (list.getNumItems(), 10);
    EXPECT_EQ (list.getItemText (9), "Style Morphing");
    EXPECT_EQ (list.getItemId (9), 10);
    // Id 1 is the first demo, so Open has something to act on without a choice by the user.
    EXPECT_EQ (list.getSelectedId(), 1);
    EXPECT_TRUE (welcome.dialog->showOnStartupToggle.getToggleState());
    EXPECT_TRUE (welcome.calls.isEmpty()) << "construction tells no one";
    EXPECT_EQ (welcome.window->getName(), "Welcome");
}

TEST (WelcomeDialog, LaysOutItsRowsFromTheTopAndTheToggleAtTheBottom)
{
    ScopedLookAndFeel lookAndFeel;
    WelcomeDialog dialog (tenDemos);
    EXPECT_EQ (dialog.getWidth(), 420);
    EXPECT_EQ (dialog.getHeight(), 320);
    EXPECT_EQ (dialog.title.getBounds(), juce::Rectangle<int> (20, 20, 380, 34));
    // The list, a gap of 8 and the Open button share the inner width: 262 + 8 + 110 = 380, which
    // is 420 less a margin of 20 on both sides.
    EXPECT_EQ (dialog.demoList.getBounds(), juce::Rectangle<int> (20, 136, 262, 30));
    EXPECT_EQ (dialog.openButton.getBounds(), juce::Rectangle<int> (290, 136, 110, 30));
    EXPECT_EQ (dialog.emptyCanvasButton.getBounds(), juce::Rectangle<int> (20, 180, 380, 32));
    EXPECT_EQ (dialog.showOnStartupToggle.getBounds(), juce::Rectangle<int> (20, 274, 380, 26));

    auto image = snapshotOf (dialog);
    saveShot (image, "WelcomeDialog", "ten-demos");
    EXPECT_TRUE (regionHolds (image, dialog.title.getBounds(), ZarpoLookAndFeel::getTextColour(), 40));
    EXPECT_TRUE (regionHolds (image, dialog.tagline.getBounds(), ZarpoLookAndFeel::getDimTextColour(), 40));

    // The toggle is placed from the bottom, so at a height of 100 its top is 100 - 20 - 26 = 54,
    // even where the rows above have no room left.
    dialog.setSize (420, 100);
    EXPECT_GE (dialog.emptyCanvasButton.getHeight(), 0) << "a short dialog squeezes rows, never below zero";
    EXPECT_EQ (dialog.showOnStartupToggle.getBounds(), juce::Rectangle<int> (20, 54, 380, 26));
}

TEST (WelcomeDialog, EachButtonCallsItsCallbackAndCloses)
{
    // A choose value above 0 selects that id and presses Open, 0 presses Open with the selection
    // as it is, and -1 presses the empty canvas button. The expected calls count from 0, so id 3
    // gives "open 2".
    struct Case { const char* name; juce::StringArray demos; bool withCallbacks; int choose; const char* calls; };
    const Case cases[] {
        { "third demo", tenDemos, true, 3, "open 2" },
        { "first demo", tenDemos, true, 1, "open 0" },
        { "no demos", {}, true, 0, "" },
        { "empty canvas", tenDemos, true, -1, "empty" },
        { "empty canvas without a callback", tenDemos, false, -1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenWelcome welcome (c.demos, c.withCallbacks);
        ASSERT_TRUE (welcome.isOpen());
        // Selects without a notification, so a recorded call can come only from the button.
        if (c.choose > 0)
            welcome.dialog->demoList.setSelectedId (c.choose, juce::dontSendNotification);
        // Where the case selects nothing, the first demo is still chosen: jmax (1, -1) is 1. With
        // no demos there is nothing to select and the id is 0.
        EXPECT_EQ (welcome.dialog->demoList.getSelectedId(), c.demos.isEmpty() ? 0 : juce::jmax (1, c.choose));
        // The cast gives both branches the common type juce::Button&, which the conditional needs.
        clickButton (c.choose >= 0 ? (juce::Button&) welcome.dialog->openButton : welcome.dialog->emptyCanvasButton);
        deliverPostedMessages();
        EXPECT_EQ (welcome.calls.joinIntoString (","), c.calls);
        // The window must close in all five cases, also where no demo or no callback is there to
        // act on.
        EXPECT_FALSE (welcome.isOpen());
    }
}

TEST (WelcomeDialog, TheStartupToggleReportsEachStateAndStaysOpen)
{
    OpenWelcome welcome (tenDemos);
    clickButton (welcome.dialog->showOnStartupToggle);
    clickButton (welcome.dialog->showOnStartupToggle);
    deliverPostedMessages();
    // The toggle starts switched on, so the first click reports "hide" and the second "show".
    EXPECT_EQ (welcome.calls, juce::StringArray ("hide", "show"));
    EXPECT_TRUE (welcome.isOpen());
}

TEST (WelcomeDialog, ClosingTheWindowOtherwiseCallsNothing)
{
    OpenWelcome welcome (tenDemos);
    ASSERT_TRUE (welcome.isOpen());
    // Escape closes the window without a button, so it must not count as a choice of the empty
    // canvas.
    EXPECT_TRUE (pressKey (*welcome.window, juce::KeyPress (juce::KeyPress::escapeKey)));
    deliverPostedMessages();
    EXPECT_FALSE (welcome.isOpen());
    EXPECT_TRUE (welcome.calls.isEmpty());
}
} // namespace zarpo


namespace zarpo
{
TEST (WelcomeDialogInTheWindow, SwitchingTheToggleOffKeepsTheNextStartQuiet)
{
    // The temporary home comes first, so it is in place while MainComponent is built and is
    // removed only after MainComponent is destroyed.
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
    // Handles what construction posted and closes any window that came up, so the welcome window
    // found below belongs to the call in this test.
    testing::deliverPostedMessages();
    testing::closeAllModals();

    main.showWelcomeIfFirstRun();
    auto* window = main.getWelcomeWindow();
    ASSERT_NE (window, nullptr);
    auto* dialog = dynamic_cast<WelcomeDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    // The toggle comes before the canvas button, because that button closes the window and takes
    // the dialog with it.
    testing::clickButton (dialog->showOnStartupToggle);
    testing::clickButton (dialog->emptyCanvasButton);
    testing::deliverPostedMessages();
    EXPECT_EQ (main.getWelcomeWindow(), nullptr);

    // The count is compared as well as the window, so a welcome that opened and closed again at
    // once would still be noticed.
    const int shown = main.getWelcomeCount();
    main.showWelcomeIfFirstRun();
    EXPECT_EQ (main.getWelcomeCount(), shown) << "the choice is kept as the welcome preference";
    EXPECT_EQ (main.getWelcomeWindow(), nullptr);
}
} // namespace zarpo
