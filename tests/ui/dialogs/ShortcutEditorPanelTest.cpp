/*
 * Exercises the shortcut editor, where a click on a row starts listening and the next key binds,
 * unbinds, cancels or raises a conflict prompt. Tests send the mouse through clickRow() and keys
 * through press(), then read the outcome from the listening row, from the KeyboardShortcutManager
 * that the panel edits, and from open alerts or menus. One manager serves a whole test, so loops
 * that rebind keys reset it to the defaults at the start of each case.
 */
#include "core/KeyboardShortcutManager.h"
#include "ui/MainComponent.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/dialogs/ShortcutEditorPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/PixelProbe.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/windows/ScaledDialogContent.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

const auto ctrl = juce::ModifierKeys::ctrlModifier;

/** The program's look, remembering the message of every alert it builds. */
struct RecordingLookAndFeel : ZarpoLookAndFeel
{
    // Makes itself the default look for as long as it lives. The destructor clears the default
    // again, so that JUCE is not left using a destroyed object.
    RecordingLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (this); }
    ~RecordingLookAndFeel() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType icon,
                                          int numButtons, juce::Component* associated) override
    {
        // JUCE builds its message boxes through this hook, so the text can be caught here before
        // the alert is made.
        messages.add (message);
        return ZarpoLookAndFeel::createAlertWindow (title, message, button1, button2, button3, icon, numButtons, associated);
    }

    juce::StringArray messages;
};

/** The default command table under the editor, with its rows found by command id. */
class ShortcutEditorPanelTest : public ::testing::Test
{
protected:
    ShortcutEditorPanelTest() { panel.setSize (450, 550); }
    // A prompt left open goes while the panel and manager behind it still exist.
    ~ShortcutEditorPanelTest() override { closeAllModals(); }

    int rowOf (const juce::String& id) const
    {
        const auto& rows = panel.getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].commandId == id)
                return (int) i;
        return -1;
    }

    /** A click on a row through the list's own row handling (scrolled into view first). */
    void clickRow (int row, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // A ListBox keeps components only for rows around its visible part, so the row has to be
        // scrolled in before its component can be found by position.
        panel.list.scrollToEnsureRowIsOnscreen (row);
        juce::Component* rowComponent = nullptr;
        if (auto* content = panel.list.getViewport()->getViewedComponent())
            for (auto* child : content->getChildren())
                if (child->isVisible() && child->getY() == row * ShortcutEditorPanel::rowHeight)
                    rowComponent = child;
        ASSERT_NE (rowComponent, nullptr) << row;
        SyntheticMouse (*rowComponent).click ({ 40.0f, 12.0f }, mods);
    }

    // Calls the key handler directly, with the list as the source, and returns whether the key was
    // taken.
    bool press (const juce::KeyPress& key) { return panel.keyPressed (key, &panel.list); }

    juce::String keyOf (const juce::String& id) const { return shortcuts.getShortcutDescription (id); }

    // Order matters: the panel is built under this look and on the manager, and being last it is
    // destroyed before both.
    RecordingLookAndFeel lookAndFeel;
    KeyboardShortcutManager shortcuts;
    ShortcutEditorPanel panel { shortcuts };
};
} // namespace

TEST_F (ShortcutEditorPanelTest, ListsEachCategoryBeforeItsCommands)
{
    const auto& rows = panel.getRows();
    ASSERT_FALSE (rows.empty());
    EXPECT_TRUE (rows[0].isHeader);
    EXPECT_EQ (rows[0].category, "File");
    EXPECT_EQ (rows[1].commandId, "newProject");
    EXPECT_EQ (rows[1].commandName, "New Project");
    int headers = 0;
    for (const auto& row : rows)
        headers += row.isHeader ? 1 : 0;
    // One header for each category and one row for each command together have to account for the
    // full row count.
    EXPECT_EQ (headers, shortcuts.getCategories().size());
    EXPECT_EQ (rows.size(), (size_t) headers + shortcuts.getCommands().size());
    EXPECT_EQ (panel.hint.getText(), "Click a shortcut to rebind. Right-click to reset it.");
}

