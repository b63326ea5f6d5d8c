/*
 * Drives a real main component through start-up, loading, the unsaved-changes question, saving and
 * scaling, and judges each by its getters, the project's nodes and the alert windows that appear.
 * Boxes open and close through the message loop, so the tests that answer one by hand pump until
 * it is there, press a button, then pump again until the effect shows. A project file for the
 * loading tests comes from a second, short-lived component, whose renamed Mixer identifies it
 * later.
 */
#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "core/ZarpoProject.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/ZarpoEngine.h"
#include "ui/dialogs/ModalAnswers.h"
#include "ui/support/AlertCapture.h"
#include "ui/support/FileChooserCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

using zarpo::MainComponent;

namespace
{
/** A main component in a home of its own, on whatever audio the machine has. */
class MainComponentTest : public ::testing::Test
{
protected:
    // A box left open would be the first the next test in this process finds.
    void TearDown() override
    {
        // An EXPECT rather than an ASSERT, so a leftover box fails this test and closeAllModals
        // still runs.
        EXPECT_EQ (zarpo::testing::topModal(), nullptr) << "the test left a box open";
        zarpo::testing::closeAllModals();
    }

    // Declared in the fixture, so both exist before a test body builds its MainComponent and
    // outlive it.
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;

    // The pointers are borrowed from the project's nodes; they are good only while the project
    // keeps those nodes.
    static std::vector<const zarpo::MixerNode*> mixersOf (zarpo::ZarpoProject& project)
    {
        std::vector<const zarpo::MixerNode*> mixers;
        for (const auto& node : project.getNodes())
            if (auto* mixer = dynamic_cast<const zarpo::MixerNode*> (node.get()))
                mixers.push_back (mixer);
        return mixers;
    }

    /** A saved project with a Mixer renamed, so a load is told apart from the default. */
    juce::File writeProjectFile()
    {
        // Call this while launchFilePath is empty: the source component then starts with one
        // default Mixer, and front() below relies on that.
        auto file = home.getFolder().getChildFile ("song.zpi");
        MainComponent source;
        auto mixers = mixersOf (*source.getProject());
        EXPECT_EQ (mixers.size(), 1u);
        const_cast<zarpo::MixerNode*> (mixers.front())->name = "Main Mix";
        EXPECT_TRUE (source.getProject()->saveToFile (file));
        return file;
    }

    // Returns the first alert among the top-level windows, or null when there is none, so it
    // serves both as a wait condition and as a check.
    static juce::AlertWindow* findAlert()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return alert;
        return nullptr;
    }

    // Looks only at direct children and needs the exact button text. triggerClick posts the click
    // instead of running it, so nothing has happened on return and the caller has to pump
    // messages.
    static void press (juce::AlertWindow& alert, const juce::String& buttonText)
    {
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == buttonText)
            {
                button->triggerClick();
                return;
            }
        ADD_FAILURE() << "no button " << buttonText;
    }
};
} // namespace

TEST_F (MainComponentTest, BuildsTheBundleAndTheProjectWithTheDefaultMixerAndItsServices)
{
    MainComponent main;
    ASSERT_NE (main.getEngineBundle(), nullptr);
    ASSERT_NE (main.getProject(), nullptr);
    // Compared by address: the project has to run on the component's own engine, not on a second
    // one.
    EXPECT_EQ (&main.getProject()->getEngine(), &main.getTracktionEngine());
    EXPECT_EQ (main.getPresetManager(), main.getEngineBundle()->presetManager.get());
    EXPECT_NE (main.getProject()->getOscService(), nullptr);
    EXPECT_NE (main.getProject()->getMidiCCBindingManager(), nullptr);

    const auto mixers = mixersOf (*main.getProject());
    ASSERT_EQ (mixers.size(), 1u);
    EXPECT_EQ (mixers.front()->name, "Mixer");
    EXPECT_FLOAT_EQ (mixers.front()->posX, 1100.0f);
    EXPECT_FLOAT_EQ (mixers.front()->posY, 250.0f);
    // Adding the default Mixer must not count as an unsaved change.
    EXPECT_FALSE (main.getUndoHistory().isDirty());
    EXPECT_FALSE (main.hasLaunchFile());
    EXPECT_FLOAT_EQ (main.getUIScale(), 1.0f);

    main.setSize (1400, 900);
    zarpo::testing::saveShot (zarpo::testing::snapshotOf (main), "MainComponent", "main-window");
}

TEST_F (MainComponentTest, ALaunchFileSuppressesTheDefaultMixerAndLoads)
{
    const auto file = writeProjectFile();
    // The path is static, so it is set only around the constructor and cleared at once; a later
    // failure here then cannot leak it into other tests. hasLaunchFile still answers true after
    // the reset.
    MainComponent::launchFilePath = file;
    MainComponent main;
    MainComponent::launchFilePath = juce::File();
    EXPECT_TRUE (main.hasLaunchFile());
    // Construction only leaves the default Mixer out; the nodes arrive with the explicit
    // loadProject below.
    EXPECT_TRUE (mixersOf (*main.getProject()).empty());

    ASSERT_TRUE (main.loadProject (file));
    const auto mixers = mixersOf (*main.getProject());
    ASSERT_EQ (mixers.size(), 1u);
    EXPECT_EQ (mixers.front()->name, "Main Mix");
    EXPECT_EQ (main.getCurrentProjectFile(), file);
    EXPECT_FALSE (main.getUndoHistory().isDirty());
}

