/*
 * Drives a real MainComponent through its buttons, toggles and panel callbacks, then checks what
 * the window shows: bounds, visibility, toggle states, status texts, undo state and single pixels
 * of a snapshot. The fixture tests get a standalone window in a temporary home. The two tests
 * without the fixture build their own windows, because MainComponent's static start-up hook has to
 * be set before a constructor runs and cleared afterwards. Within a test the steps build on each
 * other, so moving one changes what the later expectations mean.
 */
#include "ui/MainComponent.h"

#include "composition/Generator.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "core/PresetManager.h"
#include "core/ZarpoProject.h"
#include "plugin/PluginProcessor.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/PresetBrowserPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/transport/TransportPanel.h"
#include "ui/views/MixerPanel.h"
#include "ui/views/PerformanceView.h"
#include "ui/views/ScenePanel.h"

#include <gtest/gtest.h>

using zarpo::MainComponent;
using zarpo::ZarpoLookAndFeel;

namespace
{
using Rect = juce::Rectangle<int>;

// Members are constructed in this order and destroyed in reverse, so the temporary home and the
// look-and-feel are in place before the window is built and outlast it.
class MainComponentPanelsTest : public ::testing::Test
{
protected:
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;

    // Adds a Pattern straight to the project, puts a box for it on the canvas, then selects that
    // box. The order matters: the selection is looked up by node, so the box has to exist first.
    // The call does not go through any undoable action, and the preset test relies on that when it
    // expects canUndo() to stay false. The same test finds the node again by the name set here.
    zarpo::Pattern* addSelectedPattern()
    {
        auto* node = main.getProject()->addNode (std::make_unique<zarpo::Pattern>());
        node->name = "Pattern 1";
        main.getCanvas()->addNode (node);
        main.getCanvas()->selectNode (main.getCanvas()->findNodeComponentForNode (node));
        return static_cast<zarpo::Pattern*> (node);
    }

    // Reads one pixel at the button's horizontal centre. getBottom() is y plus height, so the row
    // read is the first one below the button: with y 10 and height 20 the button covers rows 10 to
    // 29 and row 30 is sampled. Button bounds are relative to its parent, so the shot must share
    // that origin. The colour has to match exactly.
    bool hasAccentBar (const juce::Image& shot, const juce::Component& button) const
    {
        return shot.getPixelAt (button.getBounds().getCentreX(), button.getBottom()) == ZarpoLookAndFeel::getAccentColour();
    }
};
} // namespace