TEST_F (ShortcutEditorPanelTest, AClickListensAndTheKeysEndIt)
{
    struct Case { const char* name; juce::KeyPress key; const char* undoAfter; };
    // undoAfter is the key that undo ends up with, empty for none. Escape, Delete and Backspace
    // act on the listening row instead of being bound to it.
    const Case cases[] {
        { "Escape keeps the key", juce::KeyPress (juce::KeyPress::escapeKey), "Ctrl+Z" },
        { "Delete unbinds", juce::KeyPress (juce::KeyPress::deleteKey), "" },
        { "Backspace unbinds", juce::KeyPress (juce::KeyPress::backspaceKey), "" },
        { "a free key binds", juce::KeyPress ('u', ctrl, 0), "Ctrl+U" },
        { "the own key raises no conflict", juce::KeyPress ('z', ctrl, 0), "Ctrl+Z" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An earlier case may have unbound or rebound undo, so each starts from Ctrl+Z again.
        shortcuts.resetAllToDefaults();
        clickRow (rowOf ("undo"));
        ASSERT_EQ (panel.getListeningRow(), rowOf ("undo"));
        EXPECT_TRUE (press (c.key));
        EXPECT_EQ (panel.getListeningRow(), -1);
        // In the last case Ctrl+Z is taken, but by undo itself, so no prompt may open there
        // either.
        EXPECT_EQ (topAlert(), nullptr);
        EXPECT_EQ (shortcuts.getKeyForCommand ("undo").isValid(), juce::String (c.undoAfter).isNotEmpty());
        if (juce::String (c.undoAfter).isNotEmpty())
        {
            EXPECT_TRUE (KeyboardShortcutManager::keysMatch (shortcuts.getKeyForCommand ("undo"), juce::KeyPress::createFromDescription (c.undoAfter)));
        }
    }
}

TEST_F (ShortcutEditorPanelTest, IdleKeysAreNotTakenAndHeadersIgnoreClicks)
{
    // With no row listening the handler returns false, which leaves the key to other handlers.
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (press (juce::KeyPress ('q', ctrl, 0)));
    clickRow (0);
    EXPECT_EQ (panel.getListeningRow(), -1);

    clickRow (rowOf ("copy"));
    clickRow (rowOf ("paste"));
    EXPECT_EQ (panel.getListeningRow(), rowOf ("paste")) << "listening moves to the other row";
    clickRow (rowOf ("paste"));
    EXPECT_EQ (panel.getListeningRow(), -1) << "a second click stops it";
}

TEST_F (ShortcutEditorPanelTest, ATakenKeyAsksFirstAndTheAnswerDecides)
{
    // The key belongs to Copy in all three cases, and a null message skips the text check. The
    // last case shows that an upper-case letter still finds the conflict.
    struct Case { const char* name; juce::KeyPress key; int answer; const char* message; };
    const Case cases[] {
        { "Reassign", juce::KeyPress ('c', ctrl, 0), 1, "\"Ctrl + C\" is already assigned to \"Copy\".\n\nReassign it?" },
        { "Cancel", juce::KeyPress ('c', ctrl, 0), 0, nullptr },
        { "upper-case letter", juce::KeyPress ('C', ctrl, 0), 1, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        shortcuts.resetAllToDefaults();
        clickRow (rowOf ("undo"));
        EXPECT_TRUE (press (c.key));
        EXPECT_EQ (panel.getListeningRow(), -1) << "the prompt opens with listening stopped";
        auto* alert = topAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Shortcut Conflict");
        EXPECT_EQ (buttonTextsOf (*alert), juce::StringArray ("Reassign", "Cancel"));
        if (c.message != nullptr)
        {
            // The prompt shows the key in the form getTextDescriptionWithIcons() gives, so that
            // form replaces "Ctrl + C" in the expected text.
            EXPECT_EQ (lookAndFeel.messages[lookAndFeel.messages.size() - 1],
                       juce::String (c.message).replace ("Ctrl + C", c.key.getTextDescriptionWithIcons()));
        }
        EXPECT_TRUE (shortcuts.getKeyForCommand ("copy").isValid()) << "nothing changes before the answer";
        answerTopModal (c.answer);
        // Reassign, answer 1, takes the key from copy and gives it to undo. Cancel, answer 0,
        // leaves copy its key and does not give it to undo, so the key ends up with one command
        // either way.
        EXPECT_EQ (shortcuts.getKeyForCommand ("copy").isValid(), c.answer == 0);
        EXPECT_EQ (KeyboardShortcutManager::keysMatch (shortcuts.getKeyForCommand ("undo"), c.key), c.answer == 1);
    }

    shortcuts.resetAllToDefaults();
    clickRow (rowOf ("undo"));
    press (juce::KeyPress ('c', juce::ModifierKeys::altModifier, 0));
    EXPECT_EQ (topAlert(), nullptr) << "other modifiers are another key";
}

TEST_F (ShortcutEditorPanelTest, RightClickStopsListeningAndOffersResetToDefault)
{
    MenuCapture menus;
    // A key other than the default Ctrl+Shift+Z, so that a reset can be told from no change.
    shortcuts.setKeyForCommand ("redo", juce::KeyPress ('y', ctrl, 0));
    clickRow (rowOf ("redo"));
    ASSERT_EQ (panel.getListeningRow(), rowOf ("redo"));
    clickRow (rowOf ("redo"), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (panel.getListeningRow(), -1);
    ASSERT_EQ (menus.count(), 1);
    EXPECT_EQ (menus.lastTexts(), juce::StringArray ("Reset to Default"));
    EXPECT_EQ (menus.last().target, &panel.list);
    // Closing the menu without a choice keeps Ctrl+Y; choosing item 1 below restores the default.
    menus.dismiss();
    EXPECT_TRUE (KeyboardShortcutManager::keysMatch (shortcuts.getKeyForCommand ("redo"), juce::KeyPress ('y', ctrl, 0)));

    clickRow (rowOf ("redo"), juce::ModifierKeys::rightButtonModifier);
    menus.choose (1);
    EXPECT_TRUE (KeyboardShortcutManager::keysMatch (shortcuts.getKeyForCommand ("redo"),
                                                     juce::KeyPress ('z', ctrl | juce::ModifierKeys::shiftModifier, 0)));
    // Two menus have opened so far, one dismissed and one answered, so the count has to stay at 2.
    clickRow (0, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menus.count(), 2) << "a header offers nothing";
}

TEST_F (ShortcutEditorPanelTest, ResetAllRestoresEveryDefault)
{
    // An empty KeyPress unbinds. Undo now has no key, copy has another one and paste is listening,
    // and the button has to put all of that right.
    shortcuts.setKeyForCommand ("undo", {});
    shortcuts.setKeyForCommand ("copy", juce::KeyPress ('j', ctrl, 0));
    clickRow (rowOf ("paste"));
    clickButton (panel.resetAllButton);
    EXPECT_EQ (panel.getListeningRow(), -1);
    EXPECT_FALSE (shortcuts.hasCustomBindings());
    EXPECT_TRUE (shortcuts.getKeyForCommand ("undo").isValid());
}

TEST_F (ShortcutEditorPanelTest, ReboundKeysComeBackFromTheSavedBindings)
{
    clickRow (rowOf ("zoomToFit"));
    press (juce::KeyPress ('h', ctrl, 0));
    clickRow (rowOf ("panic"));
    press (juce::KeyPress (juce::KeyPress::deleteKey));

    // A second manager stands in for the next program start. An unbound command has to be saved as
    // such: left out, it would look like one that was never changed.
    const auto saved = shortcuts.getState();
    KeyboardShortcutManager afterRestart;
    afterRestart.setState (saved.get());
    EXPECT_TRUE (KeyboardShortcutManager::keysMatch (afterRestart.getKeyForCommand ("zoomToFit"), juce::KeyPress ('h', ctrl, 0)));
    EXPECT_FALSE (afterRestart.getKeyForCommand ("panic").isValid());
}

TEST_F (ShortcutEditorPanelTest, PaintsHeadersWithARuleOnlyWhenThereIsRoom)
{
    const auto rule = ZarpoLookAndFeel::getBackgroundColour().overlaidWith (ZarpoLookAndFeel::getDividerColour());
    struct Case { int width; bool rule; };
    for (const auto& c : { Case { 400, true }, Case { 40, false } })
    {
        SCOPED_TRACE (c.width);
        juce::Image image (juce::Image::ARGB, c.width, 24, true);
        {
            // The inner scope ends the graphics context before the image is read, as drawing may
            // not be complete until then.
            juce::Graphics g (image);
            g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
            panel.paintListBoxItem (0, g, c.width, 24, false);
        }
        // Columns 36 to 39 lie inside both images, so the same spot is checked at either width:
        // the rule is there at 400 and missing at 40.
        EXPECT_EQ (regionHolds (image, { 36, 12, 4, 1 }, rule, 3), c.rule) << "just right of \"File\"";
    }
}

TEST_F (ShortcutEditorPanelTest, ShowsTheListeningRowAndTheConflictPrompt)
{
    clickRow (rowOf ("undo"));
    auto image = snapshotOf (panel);
    saveShot (image, "ShortcutEditorPanel", "listening");
    const auto listTop = panel.list.getY();
    // Rows are counted from the list's top with no scroll offset, so this holds only while the
    // list is not scrolled. The key is looked for in the last 160 pixels.
    const juce::Rectangle<int> keyColumn (panel.list.getRight() - 160, listTop + rowOf ("undo") * 24, 160, 24);
    EXPECT_TRUE (regionHolds (image, keyColumn, ZarpoLookAndFeel::getAccentColour(), 60));

    press (juce::KeyPress ('c', ctrl, 0));
    auto* alert = topAlert();
    ASSERT_NE (alert, nullptr);
    saveShot (snapshotOf (*alert), "ShortcutEditorPanel", "conflict-prompt");
}

TEST_F (ShortcutEditorPanelTest, TheDialogIgnoresEscapeAndScales)
{
    globalUIScale() = 1.5f;
    ShortcutEditorPanel::showAsDialog (shortcuts, nullptr);
    // The open dialog keeps the scale it was created with, so the global can go back before an
    // ASSERT might end the test early.
    globalUIScale() = 1.0f;
    auto* window = dynamic_cast<juce::DialogWindow*> (topModal());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Keyboard Shortcuts");
    auto* scaled = dynamic_cast<ScaledDialogContent*> (window->getContentComponent());
    ASSERT_NE (scaled, nullptr);
    auto* content = scaled->getChildComponent (0);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 450, 550));
    // The panel keeps its unscaled bounds and the transform enlarges it: 450 * 1.5 = 675 and 550 *
    // 1.5 = 825.
    const auto drawn = juce::Point<float> (450.0f, 550.0f).transformedBy (content->getTransform());
    EXPECT_EQ (drawn, juce::Point<float> (675.0f, 825.0f));

    // Escape also cancels listening in this panel, so the window must not close on it. Posted
    // messages are run before the last check so that a delayed close would show.
    EXPECT_FALSE (pressKey (*window, juce::KeyPress (juce::KeyPress::escapeKey)));
    deliverPostedMessages();
    EXPECT_EQ (topModal(), window) << "Escape does not close it";
}
} // namespace zarpo
