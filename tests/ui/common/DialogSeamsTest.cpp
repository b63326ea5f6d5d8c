/*
 * Exercises the two launchers through which dialogs are opened, one for alert boxes and one for
 * file choosers. The first test opens real JUCE alert windows, finds them among the top-level
 * windows and presses their buttons while it pumps the message loop. The other two create a
 * capture object that receives the launches instead, records each request and answers it. Answers
 * queued before a launch are used up in order; once the queue is empty, a request waits until the
 * test answers it.
 */
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/common/AlertLauncher.h"
#include "ui/common/FileChooserLauncher.h"
#include "ui/support/AlertCapture.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
// Returns the first alert window in JUCE's list of top-level windows, or null if none is open. The
// caller does not own it, and the pointer must not be used after the window has been dismissed.
juce::AlertWindow* findAlertWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return alert;
    return nullptr;
}
} // namespace

// The real box answers with the pressed button's index whatever result code the window uses
// for it; escape is the last button's answer.
TEST (AlertLauncher, ARealBoxAnswersWithThePressedButtonsIndex)
{
    ScopedLookAndFeel lookAndFeel;
    struct Case
    {
        juce::StringArray buttons;
        juce::String pressed; // empty: the escape key
        int expected;
    };
    // The last row has the same buttons as the one before it but presses escape, and both expect
    // 2, the index of the last of three buttons.
    const Case cases[] = {
        { { "OK" }, "OK", 0 },
        { { "Recover", "Discard" }, "Recover", 0 },
        { { "Recover", "Discard" }, "Discard", 1 },
        { { "Save", "Don't Save", "Cancel" }, "Save", 0 },
        { { "Save", "Don't Save", "Cancel" }, "Don't Save", 1 },
        { { "Save", "Don't Save", "Cancel" }, "Cancel", 2 },
        { { "Save", "Don't Save", "Cancel" }, {}, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.buttons.joinIntoString ("/") + " pressing " + c.pressed).toStdString());
        // Stands for "no answer yet". No case expects this value, so the second wait can tell
        // whether the callback has run.
        int answer = -100;
        AlertLauncher::show ({ "Question", "Which?", c.buttons, juce::MessageBoxIconType::QuestionIcon, nullptr },
                             [&] (int index) { answer = index; });
        juce::AlertWindow* alert = nullptr;
        // Pumps the message loop until the window turns up, so the test does not rely on it being
        // open when show() returns. The condition also stores the pointer that the following steps
        // use.
        ASSERT_TRUE (pumpUntil ([&] { return (alert = findAlertWindow()) != nullptr; }));
        EXPECT_EQ (alert->getName(), "Question");
        EXPECT_EQ (alert->getNumButtons(), c.buttons.size());
        // The key goes through the Component base, where keyPressed() is public; the call is
        // virtual and still reaches the alert window's own handler.
        if (c.pressed.isEmpty())
            static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == c.pressed)
                    button->triggerClick();
        // triggerClick() only posts the click, so the loop has to run again before the answer
        // arrives. Waiting for the window to disappear as well keeps the next case from finding
        // this one, since findAlertWindow() takes the first match.
        ASSERT_TRUE (pumpUntil ([&] { return answer != -100 && findAlertWindow() == nullptr; }));
        EXPECT_EQ (answer, c.expected);
    }
}