TEST_F (MainComponentTest, AFileThatCannotBeLoadedIsReported)
{
    MainComponent main;
    const auto damaged = home.getFolder().getChildFile ("damaged.zpi");
    // The file exists and is well-formed XML, so the load has to fail on its content.
    ASSERT_TRUE (damaged.replaceWithText ("<NotAProject/>"));
    zarpo::testing::AlertCapture alerts;
    // Set up before the load, because the titles are read straight after loadProject returns,
    // without pumping.
    alerts.willPress ("OK");
    EXPECT_FALSE (main.loadProject (damaged));
    EXPECT_EQ (main.getStatusText(), "Failed to load project");
    EXPECT_EQ (main.getCurrentProjectFile(), juce::File());
    EXPECT_EQ (alerts.titles(), juce::StringArray ("Failed to load project"));
}

TEST_F (MainComponentTest, UnsavedChangesAreAskedAboutAndCancelKeepsEverything)
{
    MainComponent main;
    int proceeded = 0;
    // The count is checked without pumping, so with nothing unsaved the callback has to run inside
    // the call.
    main.promptToSaveIfDirty ([&] { ++proceeded; });
    EXPECT_EQ (proceeded, 1);   // nothing unsaved: no question
    EXPECT_EQ (findAlert(), nullptr);

    auto changed = main.getProject()->getState();
    changed.setProperty ("tempo", 133.0, nullptr);
    // The pushed snapshot is what makes the history dirty, and with it the question appear.
    main.getUndoHistory().pushSnapshot (changed);
    ASSERT_TRUE (main.getUndoHistory().isDirty());

    struct Case
    {
        const char* answer;
        // A running total, not a count per case: it starts at 1 from the clean call above, Cancel
        // and the dismissed Save leave it at 1, and Don't Save raises it to 2.
        int proceedsAfter;
    };
    // An untitled project's Save asks where; a dismissed chooser keeps it, like Cancel.
    zarpo::testing::FileChooserCapture choosers;
    choosers.willDismiss();
    const Case cases[] = { { "Cancel", 1 }, { "Save", 1 }, { "Don't Save", 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        main.promptToSaveIfDirty ([&] { ++proceeded; });
        juce::AlertWindow* alert = nullptr;
        // The condition also stores the window it finds. That pointer must not be used after the
        // press below, since pumping closes the box.
        ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return (alert = findAlert()) != nullptr; }));
        EXPECT_EQ (alert->getName(), "Unsaved Changes");
        EXPECT_EQ (alert->getNumButtons(), 3);
        if (juce::String (c.answer) == "Cancel")
            zarpo::testing::saveShot (zarpo::testing::snapshotOf (*alert), "MainComponent", "unsaved-changes");
        press (*alert, c.answer);
        ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return findAlert() == nullptr; }));
        EXPECT_EQ (proceeded, c.proceedsAfter);
        // Don't Save leaves the history dirty too; each round relies on this, as a clean history
        // would bring no question.
        EXPECT_TRUE (main.getUndoHistory().isDirty());
    }
}

TEST_F (MainComponentTest, SaveWritesTheOpenFileAndThenProceeds)
{
    const auto file = writeProjectFile();
    MainComponent main;
    ASSERT_TRUE (main.loadProject (file));
    auto changed = main.getProject()->getState();
    changed.setProperty ("tempo", 133.0, nullptr);
    main.getUndoHistory().pushSnapshot (changed);
    // Backdated so that a rewrite is certain to show in the year, however coarse the file system's
    // timestamps are. Months count from 0 in juce::Time.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0)));

    int proceeded = 0;
    main.promptToSaveIfDirty ([&] { ++proceeded; });
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return (alert = findAlert()) != nullptr; }));
    press (*alert, "Save");
    // Waits for the callback rather than for the box to close, so the checks below describe the
    // state after saving.
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return proceeded == 1; }));
    EXPECT_FALSE (main.getUndoHistory().isDirty());
    EXPECT_GT (file.getLastModificationTime().getYear(), 2001);
}

TEST_F (MainComponentTest, UIScaleIsBoundedAndShared)
{
    MainComponent main;
    // Pairs of requested and applied scale: 4.0 is cut to 3.0 and 0.2 raised to 0.5. The 1.0 goes
    // last so that the shared scale ends at the value a new component is expected to report.
    const std::pair<float, float> cases[] = { { 1.5f, 1.5f }, { 3.0f, 3.0f }, { 4.0f, 3.0f }, { 0.2f, 0.5f }, { 1.0f, 1.0f } };
    for (const auto& [asked, applied] : cases)
    {
        SCOPED_TRACE (asked);
        main.setUIScale (asked);
        EXPECT_FLOAT_EQ (main.getUIScale(), applied);
        EXPECT_FLOAT_EQ (zarpo::globalUIScale(), applied);
    }
}
