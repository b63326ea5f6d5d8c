/*
 * Follows a project through the main window: new, open, save, autosave, undo and recovery, with
 * each failure checked for what it must leave untouched. Standalone tests use one window in a
 * fresh home, and scripted alerts and file choosers answer for the user, so the questions, their
 * texts and the continuations can be checked right after a command. Boxes that follow a load are
 * posted, so the message queue has to run before they can be seen. A separate test builds windows
 * on a plug-in processor, where autosave stays off. Failures are made with real files: size
 * limits, pipes, links and damaged projects.
 */
#include "ui/MainComponent.h"

#include "composition/AudioInputNode.h"
#include "composition/MidiInputNode.h"
#include "composition/MixerNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"
#include "plugin/PluginProcessor.h"
#include "support/MessageLoop.h"
#include "support/ProgramLog.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/support/AlertCapture.h"
#include "ui/support/AnnouncementCapture.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"
#include "support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarpo
{
using namespace zarpo::testing;

namespace
{
using zarpo::testing::ScopedFileSizeLimit;

/** Keeps the start-up's posted steps (recovery check, welcome) from running during a test. */
struct QuietStartup
{
    // The hook is static and belongs to the process, so it must be set before the first window is
    // built and put back to null afterwards.
    QuietStartup() { MainComponent::postStartupStep = [] (std::function<void()>) {}; }
    ~QuietStartup() { MainComponent::postStartupStep = nullptr; }
};

/** Runs the message loop until everything posted before this call has been delivered. */
void deliverPosted()
{
    // Messages are delivered in order, so the marker running means that everything posted earlier
    // has run. If the loop gives up first, the assertion records the failure here and the calling
    // test goes on.
    bool reached = false;
    juce::MessageManager::callAsync ([&] { reached = true; });
    ASSERT_TRUE (pumpUntil ([&] { return reached; }));
}

/** A main window on a project of its own in a fresh home, whose alerts and file choosers the
    test answers. */
class ProjectLifecycleTest : public ::testing::Test
{
protected:
    // Initialised from top to bottom: the home, the silenced start-up and the captures have to be
    // in place before the window is built, and they outlive it on the way down.
    TempHome home;
    QuietStartup quiet;
    ScopedLookAndFeel lookAndFeel;
    AlertCapture alerts;
    FileChooserCapture choosers;
    std::unique_ptr<MainComponent> owned = std::make_unique<MainComponent>();
    // This reference and the next one belong to the first window. A test that resets the pointer
    // above must not use them afterwards, not even when it builds a new window there.
    MainComponent& main = *owned;
    // Kept across New, Open and undo: the tests read tempo and nodes through it after such
    // commands, so the window has to refill this project rather than replace it.
    ZarpoProject& project = *main.getProject();

    juce::File folder()
    {
        auto f = home.getFolder().getChildFile ("projects");
        f.createDirectory();
        return f;
    }

    /** An edit the history sees (a tempo not used before): the title gains its star. */
    void makeDirty (double tempo = 0.0)
    {
        // The counter rises with each call, giving 101, 102 and so on. A repeated tempo would
        // leave the state equal to the last snapshot and might not count as an edit. A tempo above
        // zero is used as given.
        main.getProject()->setTempo (tempo > 0.0 ? tempo : 100.0 + ++edits);
        main.pushUndoSnapshot();
        ASSERT_TRUE (main.getUndoHistory().isDirty());
    }

    /** The current project as a file of that name, its tempo marking it. */
    juce::File writeProject (const juce::String& name, double tempo)
    {
        // Saves through the project and not the window, so the current file, the recent list and
        // the unsaved mark stay as they were. The tempo marks the file and is put back afterwards,
        // so a test can tell later whether the file was really loaded.
        const auto before = project.getTempo();
        project.setTempo (tempo);
        const auto file = folder().getChildFile (name);
        EXPECT_TRUE (project.saveToFile (file));
        project.setTempo (before);
        return file;
    }

    juce::StringArray nodeNames()
    {
        juce::StringArray names;
        for (const auto& node : main.getProject()->getNodes())
            names.add (node->name);
        return names;
    }

    int edits = 0;

    // Where the copy of a project without a file goes. Its path is fixed, so a test can look for
    // it without asking the window, whose answer changes once the project has a name.
    juce::File untitledRecovery() const { return home.getAppDataFolder().getChildFile ("recovery").getChildFile ("untitled.zpi.recovery"); }
    // The place where Save As opens its chooser, whether or not the project already has a file.
    static juce::File documentsStart() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Untitled.zpi"); }
};
} // namespace

TEST_F (ProjectLifecycleTest, WithNothingUnsavedEveryCommandProceedsAtOnceWithoutAQuestion)
{
    int proceeded = 0;
    main.promptToSaveIfDirty ([&] { ++proceeded; });
    // The continuation runs inside the call when nothing is unsaved, so the count is right without
    // running the message loop.
    EXPECT_EQ (proceeded, 1);

    makeDirty();
    // Marks the edited state as saved without writing a file. New must go by that mark, not by
    // whether edits were ever made.
    main.getUndoHistory().markSaved();
    main.newProject();
    EXPECT_EQ (main.getStatusText(), "New project created");
    EXPECT_EQ (nodeNames(), juce::StringArray ({ "Mixer" }));
    EXPECT_FALSE (main.getUndoHistory().isDirty());

    main.openProject();
    ASSERT_EQ (choosers.count(), 1);
    EXPECT_EQ (choosers.last().request.title, "Open Zarpo Project");
    EXPECT_EQ (choosers.last().request.pattern, "*.zpi");
    EXPECT_EQ (choosers.last().request.mode, FileChooserLauncher::Mode::open);
    EXPECT_EQ (choosers.last().request.startFile, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    choosers.dismiss();
    // Covers all three commands above: none of them may have asked a question.
    EXPECT_EQ (alerts.count(), 0);
}

TEST_F (ProjectLifecycleTest, TheQuestionRunsTheContinuationOnlyAfterDontSaveOrASuccessfulSave)
{
    const auto chosen = folder().getChildFile ("song");
    struct Case
    {
        const char* name;
        const char* press;     // null: the box is closed without a button
        bool chooserOpens;
        juce::File chooserAnswer;
        bool proceeds, dirtyAfter;
        juce::File fileAfter;
    };
    // The order matters: the first four cases need an untitled project, and the last one gives it
    // a file. Don't Save proceeds but leaves the project marked as unsaved, since dropping the
    // edits is the continuation's business. The chosen "song" is stored as "song.zpi".
    const Case cases[] = {
        { "Cancel", "Cancel", false, {}, false, true, {} },
        { "closed", nullptr, false, {}, false, true, {} },
        { "Don't Save", "Don't Save", false, {}, true, true, {} },
        { "Save, chooser cancelled", "Save", true, {}, false, true, {} },
        { "Save, chooser answers", "Save", true, chosen, true, false, chosen.withFileExtension (".zpi") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeDirty();
        // Writes a recovery copy in each round, because Don't Save removes it and the next case
        // needs one again.
        main.performAutosave();
        ASSERT_TRUE (untitledRecovery().existsAsFile());
        // The answers are queued before the question is asked, so the box is answered as soon as
        // it opens and the whole exchange is over when the call returns.
        if (c.press != nullptr)
            alerts.willPress (c.press);
        else
            alerts.willDismiss();
        if (c.chooserOpens)
            choosers.willChoose (c.chooserAnswer); // juce::File() dismisses
        // The capture keeps counting over all cases, so a newly opened chooser shows as a
        // difference and not as a fixed number.
        const int choosersBefore = choosers.count();

        int proceeded = 0;
        main.promptToSaveIfDirty ([&] { ++proceeded; });

        const auto& box = alerts.last().request;
        EXPECT_EQ (box.title, "Unsaved Changes");
        EXPECT_EQ (box.message, "Do you want to save your changes before continuing?");
        EXPECT_EQ (box.buttons, juce::StringArray ({ "Save", "Don't Save", "Cancel" }));
        EXPECT_EQ (box.icon, juce::MessageBoxIconType::NoIcon);
        EXPECT_EQ (box.associatedComponent, &main);
        // The box looks the same in every case, so one picture, taken in the first, is enough.
        if (&c == cases)
            saveShot (snapshotOf (*AlertCapture::windowFor (box)), "ProjectLifecycle", "unsaved-changes");
        EXPECT_EQ (choosers.count() > choosersBefore, c.chooserOpens);
        if (c.chooserOpens)
        {
            const auto& request = choosers.last().request;
            EXPECT_EQ (request.title, "Save Zarpo Project");
            EXPECT_EQ (request.startFile, documentsStart());
            EXPECT_EQ (request.pattern, "*.zpi");
            EXPECT_EQ (request.mode, FileChooserLauncher::Mode::save);
        }
        EXPECT_EQ (proceeded, c.proceeds ? 1 : 0);
        EXPECT_EQ (main.getUndoHistory().isDirty(), c.dirtyAfter);
        EXPECT_EQ (main.getCurrentProjectFile(), c.fileAfter);
        if (c.fileAfter != juce::File())
            EXPECT_TRUE (c.fileAfter.existsAsFile());
        // Don't Save drops the copy of the work it discards; Cancel keeps it.
        if (juce::String (c.name) == "Don't Save")
            EXPECT_FALSE (untitledRecovery().existsAsFile());
        if (juce::String (c.name) == "Cancel")
            EXPECT_TRUE (untitledRecovery().existsAsFile());
        // One question per case, so the total is the case's index plus one: 3 after the third. A
        // failure box or a second question would raise it.
        EXPECT_EQ (alerts.count(), (int) (&c - cases) + 1) << "no other box";
    }
}

TEST_F (ProjectLifecycleTest, SaveAsGivesTheFileTheProjectExtensionUnlessItHasItInAnyCase)
{
    struct Case
    {
        const char* chosen;
        const char* stored;
    };
    // An extension that differs is replaced, not appended to: "notes.xml" becomes "notes.zpi". A
    // match in another case is left alone, so "loud.ZPI" keeps its spelling.
    const Case cases[] = { { "song", "song.zpi" }, { "tune.zpi", "tune.zpi" }, { "loud.ZPI", "loud.ZPI" }, { "notes.xml", "notes.zpi" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        makeDirty();
        choosers.willChoose (folder().getChildFile (c.chosen));
        main.saveProjectAs();
        // The chooser starts at "Untitled.zpi" also when the project has a file.
        EXPECT_EQ (choosers.last().request.startFile, documentsStart());
        EXPECT_EQ (choosers.last().request.title, "Save Zarpo Project");
        const auto stored = folder().getChildFile (c.stored);
        EXPECT_TRUE (stored.existsAsFile());
        EXPECT_EQ (main.getCurrentProjectFile(), stored);
        EXPECT_EQ (main.getStatusText(), juce::String ("Saved: ") + c.stored);
        EXPECT_FALSE (main.getUndoHistory().isDirty());
        EXPECT_TRUE (main.getRecentFiles().getFile (0) == stored);
    }
    // The names as typed must not exist beside the corrected ones, which would mean that the save
    // had written first and renamed later or written twice.
    EXPECT_FALSE (folder().getChildFile ("notes.xml").exists());
    EXPECT_FALSE (folder().getChildFile ("song").exists());
}

TEST_F (ProjectLifecycleTest, SaveWritesTheOpenFileAnnouncesItAndDropsItsRecoveryCopy)
{
    AnnouncementCapture announcements;
    // Untitled: Save is Save As.
    makeDirty();
    main.saveProject();
    // The chooser is left open here and answered by hand, which shows that an untitled Save really
    // stops to ask.
    ASSERT_TRUE (choosers.isWaiting());
    choosers.answer (folder().getChildFile ("first.zpi"));
    const auto file = folder().getChildFile ("first.zpi");
    ASSERT_EQ (main.getCurrentProjectFile(), file);
    EXPECT_FALSE (announcements.texts.contains ("Project saved"));

    makeDirty (140.0);
    main.performAutosave();
    // Held before the save, because the path depends on the project's file and is needed
    // afterwards to see that this very copy is gone.
    const auto copy = main.getRecoveryFile();
    ASSERT_TRUE (copy.existsAsFile());
    main.saveProject();
    // Still the one chooser from the first save: a project with a file is written without asking.
    EXPECT_EQ (choosers.count(), 1);
    EXPECT_EQ (main.getStatusText(), "Saved: first.zpi");
    EXPECT_FALSE (main.getUndoHistory().isDirty());
    EXPECT_FALSE (copy.existsAsFile());
    EXPECT_TRUE (announcements.texts.contains ("Project saved"));
    // Loading the file again shows that the edit reached the disk; 140 was set after the first
    // save, so the older content would give another tempo.
    ASSERT_TRUE (main.loadProject (file));
    EXPECT_DOUBLE_EQ (main.getProject()->getTempo(), 140.0);
}

TEST_F (ProjectLifecycleTest, SaveAsDropsTheRecoveryCopyOfThePreviousNameToo)
{
    makeDirty();
    // The copy is made while the project is still untitled. After the save the window looks under
    // the new name, so the old copy has to be removed by its former one or it would stay behind.
    main.performAutosave();
    ASSERT_TRUE (untitledRecovery().existsAsFile());
    choosers.willChoose (folder().getChildFile ("named.zpi"));
    main.saveProjectAs();
    EXPECT_FALSE (untitledRecovery().existsAsFile());
}

TEST_F (ProjectLifecycleTest, AFailedSaveSaysSoKeepsTheFileByteForByteAndCancelsTheAction)
{
    const auto file = writeProject ("kept.zpi", 99.0);
    ASSERT_TRUE (main.loadProject (file));
    // Reads the file afresh at each call, so the content after a failed save is compared byte by
    // byte with the content before it.
    const auto bytes = [&] { juce::MemoryBlock block; file.loadFileAsData (block); return block; };
    const auto before = bytes();
    // A plain file used as a parent folder makes every path below it impossible to create,
    // whatever the user's rights are.
    const auto blocker = folder().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a plain file where a folder should be"));

    // From the question: the open file cannot be written.
    makeDirty();
    int proceeded = 0;
    alerts.willPress ("Save");
    {
        // A limit of 64 bytes is smaller than a project file, so the write breaks off part way.
        // The block ends the limit at once, because the picture saved below has to be written
        // whole.
        ScopedFileSizeLimit limit (64);
        main.promptToSaveIfDirty ([&] { ++proceeded; });
    }
    // Two boxes: the question, and then the failure that followed the answer Save.
    ASSERT_EQ (alerts.count(), 2);
    EXPECT_EQ (alerts.last().request.title, "Save Failed");
    EXPECT_EQ (alerts.last().request.message,
               "Could not save \"kept.zpi\".\n\nThe file could not be written whole: the disk may be full, or the file larger than this system allows.\n\nYour project has not been saved and the action "
               "was cancelled so your work is preserved. Check that the disk is not full or write-protected, then try again.");
    EXPECT_EQ (alerts.last().request.buttons, juce::StringArray ({ "OK" }));
    EXPECT_EQ (alerts.last().request.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts.last().request.associatedComponent, &main);
    {
        const auto shot = snapshotOf (*AlertCapture::windowFor (alerts.last().request));
        saveShot (shot, "ProjectLifecycle", "save-failed");
    }
    alerts.press ("OK");
    EXPECT_EQ (proceeded, 0);
    EXPECT_TRUE (main.getUndoHistory().isDirty());
    EXPECT_EQ (bytes(), before);

    // From Save: the status line and an alert that says why.
    {
        ScopedFileSizeLimit limit (64);
        // The same failure without a question before it: the text differs, as no action was
        // waiting to be cancelled, and just one more box appears.
        main.saveProject();
    }
    EXPECT_EQ (main.getStatusText(), "Failed to save project");
    ASSERT_EQ (alerts.count(), 3);
    EXPECT_EQ (alerts.last().request.title, "Save Failed");
    EXPECT_EQ (alerts.last().request.message,
               "Could not save \"kept.zpi\".\n\nThe file could not be written whole: the disk may be full, or the file larger than this system allows.\n\nYour project is still open as it was, and no file "
               "on disk was changed. Free some space, or choose another place with Save As.");
    EXPECT_EQ (alerts.last().request.icon, juce::MessageBoxIconType::WarningIcon);
    {
        const auto shot = snapshotOf (*AlertCapture::windowFor (alerts.last().request));
        saveShot (shot, "ProjectLifecycle", "save-failed-from-save");
    }
    alerts.press ("OK");
    EXPECT_TRUE (main.getUndoHistory().isDirty());
    EXPECT_EQ (bytes(), before);

    // From Save As: a place that cannot be written keeps the current file, and the alert names why.
    choosers.willChoose (blocker.getChildFile ("elsewhere.zpi"));
    main.saveProjectAs();
    EXPECT_EQ (main.getStatusText(), "Failed to save project");
    // The new name is taken over only after a successful write, so the project still belongs to
    // the file it was loaded from.
    EXPECT_EQ (main.getCurrentProjectFile(), file);
    ASSERT_EQ (alerts.count(), 4);
    EXPECT_TRUE (alerts.last().request.message.contains ("\"blocker\" is a file, so the folder")) << alerts.last().request.message;
    alerts.press ("OK");

    // From the question of an untitled project: the chooser's text.
    main.newProject();
    alerts.press ("Don't Save");
    ASSERT_EQ (main.getCurrentProjectFile(), juce::File());
    makeDirty();
    alerts.willPress ("Save");
    choosers.willChoose (blocker.getChildFile ("new.zpi"));
    main.promptToSaveIfDirty ([&] { ++proceeded; });
    EXPECT_EQ (alerts.last().request.title, "Save Failed");
    EXPECT_EQ (alerts.last().request.message,
               "Could not save \"new.zpi\".\n\n\"blocker\" is a file, so the folder \"" + blocker.getFullPathName()
                   + "\" cannot be made.\n\nYour project has not been saved and the action was cancelled. Check that the disk "
                     "is not full or write-protected, then try again.");
    // The counter is shared with the first question, so zero here covers both: neither failed save
    // let the action go on.
    EXPECT_EQ (proceeded, 0);
    EXPECT_EQ (main.getCurrentProjectFile(), juce::File());
    EXPECT_EQ (bytes(), before);
}

TEST_F (ProjectLifecycleTest, AFileThatCannotLoadLeavesTheOpenProjectAsItWas)
{
    const auto open = writeProject ("open.zpi", 111.0);
    ASSERT_TRUE (main.loadProject (open));
    // The open project holds 112 while its file holds 111. A failed load that fell back to the
    // file would show up as 111.
    makeDirty (112.0);
    main.performAutosave();
    const auto copy = main.getRecoveryFile();
    ASSERT_TRUE (copy.existsAsFile());

    // A valid project of this program with just its version raised, so the refusal can only come
    // from the version.
    auto newer = project.getState();
    newer.setProperty ("schemaVersion", 2, nullptr);
    const auto newerFile = folder().getChildFile ("newer.zpi");
    ASSERT_TRUE (newerFile.replaceWithText (newer.toXmlString()));
    const auto notXml = folder().getChildFile ("text.zpi");
    ASSERT_TRUE (notXml.replaceWithText ("these are not the droids"));
    const auto foreign = folder().getChildFile ("other.zpi");
    ASSERT_TRUE (foreign.replaceWithText ("<?xml version=\"1.0\"?>\n<OtherProgram version=\"1\"/>"));
    const auto fifo = folder().getChildFile ("pipe.zpi");
    // Opening a pipe for reading waits until someone writes to it, so a load that didn't check the
    // file's type first would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder().getChildFile ("zero.zpi");
    // Reading through this link would never reach an end. The link has to be followed when the
    // type is checked, since what counts is the device it leads to.
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        const char* name;
        juce::File file;
        const char* why;   // a part of the alert's reason
    };
    const Case cases[] = {
        { "missing", folder().getChildFile ("missing.zpi"), "does not exist" },
        { "not XML", notXml, "damaged" },
        { "another program's", foreign, "not a Zarpo project" },
        { "schema version 2", newerFile, "newer version" },
        { "a FIFO", fifo, "not a regular file" },
        { "a link to /dev/zero", zero, "not a regular file" },
    };
    // Recorded once before the loop: every failed load must leave the same names and the same
    // number of components, so the cases can share one open project.
    const auto names = nodeNames();
    const auto nodes = main.getCanvas()->getNodeComponents().size();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int alertsBefore = alerts.count();
        alerts.willPress ("OK");
        EXPECT_FALSE (main.loadProject (c.file));
        EXPECT_EQ (main.getStatusText(), "Failed to load project");
        // The status line alone is soon overwritten: an alert says why.
        ASSERT_EQ (alerts.count(), alertsBefore + 1);
        const auto& box = alerts.last().request;
        EXPECT_EQ (box.title, "Failed to load project");
        EXPECT_TRUE (box.message.contains ("\"" + c.file.getFileName() + "\"")) << box.message;
        EXPECT_TRUE (box.message.contains (c.why)) << box.message;
        EXPECT_EQ (box.icon, juce::MessageBoxIconType::WarningIcon);
        // Index 4 is the pipe, counted from 0.
        if (&c == cases + 4)
            saveShot (snapshotOf (*AlertCapture::windowFor (box)), "ProjectLifecycle", "failed-open-fifo");
        EXPECT_EQ (nodeNames(), names);
        EXPECT_EQ (main.getCanvas()->getNodeComponents().size(), nodes);
        EXPECT_DOUBLE_EQ (project.getTempo(), 112.0);
        EXPECT_EQ (main.getCurrentProjectFile(), open);
        EXPECT_TRUE (main.getUndoHistory().isDirty());
        // The undo steps must survive as well; a load that cleared first and failed later would
        // have lost them along with the unsaved mark.
        EXPECT_TRUE (main.canUndo());
        EXPECT_TRUE (copy.existsAsFile());
    }
}

TEST_F (ProjectLifecycleTest, AFileWithoutAMixerGetsOneFedByEveryPlugInNodeInProjectOrder)
{
    // Removes the Mixer too, so the file is saved with nothing but the three plug-in nodes.
    main.clearProject();
    for (const auto* name : { "Lead", "Bass", "Pad" })
    {
        auto* node = project.loadInternalPluginAsNode ("pravino");
        ASSERT_NE (node, nullptr);
        node->name = name;
    }
    const auto file = folder().getChildFile ("nomixer.zpi");
    ASSERT_TRUE (project.saveToFile (file));
    // Empties the open project first, so the nodes found afterwards come from the file and not
    // from what was left in memory.
    main.newProject();

    ASSERT_TRUE (main.loadProject (file));
    // The missing Mixer is appended, so it comes after the three loaded nodes and their order is
    // kept.
    EXPECT_EQ (nodeNames(), juce::StringArray ({ "Lead", "Bass", "Pad", "Mixer" }));
    auto* mixer = main.getMixerNode();
    ASSERT_NE (mixer, nullptr);
    const auto& nodes = project.getNodes();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (nodes[(size_t) i]->name);
        ASSERT_EQ (nodes[(size_t) i]->getOutputs().size(), 1u);
        EXPECT_EQ (nodes[(size_t) i]->getOutputs().front().targetId, mixer->id);
        // The ports follow the project's order: Lead goes to 0, Bass to 1 and Pad to 2.
        EXPECT_EQ (nodes[(size_t) i]->getOutputs().front().targetPort, i);
    }
    EXPECT_EQ (main.getCanvas()->getNodeComponents().size(), 4u);
    EXPECT_EQ (main.getCanvas()->getCables().size(), 3u);
    // Adding the Mixer and its cables is part of the load and must not count as an edit; closing
    // right away would otherwise ask to save.
    EXPECT_FALSE (main.getUndoHistory().isDirty());
    EXPECT_EQ (main.getStatusText(), "Loaded: nomixer.zpi");
}

TEST_F (ProjectLifecycleTest, TheDetailsBoxFollowsTheFinishedLoadAndNeverReachesAGoneWindow)
{
    project.setProjectDetails ("Slow Drift\nA pad into the Mixer.");
    const auto withDetails = writeProject ("drift.zpi", 90.0);
    // Cleared before the second file is written, as both are saved from the same project and would
    // otherwise carry the same details.
    project.setProjectDetails ({});
    const auto without = writeProject ("plain.zpi", 91.0);

    ASSERT_TRUE (main.loadProject (withDetails));
    EXPECT_EQ (alerts.count(), 0) << "posted, not shown inside the load";
    EXPECT_EQ (main.getStatusText(), "Loaded: drift.zpi");
    deliverPosted();
    ASSERT_EQ (alerts.count(), 1);
    // The title is the file's name without its extension; the first line of the details stays in
    // the message.
    EXPECT_EQ (alerts.last().request.title, "drift");
    EXPECT_EQ (alerts.last().request.message, "Slow Drift\nA pad into the Mixer.");
    EXPECT_EQ (alerts.last().request.buttons, juce::StringArray ({ "OK" }));
    EXPECT_EQ (alerts.last().request.icon, juce::MessageBoxIconType::NoIcon);
    saveShot (snapshotOf (*AlertCapture::windowFor (alerts.last().request)), "ProjectLifecycle", "details-box");
    alerts.press ("OK");

    ASSERT_TRUE (main.loadProject (without));
    deliverPosted();
    // A project without details posts no box, so the count stays where the first load left it.
    EXPECT_EQ (alerts.count(), 1);

    {
        // This window dies with its details box still in the queue. Delivering the message
        // afterwards must neither touch the dead window nor show the box.
        MainComponent other;
        ASSERT_TRUE (other.loadProject (withDetails));
    }
    deliverPosted();
    EXPECT_EQ (alerts.count(), 1);
}

TEST_F (ProjectLifecycleTest, AFileWithoutItsEditSaysOnceWhichBuiltInsWereRebuilt)
{
    ASSERT_NE (project.loadInternalPluginAsNode ("pravino"), nullptr);
    ASSERT_NE (project.loadInternalEffectAsNode ("reverb"), nullptr);
    const auto whole = writeProject ("whole.zpi", 96.0);
    auto root = juce::ValueTree::fromXml (whole.loadFileAsString());
    // Walks backwards, since removing a child shifts those behind it: going forwards would skip
    // the one that moves into the gap.
    for (int i = root.getNumChildren(); --i >= 0;)
        if (root.getChild (i).hasProperty ("zarpoEditMarker"))
            root.removeChild (i, nullptr);
    const auto damaged = folder().getChildFile ("no edit.zpi");
    ASSERT_TRUE (damaged.replaceWithText (root.toXmlString()));

    // The undamaged file comes first, which shows that the report depends on the missing section
    // and not on the built-ins themselves.
    ASSERT_TRUE (main.loadProject (whole));
    deliverPosted();
    EXPECT_EQ (alerts.count(), 0) << "a whole file rebuilds nothing";

    ASSERT_TRUE (main.loadProject (damaged));
    deliverPosted();
    ASSERT_EQ (alerts.count(), 1);
    const auto& request = alerts.last().request;
    EXPECT_EQ (request.title, "Project repaired");
    EXPECT_TRUE (request.message.contains ("\"no edit.zpi\" has no usable engine section")) << request.message;
    EXPECT_TRUE (request.message.contains ("Pravino, Reverb")) << request.message;
    EXPECT_EQ (request.icon, juce::MessageBoxIconType::WarningIcon);
    saveShot (snapshotOf (*AlertCapture::windowFor (request)), "ProjectLifecycle", "rebuilt-built-ins");
    alerts.press ("OK");
    for (const auto& node : project.getNodes())
        if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
        {
            // The nodes must hold working plug-ins again; the report alone would not show that the
            // rebuild succeeded.
            EXPECT_NE (plugin->plugin, nullptr) << plugin->name;
        }

    // An undo that rebuilds says nothing: only an opened file is reported.
    main.pushUndoSnapshot();
    deliverPosted();
    EXPECT_EQ (alerts.count(), 1);
}

TEST_F (ProjectLifecycleTest, UndoAndRedoRebuildTheCanvasAndTheMixerFromTheSnapshot)
{
    auto* node = project.loadInternalPluginAsNode ("pravino");
    node->name = "Lead";
    main.getCanvas()->addNode (node);
    main.connectToMixer (node);
    // Taken after the node is on the canvas and connected, so this one snapshot holds both, and a
    // single undo removes them together.
    main.pushUndoSnapshot();
    ASSERT_EQ (main.getCanvas()->getNodeComponents().size(), 2u);

    main.performUndo();
    EXPECT_EQ (nodeNames(), juce::StringArray ({ "Mixer" }));
    EXPECT_EQ (main.getCanvas()->getNodeComponents().size(), 1u);
    ASSERT_NE (main.getMixerNode(), nullptr);
    // A restore builds new nodes, so a Mixer pointer from before it would be stale. The window
    // must point at the one the project holds now.
    EXPECT_EQ (main.getMixerNode(), project.getNodes().front().get());

    main.performRedo();
    EXPECT_EQ (nodeNames(), juce::StringArray ({ "Mixer", "Lead" }));
    EXPECT_EQ (main.getCanvas()->getNodeComponents().size(), 2u);
    // The cable is not drawn by the test this time: it has to come back from the connections
    // stored in the snapshot.
    EXPECT_EQ (main.getCanvas()->getCables().size(), 1u);
}

// A node named "Boom" cannot be rebuilt: its factory throws, the way a damaged node would.
TEST_F (ProjectLifecycleTest, ASnapshotThatThrowsWhileRestoringLeavesAnEmptyProjectAndViews)
{
    project.addNode (std::make_unique<MidiInputNode>())->name = "Boom";
    main.pushUndoSnapshot();
    // Taken while the normal factory is in place; the failing one set below is used when the nodes
    // are built again from this state.
    const auto state = project.getState();
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        const char* logLine;
    };
    // Two kinds of failure, because a handler for standard exceptions doesn't catch a thrown
    // number. The first must carry its text into the log, whereas the second has none to give.
    const Case cases[] = {
        { "a standard exception", [] { throw std::runtime_error ("node is damaged"); },
          "Exception restoring state (undo/redo): node is damaged" },
        { "anything else", [] { throw 42; }, "Unknown exception restoring state (undo/redo)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Just the node with the marked name fails. The others are built as usual, so the failure
        // strikes in the middle of a restore and the nodes already made have to be cleared as
        // well.
        project.setNodeFactory ([&c] (const juce::ValueTree& tree) -> std::unique_ptr<CompositionNode>
        {
            if (tree["name"].toString() == "Boom")
                c.fail();
            return CompositionNode::createFromState (tree);
        });
        main.restoreFromState (state);
        EXPECT_TRUE (project.getNodes().empty());
        EXPECT_TRUE (main.getCanvas()->getNodeComponents().empty());
        // The window keeps its own pointer to the Mixer. Left as it was, it would point at a node
        // that the emptied project has destroyed.
        EXPECT_EQ (main.getMixerNode(), nullptr);
        EXPECT_TRUE (programLogContains (c.logLine));
    }
    // The factory captured a case of this test, so it is taken out before that case goes out of
    // scope.
    project.setNodeFactory (nullptr);
}

TEST_F (ProjectLifecycleTest, ALoadThatFailsAfterTheClearLeavesAnUntitledCleanProjectThatSaveCannotWriteOverTheFile)
{
    project.addNode (std::make_unique<MidiInputNode>())->name = "Boom";
    const auto file = writeProject ("damaged.zpi", 95.0);
    const auto before = file.loadFileAsString();
    // The first load succeeds, which makes this file the current one. That is the state in which a
    // Save after the failed load could hit it.
    ASSERT_TRUE (main.loadProject (file));
    makeDirty();
    project.setNodeFactory ([] (const juce::ValueTree& tree) -> std::unique_ptr<CompositionNode>
    {
        if (tree["name"].toString() == "Boom")
            throw std::runtime_error ("node is damaged");
        return CompositionNode::createFromState (tree);
    });

    // The file can be read and parsed, and the failure comes while its nodes are built, after the
    // open project has been cleared. So the old project is gone, unlike with a file refused at the
    // start.
    EXPECT_FALSE (main.loadProject (file));
    project.setNodeFactory (nullptr);
    EXPECT_EQ (main.getStatusText(), "Failed to load project");
    // Giving up the name is what protects the file: the next Save has no target and must ask.
    EXPECT_EQ (main.getCurrentProjectFile(), juce::File());
    EXPECT_FALSE (main.getUndoHistory().isDirty());
    EXPECT_FALSE (main.canUndo());
    EXPECT_TRUE (main.getCanvas()->getNodeComponents().empty());

    main.saveProject();
    EXPECT_TRUE (choosers.isWaiting()) << "Save asks where instead of writing the empty project over the file";
    choosers.dismiss();
    // The text from before both loads is still there, so neither the failed load nor the Save
    // wrote to it.
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST_F (ProjectLifecycleTest, ALoadedProjectsOscNodesListenAndSendThroughTheWindowsService)
{
    // The project returns the node by its base type; the cast is sound because the node was
    // created as this type on the same line.
    auto* input = static_cast<OscInputNode*> (project.addNode (std::make_unique<OscInputNode>()));
    input->name = "Ears";
    project.addNode (std::make_unique<OscOutputNode>())->name = "Mouth";
    const auto file = folder().getChildFile ("osc.zpi");
    ASSERT_TRUE (project.saveToFile (file));

    // The load replaces the nodes, so the pointer from above is no longer used. The loop below
    // finds the new ones by their type.
    ASSERT_TRUE (main.loadProject (file));
    ASSERT_NE (project.getOscService(), nullptr);
    int checked = 0;
    for (const auto& node : project.getNodes())
    {
        if (auto* in = dynamic_cast<OscInputNode*> (node.get()))
        {
            EXPECT_EQ (in->getService(), project.getOscService());
            EXPECT_NE (in->onOscNote, nullptr);
            ++checked;
        }
        if (auto* out = dynamic_cast<OscOutputNode*> (node.get()))
        {
            EXPECT_EQ (out->oscService, project.getOscService());
            ++checked;
        }
    }
    // One of each kind must have been met; otherwise the loop could pass without having checked
    // anything.
    EXPECT_EQ (checked, 2);
}

// Doesn't use the fixture, which would build a standalone window of its own: here each window has
// to be created on a processor.
TEST (ProjectLifecyclePluginMode, TheVariantsInputNodeIsAddedOnlyWhenNoneOfItsKindExists)
{
    TempHome home;
    ScopedLookAndFeel lookAndFeel;
    QuietStartup quiet;
    struct Case
    {
        const char* name;
        bool effect;
        const char* existing; // "midi", "audio" or null
        juce::StringArray namesAfter;
    };
    // The existing node is called "Keys" so that a search by name would miss it: what counts is
    // its kind. In the last case a MIDI input doesn't satisfy an effect, which still gets its
    // Audio Input.
    const Case cases[] = {
        { "instrument, empty", false, nullptr, { "Mixer", "MIDI Input" } },
        { "instrument, renamed MIDI input", false, "midi", { "Keys", "Mixer" } },
        { "effect, empty", true, nullptr, { "Mixer", "Audio Input" } },
        { "effect, renamed audio input", true, "audio", { "Keys", "Mixer" } },
        { "effect, only a MIDI input", true, "midi", { "Keys", "Mixer", "Audio Input" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZarpoAudioProcessor processor;
        // The variant is set before the engine and the window exist, because both decide by it
        // which nodes to start with.
        processor.setEffectVariant (c.effect);
        if (c.existing != nullptr)
        {
            // The processor seeds a brand-new project with its own nodes; this case starts from one
            // that holds only the given node.
            processor.ensureEngineCreatedOnMessageThread();
            processor.getProject()->resetNodes();
            std::unique_ptr<CompositionNode> node;
            if (juce::String (c.existing) == "midi")
                node = std::make_unique<MidiInputNode>();
            else
                node = std::make_unique<AudioInputNode>();
            node->name = "Keys";
            processor.getProject()->addNode (std::move (node));
        }
        MainComponent main (processor);
        juce::StringArray names;
        for (const auto& node : processor.getProject()->getNodes())
            names.add (node->name);
        EXPECT_EQ (names, c.namesAfter);
        // An added input comes after the Mixer, so it is the last node. Where nothing was added,
        // the last one is the Mixer and the checks on position and cables are skipped.
        const auto& added = processor.getProject()->getNodes().back();
        if (c.namesAfter[c.namesAfter.size() - 1].endsWith ("Input"))
        {
            EXPECT_FLOAT_EQ (added->posX, 100.0f);
            EXPECT_FLOAT_EQ (added->posY, 150.0f);
            // A brand-new effect's processor plays its Audio Input into the Mixer before any
            // editor opens; an input the editor adds stays unconnected.
            EXPECT_EQ (added->getOutputs().empty(), ! (c.effect && c.existing == nullptr));
        }
        EXPECT_EQ (main.getCanvas()->getNodeComponents().size(), (size_t) c.namesAfter.size());
        // No autosave and no recovery check inside a host.
        main.getProject()->setTempo (150.0);
        main.pushUndoSnapshot();
        main.performAutosave();
        // The edit and the snapshot give an autosave something to write, so a missing folder means
        // that it held back.
        EXPECT_FALSE (home.getAppDataFolder().getChildFile ("recovery").exists());
    }
}
TEST_F (ProjectLifecycleTest, SavingBeforeQuittingRemovesTheRecoveryCopyUnderEitherName)
{
    const auto open = writeProject ("open.zpi", 91.0);
    const auto chosen = folder().getChildFile ("chosen.zpi");
    struct Case
    {
        const char* name;
        juce::File file;   // none: untitled, a name is chosen
    };
    // An empty file stands for an untitled project. The second case starts from the first one's
    // saved project, so New asks nothing there.
    const Case cases[] = { { "the open file", open }, { "untitled, a name chosen", {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.file != juce::File())
        {
            ASSERT_TRUE (main.loadProject (c.file));
        }
        else
        {
            main.newProject();
        }
        makeDirty();
        main.performAutosave();
        // Held before the save, because an untitled project changes its recovery path once it gets
        // a name. Both paths, this one and the new one, are checked below.
        const auto copy = main.getRecoveryFile();
        ASSERT_TRUE (copy.existsAsFile());

        // Quit asks, the user saves, the program goes on to quit.
        alerts.willPress ("Save");
        if (c.file == juce::File())
            choosers.willChoose (chosen);
        int proceeded = 0;
        main.promptToSaveIfDirty ([&] { ++proceeded; });
        ASSERT_EQ (proceeded, 1);
        EXPECT_FALSE (main.getUndoHistory().isDirty());
        EXPECT_FALSE (copy.existsAsFile()) << "the next start would offer saved work";
        EXPECT_FALSE (main.getRecoveryFile().existsAsFile());
    }
    // Destroying the window is part of quitting; the folder is looked at afterwards, so a copy
    // written on the way out would be found too.
    owned.reset();
    EXPECT_EQ (home.getAppDataFolder().getChildFile ("recovery").findChildFiles (juce::File::findFiles, false, "*").size(), 0);
}

TEST_F (ProjectLifecycleTest, ASaveAndTheNextStartRemoveOnlyStaleTemporaryFilesOfOurOwnSaves)
{
    const auto song = writeProject ("song.zpi", 100.0);
    ASSERT_TRUE (main.loadProject (song));
    const auto settings = home.getAppDataFolder();
    // Makes a cut-off file that is two hours old. The age matters, as a fresh temporary file could
    // belong to a save still running. The file is returned so that it can be used in an
    // initialiser.
    const auto stale = [] (const juce::File& file)
    {
        EXPECT_TRUE (file.replaceWithText ("<ZarpoProject cut off here"));
        EXPECT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));
        return file;
    };
    const auto leftBySave = folder().getChildFile (".song_temp5d1e0c3a.zpi");
    // Each of these misses the pattern in one way: an ordinary name, a temporary name of a project
    // that isn't open or recent, and a matching start with something after the extension.
    const juce::File unrelated[] = { stale (folder().getChildFile ("notes.txt")), stale (folder().getChildFile (".other_temp12.zpi")),
                                     stale (folder().getChildFile (".song_temp12.zpi.bak")) };

    stale (leftBySave);
    makeDirty();
    main.saveProject();
    EXPECT_EQ (main.getStatusText(), "Saved: song.zpi");
    EXPECT_FALSE (leftBySave.exists()) << "a save removes what a killed save of the same file left";

    // At the next start: beside the recent projects and the settings files.
    stale (leftBySave);
    const auto leftByPreferences = stale (settings.getChildFile (".preferences_temp1f.xml"));
    const auto leftByRecent = stale (settings.getChildFile (".recent_tempabc.txt"));
    // Ends the first window completely before the next one starts, as in a real restart. From here
    // on the fixture's references to it are no longer used.
    owned.reset();
    owned = std::make_unique<MainComponent>();
    EXPECT_FALSE (leftBySave.exists());
    EXPECT_FALSE (leftByPreferences.exists());
    EXPECT_FALSE (leftByRecent.exists());
    for (const auto& file : unrelated)
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();
    EXPECT_TRUE (song.existsAsFile());
}

TEST_F (ProjectLifecycleTest, NewProjectStartsFromAFreshSongSongModeOffAndTheDefaultTempo)
{
    project.setTempo (90.0);
    {
        // The arrangement is changed under the clock's lock, which keeps the three changes
        // together for any other thread that takes the same lock.
        const juce::ScopedLock sl (project.getClock().getLock());
        SongSection section;
        section.lengthBars = 8;
        project.getSongArrangement().addSection (section);
        project.getSongArrangement().addSection (section);
        project.getSongArrangement().setSongMode (true);
    }
    main.pushUndoSnapshot();
    alerts.willPress ("Don't Save");
    // Song, mode and tempo have all been changed from their starting values, so each check below
    // would notice one that New had forgotten.
    main.newProject();
    EXPECT_EQ (main.getStatusText(), "New project created");
    EXPECT_EQ (project.getSongArrangement().getNumSections(), 0);
    EXPECT_FALSE (project.getSongArrangement().isSongMode());
    EXPECT_DOUBLE_EQ (project.getTempo(), 120.0);
    EXPECT_DOUBLE_EQ (project.getBaseTempo(), 120.0);

    // One tempo in the file: the project's and its edit's agree.
    const auto file = folder().getChildFile ("fresh.zpi");
    ASSERT_TRUE (project.saveToFile (file));
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("tempo"), 120.0);
    juce::Array<double> editTempi;
    // Collects at any depth, because the edit's tempo elements are nested inside the project. The
    // function has to be named to call itself, hence the std::function taken by reference.
    std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& element)
    {
        if (element.hasTagName ("TEMPO"))
            editTempi.add (element.getDoubleAttribute ("bpm"));
        for (auto* child : element.getChildIterator())
            collect (*child);
    };
    collect (*xml);
    // Compared as a whole list: exactly one tempo element with 120. A leftover 90 or a second
    // entry would both fail.
    EXPECT_EQ (editTempi, juce::Array<double> ({ 120.0 }));
    const auto song = xml->getChildByName ("SongArrangement");
    ASSERT_NE (song, nullptr);
    // The section is written even when empty, so it must be present with no children.
    EXPECT_EQ (song->getNumChildElements(), 0);
}

TEST_F (ProjectLifecycleTest, AnOpenReadsTheProjectFileOnce)
{
    const auto file = writeProject ("once.zpi", 104.0);
    // Without blocking, a read on an empty queue fails at once instead of waiting, which is what
    // ends the counting loop below. The watch starts after the file was written, so that write
    // isn't counted.
    const int watcher = ::inotify_init1 (IN_NONBLOCK);
    ASSERT_GE (watcher, 0);
    // Closes are watched too: two opens in a row with nothing between would be merged into one event.
    ASSERT_GE (::inotify_add_watch (watcher, file.getFullPathName().toRawUTF8(), IN_OPEN | IN_CLOSE), 0);

    ASSERT_TRUE (main.loadProject (file));
    EXPECT_DOUBLE_EQ (project.getTempo(), 104.0);

    // Every open of the file is queued by now; counting them waits for nothing.
    int opens = 0;
    // The events are read in place from raw bytes, so the buffer needs their alignment.
    alignas (inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read (watcher, buffer, sizeof (buffer))) > 0;)
        for (char* at = buffer; at < buffer + n; at += sizeof (inotify_event) + reinterpret_cast<inotify_event*> (at)->len)
            opens += (reinterpret_cast<inotify_event*> (at)->mask & IN_OPEN) != 0 ? 1 : 0;
    ::close (watcher);
    EXPECT_EQ (opens, 1) << "the file is read and parsed once per open";
}