// Runs one sequence of actions on a single window. A step starts from the state the step before it
// left, so "presets over the mixer" needs the mixer to be open already, and the closing steps need
// their own page to be showing.
TEST_F (MainComponentPanelsTest, TheBottomAreaShowsOnePageAtATime)
{
    main.setSize (1600, 1000);
    auto& mixer = *main.getMixerPanel();
    auto& browser = *main.getPresetBrowser();
    // The browser offers only categories that have presets, so the node's category gets one.
    ASSERT_TRUE (main.getPresetManager()->savePreset (main.getProject()->getNodes().front().get(), "Kept", {}, {}));
    // Above the transport bar (bottom 60) the page takes its height from the bottom of what is left.
    const int pageBottom = 1000 - 60;

    // An action with the state expected right after it. In the table, mode 2 goes with the mixer,
    // 3 with the preset browser and 0 with neither.
    struct Step
    {
        const char* name;
        std::function<void()> act;
        int mode;
        bool mixerShown, browserShown;
        int pageHeight; // 0: no page
    };
    // The lambdas run later, in the loop, and capture the window and the mixer by reference. A
    // preferredHeight set in one step stays for the next. The height of 5000 is cut to 940 - 92 =
    // 848, where 92 is the lower edge of the scene row (y 60, height 32), so the canvas is
    // squeezed to nothing but the page does not cover the row.
    const Step steps[] = {
        { "mixer button", [&] { zarpo::testing::clickButton (main.mixerButton); }, 2, true, false, 360 },
        { "presets button over the mixer", [&] { zarpo::testing::clickButton (main.presetsButton); }, 3, false, true, 300 },
        { "mixer over the presets", [&] { main.toggleMixerPanel(); }, 2, true, false, 360 },
        { "mixer again closes it", [&] { main.toggleMixerPanel(); }, 0, false, false, 0 },
        { "presets from nothing", [&] { main.togglePresetBrowser(); }, 3, false, true, 300 },
        { "presets again closes them", [&] { main.togglePresetBrowser(); }, 0, false, false, 0 },
        { "a dragged mixer height", [&] { mixer.preferredHeight = 500; main.toggleMixerPanel(); }, 2, true, false, 500 },
        { "a height beyond the room left", [&] { mixer.preferredHeight = 5000; main.resized(); }, 2, true, false, pageBottom - 92 },
        { "browse presets for a node", [&] { main.showPresetBrowserForNode (main.getProject()->getNodes().front().get()); }, 3, false, true, 300 },
        { "for no node nothing changes", [&] { main.showPresetBrowserForNode (nullptr); }, 3, false, true, 300 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.act();
        EXPECT_EQ (main.getBottomPanelMode(), step.mode);
        EXPECT_EQ (mixer.isVisible(), step.mixerShown);
        EXPECT_EQ (browser.isVisible(), step.browserShown);
        EXPECT_EQ (main.mixerButton.getToggleState(), step.mixerShown);
        EXPECT_EQ (main.presetsButton.getToggleState(), step.browserShown);
        const auto canvasBottom = main.getCanvas()->getBottom();
        // The canvas ends where the page begins: 940 - 360 = 580 with the default mixer, 940 - 300
        // = 640 with the browser, and 940 with no page.
        EXPECT_EQ (canvasBottom, pageBottom - step.pageHeight);
        const Rect page (0, pageBottom - step.pageHeight, 1600, step.pageHeight);
        if (step.mixerShown)
        {
            EXPECT_EQ (mixer.getBounds(), page);
        }
        if (step.browserShown)
        {
            EXPECT_EQ (browser.getBounds(), page);
        }

        // The toggle states checked above are only data. The snapshot proves that the highlight is
        // also painted under the right button, and that it is gone from the other one.
        const auto shot = zarpo::testing::snapshotOf (main);
        EXPECT_EQ (hasAccentBar (shot, main.mixerButton), step.mode == 2);
        EXPECT_EQ (hasAccentBar (shot, main.presetsButton), step.mode == 3);
    }
    // Browsing for a node narrows the list to the node's category; the toolbar's toggle clears it.
    EXPECT_EQ (browser.getCategoryFilter(), zarpo::PresetManager::getCategoryForNode (main.getProject()->getNodes().front().get()));
    // The last step left the browser open, so the first call closes it and the second opens it
    // again, this time without the node's category.
    main.togglePresetBrowser();
    main.togglePresetBrowser();
    EXPECT_TRUE (browser.getCategoryFilter().isEmpty());
}

// Covers when the mixer page joins the window, and how its two callbacks feed the undo history.
TEST_F (MainComponentPanelsTest, TheMixerPageShowsTheMixerAndSnapshotsItsEdits)
{
    main.setSize (1600, 1000);
    auto& mixer = *main.getMixerPanel();
    ASSERT_NE (mixer.mixerNode, nullptr);
    EXPECT_EQ (mixer.mixerNode->getType(), zarpo::CompositionNode::Type::Mixer);
    // Made a child only when first shown.
    EXPECT_EQ (mixer.getParentComponent(), nullptr);
    main.toggleMixerPanel();
    EXPECT_EQ (mixer.getParentComponent(), &main);
    zarpo::testing::saveShot (zarpo::testing::snapshotOf (main), "MainComponent", "mixer-page");

    // With false the edit counts as unfinished: a snapshot is pending but there is nothing to undo
    // yet. The later call with true settles it, which clears the pending flag and marks the
    // history as changed.
    mixer.onMixerEdited (false);
    EXPECT_TRUE (main.isUndoSnapshotPending());
    EXPECT_FALSE (main.canUndo());
    mixer.mixerNode->name = "Main Mix";
    mixer.onMixerEdited (true);
    EXPECT_FALSE (main.isUndoSnapshotPending());
    EXPECT_TRUE (main.getUndoHistory().isDirty());

    // A switch to 16 channels grows the Mixer's box and is a step of its own.
    auto* box = main.getCanvas()->findNodeComponentForNode (mixer.mixerNode);
    ASSERT_NE (box, nullptr);
    // Measured before the change, since the test compares the box with its own former height and
    // not with a fixed number. The node gets its new channel count first, then the callback tells
    // the window about it.
    const int height = box->getHeight();
    static_cast<zarpo::MixerNode*> (mixer.mixerNode)->setChannelCount (16);
    mixer.onChannelCountChanged (16);
    EXPECT_GT (box->getHeight(), height);
    // One undo has to take back the channel change alone. Had both edits shared a step, the name
    // "Main Mix" would be lost as well.
    main.performUndo();
    EXPECT_EQ (main.getMixerPanel()->mixerNode->name, "Main Mix");
}

// Checks the row at two window sizes, so a fixed width would fail: it spans 1400 of 1600 pixels
// and 824 of 1024, leaving 200 on the right.
TEST_F (MainComponentPanelsTest, TheSceneRowHoldsTheScenesLeftOfTheStatus)
{
    for (const auto& [w, h] : { std::pair { 1600, 1000 }, std::pair { 1024, 700 } })
    {
        SCOPED_TRACE (w);
        main.setSize (w, h);
        ASSERT_NE (main.getScenePanel(), nullptr);
        EXPECT_EQ (main.getScenePanel()->getBounds(), Rect (0, 60, w - 200, 32));
        EXPECT_TRUE (main.getScenePanel()->isVisible());
    }
    auto& project = *main.getProject();
    // The scene is captured before it is renamed, so that slot 0 holds something when the name
    // arrives.
    project.getSceneManager().captureScene (0, project);
    project.getSceneManager().renameScene (0, "Intro");
    zarpo::testing::deliverPostedMessages();   // the row refreshes from a posted call
    EXPECT_EQ (main.getScenePanel()->getSlotButton (0).getSceneName(), "Intro");
    zarpo::testing::saveShot (zarpo::testing::snapshotOf (main), "MainComponent", "scene-row");
}

// The view exists only while it is shown: the first toggle creates it and the second removes it,
// after which getPerformanceView() is null again and the menu bar is back in its 24-pixel strip.
TEST_F (MainComponentPanelsTest, ThePerformanceViewTakesTheWholeWindow)
{
    main.setSize (1600, 1000);
    main.togglePerformanceView();
    ASSERT_NE (main.getPerformanceView(), nullptr);
    EXPECT_TRUE (main.isPerformanceViewVisible());
    EXPECT_EQ (main.getPerformanceView()->getProject(), main.getProject());
    EXPECT_EQ (main.getPerformanceView()->getBounds(), Rect (0, 0, 1600, 1000));
    EXPECT_FALSE (main.getMenuBar().isVisible());
    // Taken while the view is open. The pixel compared below lies just under the mixer button,
    // where the toolbar's surface colour would appear if the view left that area unpainted.
    const auto shot = zarpo::testing::snapshotOf (main);
    zarpo::testing::saveShot (shot, "MainComponent", "performance-view");
    // Nothing of the toolbar shows through.
    EXPECT_NE (shot.getPixelAt (main.mixerButton.getBounds().getCentreX(), main.mixerButton.getBottom()), ZarpoLookAndFeel::getSurfaceColour());

    main.togglePerformanceView();
    EXPECT_EQ (main.getPerformanceView(), nullptr);
    EXPECT_TRUE (main.getMenuBar().isVisible());
    EXPECT_EQ (main.getMenuBar().getBounds(), Rect (0, 0, 1600, 24));
}

// The refusals come first, because canUndo() must still be false after them. Then one load
// succeeds and is undone.
TEST_F (MainComponentPanelsTest, APresetLoadsOnlyOntoANodeOfItsCategoryAndCanBeUndone)
{
    auto* presets = main.getPresetManager();
    ASSERT_NE (presets, nullptr);
    // Two notes make this preset's state differ from that of the empty Pattern it is loaded onto
    // later. Without them the check that the load changed something could not pass.
    zarpo::Pattern busy;
    busy.addNote ({ 0.0, 1.0, 64 });
    busy.addNote ({ 1.0, 1.0, 67 });
    zarpo::Generator generator;
    ASSERT_TRUE (presets->savePreset (&busy, "Busy", {}, {}));
    ASSERT_TRUE (presets->savePreset (&generator, "Walker", {}, {}));
    // Returns a copy of the preset with that name. The gtest ASSERT macros need a function
    // returning void, so a missing name is reported with ADD_FAILURE and an empty PresetInfo lets
    // the test go on as failed.
    auto find = [&] (const char* name)
    {
        for (const auto& preset : presets->getPresets())
            if (preset.name == name)
                return preset;
        ADD_FAILURE() << name;
        return zarpo::PresetInfo();
    };
    auto& browser = *main.getPresetBrowser();

    // Nothing is selected at this point, so loading and saving are both turned down with a status
    // text of their own.
    browser.onLoadPreset (find ("Busy"));
    EXPECT_EQ (main.getStatusText(), "Select a node first to load a preset");
    browser.onSaveAsRequested();
    EXPECT_EQ (main.getStatusText(), "Select a node first to save a preset");
    EXPECT_FALSE (main.canUndo());

    auto* target = addSelectedPattern();
    // The state is kept as XML text, which can be compared after the undo without needing the node
    // object itself.
    const auto before = target->getState().createXml()->toString();
    // The selected node is a Pattern and "Walker" was saved from a Generator, so the categories
    // differ and the load is refused without an undo step.
    browser.onLoadPreset (find ("Walker"));
    EXPECT_EQ (main.getStatusText(), "Preset type mismatch  -  select a " + find ("Walker").category + " node");
    EXPECT_FALSE (main.canUndo());

    browser.onLoadPreset (find ("Busy"));
    EXPECT_EQ (main.getStatusText(), "Loaded preset: Busy");
    EXPECT_NE (target->getState().createXml()->toString(), before);
    // The load is a step of its own: unsaved, and one undo takes it back.
    EXPECT_TRUE (main.getUndoHistory().isDirty());
    ASSERT_TRUE (main.canUndo());
    // The Pattern was added past the undo history, so this undo can bring it back only if the
    // state just before the load was recorded. It is then searched by name, which does not depend
    // on the old pointer still being good.
    main.performUndo();
    const auto& nodes = main.getProject()->getNodes();
    auto restored = std::find_if (nodes.begin(), nodes.end(), [] (const auto& n) { return n->name == "Pattern 1"; });
    ASSERT_NE (restored, nodes.end());
    EXPECT_EQ ((*restored)->getState().createXml()->toString(), before);
}

TEST_F (MainComponentPanelsTest, ClearingTheProjectEmptiesEverything)
{
    auto& project = *main.getProject();
    project.getSceneManager().captureScene (3, project);
    // Clearing also has to reset the mixer panel's node pointer, since the node it showed is no
    // longer in the project. Scene 3 was filled above so that its emptiness afterwards means
    // something.
    main.clearProject();
    EXPECT_TRUE (project.getNodes().empty());
    EXPECT_TRUE (main.getCanvas()->getNodeComponents().empty());
    EXPECT_FALSE (project.getSceneManager().isScenePopulated (3));
    EXPECT_EQ (main.getMixerPanel()->mixerNode, nullptr);
    EXPECT_EQ (main.getCurrentEditor(), nullptr);
}

TEST_F (MainComponentPanelsTest, PanicStopsTheTransportEitherWay)
{
    auto& project = *main.getProject();
    // The escaped bytes form one UTF-8 character, so the text is wrapped in CharPointer_UTF8;
    // juce::String's plain char constructor is meant for ASCII.
    const auto text = juce::String (juce::CharPointer_UTF8 ("Panic \xe2\x80\x94 transport stopped, all notes off"));
    for (const bool playing : { true, false })
    {
        SCOPED_TRACE (playing ? "playing" : "stopped");
        if (playing)
            project.play();
        // Emptied before the click, otherwise the text left by the "playing" round would satisfy
        // the "stopped" round too.
        main.getStatusLabel().setText ({}, juce::dontSendNotification);
        zarpo::testing::clickButton (main.panicButton);
        EXPECT_FALSE (project.isPlaying());
        EXPECT_EQ (main.getStatusLabel().getText(), text);
    }
}

TEST (MainComponentStartup, TheRecoveryCheckIsPostedAndTheWelcomeFollowsIt)
{
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    std::vector<std::function<void()>> posted;
    // Collects the start-up steps instead of handing them to the message loop, so the test decides
    // when they run.
    MainComponent::postStartupStep = [&] (std::function<void()> step) { posted.push_back (std::move (step)); };
    // Clears both statics when the test ends, also when an ASSERT returns early. It is declared
    // after the vector, so it is destroyed first and the hook never refers to a vector that has
    // gone.
    struct Reset
    {
        ~Reset() { MainComponent::postStartupStep = nullptr; MainComponent::launchFilePath = juce::File(); }
    } reset;

    // The expected counts after a start. A plain start brings one Mixer and one welcome; a start
    // with the saved empty project brings neither, but still posts its one check.
    struct Case
    {
        const char* name;
        bool launchFile;
        size_t steps;
        int welcomes;
        size_t mixers;
    };
    const Case cases[] = { { "a plain start", false, 1, 1, 1 }, { "a start with a project file", true, 1, 0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        posted.clear();
        juce::File file;
        if (c.launchFile)
        {
            // A second window is used just to write an empty project file. Building it posts a
            // step as well, hence the second clear: the count below must cover the tested window
            // alone.
            MainComponent saved;
            saved.clearProject();
            file = home.getFolder().getChildFile ("empty.zpi");
            ASSERT_TRUE (saved.getProject()->saveToFile (file));
            posted.clear();
        }
        MainComponent::launchFilePath = file;
        MainComponent main;
        // The path is read during construction, so it is reset at once and cannot reach a window
        // built later.
        MainComponent::launchFilePath = juce::File();

        size_t mixers = 0;
        for (const auto& node : main.getProject()->getNodes())
            mixers += node->getType() == zarpo::CompositionNode::Type::Mixer ? 1 : 0;
        EXPECT_EQ (mixers, c.mixers);
        // Nothing runs before the message loop does.
        EXPECT_EQ (main.getRecoveryCheckCount(), 0);
        EXPECT_EQ (main.getWelcomeCount(), 0);
        ASSERT_EQ (posted.size(), c.steps);
        // Without a recovery file to offer the welcome follows the check at once.
        posted.front()();
        EXPECT_EQ (main.getRecoveryCheckCount(), 1);
        EXPECT_EQ (main.getWelcomeCount(), c.welcomes);
        EXPECT_EQ (main.getWelcomeWindow() != nullptr, c.welcomes > 0);
        EXPECT_EQ (main.getUndoHistory().isDirty(), false);
    }
    // A step that runs after its window has gone does nothing.
    posted.clear();
    {
        MainComponent gone;
    }
    // Makes sure the loop below has something to run, as an empty list would pass without testing
    // anything.
    ASSERT_FALSE (posted.empty());
    for (auto& step : posted)
        step();
}

TEST (MainComponentPluginMode, RunsOnTheProcessorsProjectWithoutStandaloneParts)
{
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    int posted = 0;
    MainComponent::postStartupStep = [&] (std::function<void()>) { ++posted; };
    // Declared outside the inner block so that it outlives the window, which works on the
    // processor's project and engine.
    zarpo::ZarpoAudioProcessor processor;
    {
        MainComponent main (processor);
        EXPECT_TRUE (main.isPluginMode());
        EXPECT_EQ (main.getProcessor(), &processor);
        EXPECT_EQ (main.getProject(), processor.getProject());
        EXPECT_EQ (main.getPresetManager(), processor.getPresetManager());
        EXPECT_EQ (&main.getTracktionEngine(), &processor.getTracktionEngine());
        EXPECT_EQ (main.getEngineBundle(), nullptr);
        EXPECT_EQ (main.getWidth(), 1400);
        EXPECT_EQ (main.getHeight(), 900);
        EXPECT_EQ (main.getTransportPanel(), nullptr);
        EXPECT_EQ (main.getMidiInputManager(), nullptr);
        EXPECT_EQ (main.getMidiOutput(), nullptr);
        EXPECT_NE (main.getMixerPanel(), nullptr);
        EXPECT_NE (main.getScenePanel(), nullptr);
        // The plug-in's own Mixer and note input, no start-up dialogs, and one saved snapshot.
        ASSERT_EQ (processor.getProject()->getNodes().size(), 2u);
        EXPECT_EQ (processor.getProject()->getNodes()[0]->name, "Mixer");
        EXPECT_EQ (processor.getProject()->getNodes()[1]->name, "MIDI Input");
        EXPECT_EQ (posted, 0);
        EXPECT_TRUE (main.canUndo() == false && ! main.getUndoHistory().isDirty());
        // Without a transport bar the canvas reaches the window's bottom.
        EXPECT_EQ (main.getCanvas()->getBottom(), 900);
        // The host keeps the session: the timer never counts towards an autosave.
        int autosaves = 0;
        main.onAutosave = [&] { ++autosaves; };
        // Calls the timer directly for twice the autosave count, so the test needs no waiting and
        // would notice a count that still ran.
        for (int tick = 0; tick < 2 * MainComponent::autosaveTicks; ++tick)
            main.timerCallback();
        EXPECT_EQ (autosaves, 0);
        EXPECT_EQ (main.getAutosaveTickCount(), 0);
        // Started while the window exists, so the check after the block shows that destroying the
        // window leaves playback alone.
        processor.getProject()->play();
    }
    // The processor's project outlives its editor and keeps playing.
    EXPECT_TRUE (processor.getProject()->isPlaying());
    processor.getProject()->stop();
    MainComponent::postStartupStep = nullptr;
}