TEST (AlertCapture, KeepsWhatEachBoxShowsAndAnswersInOrderOrLater)
{
    AlertCapture alerts;
    juce::Component owner;
    std::vector<int> answers;
    const auto ask = [&] (const juce::String& title)
    {
        AlertLauncher::show ({ title, "Message of " + title, { "Save", "Don't Save", "Cancel" },
                               juce::MessageBoxIconType::WarningIcon, &owner },
                             [&] (int index) { answers.push_back (index); });
    };

    // Queued answers are given at once, also to a box that an answer itself opens.
    alerts.willPress ("Don't Save");
    alerts.willDismiss();
    // "Don't Save" answers the first box with index 1, and its callback then opens "Second", which
    // takes the queued dismissal. The second callback runs inside the first, so the index has to
    // be stored before ask() is called for the answers to end up in opening order.
    AlertLauncher::show ({ "First", "One", { "Save", "Don't Save" }, juce::MessageBoxIconType::QuestionIcon, nullptr },
                         [&] (int index) { answers.push_back (index); ask ("Second"); });
    EXPECT_EQ (answers, (std::vector<int> { 1, AlertLauncher::dismissed }));
    EXPECT_EQ (alerts.titles(), juce::StringArray ({ "First", "Second" }));
    EXPECT_EQ (alerts.last().request.message, "Message of Second");
    EXPECT_EQ (alerts.last().request.buttons, juce::StringArray ({ "Save", "Don't Save", "Cancel" }));
    EXPECT_EQ (alerts.last().request.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts.last().request.associatedComponent, &owner);

    // Without a queued answer the box waits; each box is answered once.
    ask ("Third");
    EXPECT_TRUE (alerts.isWaiting());
    alerts.press ("Cancel");
    EXPECT_FALSE (alerts.isWaiting());
    EXPECT_EQ (answers.back(), 2);
    // Passes only if the statement raises one non-fatal failure containing this text. Pressing a
    // button with no box open is thus shown to be reported, without failing this test.
    EXPECT_NONFATAL_FAILURE (alerts.press ("Cancel"), "no alert box waits");

    ask ("Fourth");
    // A button name the box does not have is reported but does not use up the box: "Fourth" is
    // still waiting afterwards.
    EXPECT_NONFATAL_FAILURE (alerts.press ("Recover"), "has no button \"Recover\"");
    EXPECT_TRUE (alerts.isWaiting());

    // A message box without buttons still gets one to close it.
    AlertLauncher::showMessage (juce::MessageBoxIconType::InfoIcon, "Note", "Text");
    EXPECT_EQ (alerts.last().request.buttons, juce::StringArray ({ "OK" }));
}

TEST (FileChooserCapture, KeepsTheRequestAndAnswersWithAFileOrADismissal)
{
    TempHome home;
    const auto folder = home.getFolder().getChildFile ("choices");
    ASSERT_TRUE (folder.createDirectory());
    // Only a path: no file is created there, because the test just compares what is passed
    // through.
    const auto song = folder.getChildFile ("song.zpi");

    FileChooserCapture choosers;
    std::vector<juce::File> answers;
    const auto ask = [&] (FileChooserLauncher::Mode mode)
    {
        FileChooserLauncher::launch ({ "Save Zarpo Project", folder.getChildFile ("Untitled.zpi"), "*.zpi", mode },
                                     [&] (const juce::File& file) { answers.push_back (file); });
    };

    choosers.willChoose (song);
    choosers.willDismiss();
    // Queue order decides the answers, not the mode: the save request gets the song and the open
    // request gets the dismissal, which reaches the callback as an empty juce::File.
    ask (FileChooserLauncher::Mode::save);
    ask (FileChooserLauncher::Mode::open);
    EXPECT_EQ (answers, (std::vector<juce::File> { song, juce::File() }));
    ASSERT_EQ (choosers.count(), 2);
    const auto& first = choosers.all().front().request;
    EXPECT_EQ (first.title, "Save Zarpo Project");
    EXPECT_EQ (first.startFile, folder.getChildFile ("Untitled.zpi"));
    EXPECT_EQ (first.pattern, "*.zpi");
    EXPECT_EQ (first.mode, FileChooserLauncher::Mode::save);
    EXPECT_EQ (choosers.last().request.mode, FileChooserLauncher::Mode::open);

    // Both queued answers are spent, so this callback is held back and the list stays at two
    // entries until answer() supplies the file.
    ask (FileChooserLauncher::Mode::open);
    EXPECT_TRUE (choosers.isWaiting());
    EXPECT_EQ (answers.size(), 2u);
    choosers.answer (song);
    EXPECT_FALSE (choosers.isWaiting());
    EXPECT_EQ (answers.back(), song);
}
} // namespace zarpo