TEST_F (ProjectLifecycleTest, ADroppedOrImportedPathThatIsNotAPlainFileIsNeverOpened)
{
    const auto fifo = folder().getChildFile ("pipe.mid");
    // Real pipes and a link to an endless device carry the extensions the window expects, so the
    // name alone would let them through. If one were opened, the test would hang instead of
    // failing.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder().getChildFile ("zero.wav");
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    const auto patch = folder().getChildFile ("pipe.zppatch");
    ASSERT_EQ (::mkfifo (patch.getFullPathName().toRawUTF8(), 0600), 0);
    const auto nodes = project.getNodes().size();

    auto& canvas = *main.getCanvas();
    struct Case
    {
        const char* name;
        juce::File file;
        std::function<void()> open;
    };
    // Three ways in: two canvas callbacks, called directly as a drop would call them, and the
    // import command with its chooser answered in advance. All of them must come to the same
    // check.
    const Case cases[] = {
        { "a MIDI file dropped", fifo, [&] { canvas.onMidiFileDropped (fifo, { 100.0f, 100.0f }); } },
        { "an audio file dropped", zero, [&] { canvas.onAudioFileDropped (zero, { 100.0f, 100.0f }); } },
        { "a patch imported", patch, [&] { choosers.willChoose (patch); main.importPatch(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        EXPECT_EQ (main.getStatusText(), "Not a regular file: " + c.file.getFileName());
        // The refusal must come before a node is made; otherwise the project would keep an empty
        // one for a file that was never read.
        EXPECT_EQ (project.getNodes().size(), nodes);
    }
}
} // namespace zarpo
