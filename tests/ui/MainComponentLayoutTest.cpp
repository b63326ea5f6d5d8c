/*
 * Checks how MainComponent arranges its children, keeps its title and status current, and behaves
 * over time. The layout tests set a size or toggle the modulation panel and compare the resulting
 * bounds. Other tests click the transport buttons and pump the message loop until the project
 * follows, or call timerCallback by hand to count ticks exactly. The last ones check that a window
 * can be destroyed while playing and that it keeps working while another thread holds the clock's
 * lock.
 */
#include "ui/MainComponent.h"

#include "composition/MixerNode.h"
#include "core/ZarpoProject.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"
#include "ui/support/UiSnapshot.h"
#include "ui/transport/TransportPanel.h"
#include "ui/widgets/PanelSplitter.h"

#include <gtest/gtest.h>

#include <thread>

using zarpo::MainComponent;

namespace
{
/** A main component in a home of its own; nothing may open the real window's OpenGL here. */
class MainComponentLayoutTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the temporary home and the look
    // and feel are in place before the component is built and outlive it.
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
};

using Rect = juce::Rectangle<int>;
} // namespace

// Each side is nine tenths of the user area, rounded down, with a minimum of 1024 by 700. The
// minimum applies to each side on its own: 1280 x 720 gives 1152 x 648, and just the height is
// raised, to 700.
TEST_F (MainComponentLayoutTest, TheFirstSizeIsNineTenthsOfTheDisplayWithAFloor)
{
    struct Case
    {
        const char* name;
        std::optional<juce::Rectangle<double>> userArea;
        juce::Point<int> size;
    };
    const Case cases[] = {
        { "720p", juce::Rectangle<double> (0, 0, 1280, 720), { 1152, 700 } },
        { "4k", juce::Rectangle<double> (0, 0, 3840, 2160), { 3456, 1944 } },
        { "fractional area", juce::Rectangle<double> (0, 0, 1919.6, 1079.9), { 1727, 971 } },
        { "tiny display", juce::Rectangle<double> (0, 0, 800, 600), { 1024, 700 } },
        { "no display", std::nullopt, { 1600, 1000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MainComponent::initialSizeFor (c.userArea), c.size);
    }
}

// The strips have fixed heights and the canvas gets the rest: 24 + 36 + 32 = 92 pixels at the top
// and 60 at the bottom. At a height of 1000 that leaves 848 for the middle, at 700 it leaves 548.
TEST_F (MainComponentLayoutTest, ChildrenTakeTheirStripsAtBothWindowSizes)
{
    struct Case
    {
        int width, height;
        bool modPanel;
    };
    // Opening the panel follows a case of the same size. JUCE does not call resized when the size
    // stays the same, so toggling the panel has to lay the children out by itself.
    const Case cases[] = { { 1600, 1000, false }, { 1600, 1000, true }, { 1024, 700, false }, { 1024, 700, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.modPanel ? " with the modulation panel" : ""));
        if (main.isModPanelVisible() != c.modPanel)
            main.toggleModPanel();
        main.setSize (c.width, c.height);

        const int w = c.width, h = c.height;
        EXPECT_EQ (main.getMenuBar().getBounds(), Rect (0, 0, w, 24));
        EXPECT_EQ (main.getToolbarBounds(), Rect (0, 24, w, 36));
        EXPECT_EQ (main.getSceneRowBounds(), Rect (0, 60, w, 32));
        // The status label lies over the last 200 pixels of the scene row, whose own bounds still
        // span the full width.
        EXPECT_EQ (main.getStatusLabel().getBounds(), Rect (w - 200, 60, 200, 32));
        ASSERT_NE (main.getTransportPanel(), nullptr);
        EXPECT_EQ (main.getTransportPanel()->getBounds(), Rect (0, h - 60, w, 60));
        EXPECT_TRUE (main.getTransportPanel()->isVisible());

        const int middle = h - 92 - 60;
        EXPECT_EQ (main.getModPanel()->isVisible(), c.modPanel);
        EXPECT_EQ (main.getModPanelSplitter()->isVisible(), c.modPanel);
        if (c.modPanel)
        {
            // The panel's default width is 520 and the splitter takes 6 more, so the canvas gives
            // up 526: at a window width of 1024 it keeps 498.
            EXPECT_EQ (main.getModPanel()->getBounds(), Rect (w - 520, 92, 520, middle));
            EXPECT_EQ (main.getModPanelSplitter()->getBounds(), Rect (w - 526, 92, 6, middle));
            EXPECT_EQ (main.getCanvas()->getBounds(), Rect (0, 92, w - 526, middle));
        }
        else
        {
            EXPECT_EQ (main.getCanvas()->getBounds(), Rect (0, 92, w, middle));
        }
    }
}

// The width is limited in one place, whoever asks for it. The test goes through the setter first
// and then through the splitter's callback.
TEST_F (MainComponentLayoutTest, TheModulationPanelWidthIsHeldTo320To700)
{
    main.setSize (1600, 1000);
    main.toggleModPanel();
    const std::pair<int, int> cases[] = { { 900, 700 }, { 100, 320 }, { 450, 450 } };
    for (const auto& [asked, laidOut] : cases)
    {
        SCOPED_TRACE (asked);
        main.setModPanelWidth (asked);
        EXPECT_EQ (main.getModPanelWidth(), laidOut);
        EXPECT_EQ (main.getModPanel()->getWidth(), laidOut);
        // The splitter has to hold the width that was laid out, not the one asked for. After a
        // request for 900 it holds 700.
        EXPECT_EQ (main.getModPanelSplitter()->currentWidth, laidOut);
    }

    // A drag on the splitter resizes the panel through the same rule.
    auto& splitter = *main.getModPanelSplitter();
    EXPECT_EQ (splitter.minWidth, 320);
    EXPECT_EQ (splitter.maxWidth, 700);
    ASSERT_TRUE (splitter.onWidthChanged != nullptr);
    // Calling the callback stands for a drag. The canvas edge moves to 1600 - 600 - 6 = 994.
    splitter.onWidthChanged (600);
    EXPECT_EQ (main.getModPanel()->getWidth(), 600);
    EXPECT_EQ (main.getCanvas()->getRight(), 1600 - 606);
}

TEST_F (MainComponentLayoutTest, TheCanvasShowsTheDefaultProjectAndThePictureReadsAsAWindow)
{
    // A new project already holds one node, and the cast shows that it is a Mixer: a failed
    // dynamic_cast gives null.
    ASSERT_EQ (main.getCanvas()->getNodeComponents().size(), 1u);
    EXPECT_NE (dynamic_cast<zarpo::MixerNode*> (main.getCanvas()->getNodeComponents().front()->getNode()), nullptr);
    // The last word of the start-up is the MIDI output's, whatever this machine has.
    EXPECT_TRUE (main.getStatusText().startsWith ("MIDI: ") || main.getStatusText() == "No MIDI output") << main.getStatusText();

    main.setSize (1600, 1000);
    zarpo::testing::saveShot (zarpo::testing::snapshotOf (main), "MainComponent", "window-1600x1000");
    main.toggleModPanel();
    // The default Mixer would sit under the opened panel: the canvas brings it back into view.
    auto& canvas = *main.getCanvas();
    // A node component's bounds are relative to the canvas, so they are compared with the canvas's
    // local bounds and not with its place in the window.
    const auto mixerBox = canvas.getNodeComponents().front()->getBounds();
    EXPECT_TRUE (canvas.getLocalBounds().contains (mixerBox)) << mixerBox.toString() << " in " << canvas.getWidth();
    // The sources are there to fill the panel for the picture.
    main.getModPanel()->addSourceOfType (zarpo::ModSource::Type::LFO);
    main.getModPanel()->addSourceOfType (zarpo::ModSource::Type::Random);
    const auto shot = zarpo::testing::snapshotOf (main);
    zarpo::testing::saveShot (shot, "MainComponent", "window-1600x1000-mod-panel");

    // The toolbar strip is the surface colour with a divider line along its bottom.
    EXPECT_EQ (shot.getPixelAt (700, 40), zarpo::ZarpoLookAndFeel::getSurfaceColour());
    EXPECT_EQ (shot.getPixelAt (700, 58), zarpo::ZarpoLookAndFeel::getSurfaceColour());
    EXPECT_NE (shot.getPixelAt (700, 59), zarpo::ZarpoLookAndFeel::getSurfaceColour());   // its bottom line
    main.setSize (1024, 700);
    // The canvas is now just 498 pixels wide, and the Mixer has to be brought into view again.
    EXPECT_TRUE (canvas.getLocalBounds().contains (canvas.getNodeComponents().front()->getBounds()));
    zarpo::testing::saveShot (zarpo::testing::snapshotOf (main), "MainComponent", "window-1024x700-mod-panel");
}

// triggerClick posts its click as a message, so nothing has happened when it returns. The test
// runs the message loop until the project reports the change.
TEST_F (MainComponentLayoutTest, PlayStartsTheClockAndTheReadoutsMoveUntilStop)
{
    auto& transport = *main.getTransportPanel();
    auto* project = main.getProject();
    // Read before the click, so that the first movement of the position counts as a change.
    const auto before = transport.positionLabel.getText();
    transport.playButton.triggerClick();
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return project->isPlaying(); }));
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&]
    {
        // Refreshes the readout by hand on each try, so the wait does not depend on the panel's
        // own refresh.
        transport.updateDisplay();
        return transport.positionLabel.getText() != before;
    }));
    transport.stopButton.triggerClick();
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return ! project->isPlaying(); }));
}

// The title is built from a file and a flag alone. A file that no longer exists is treated like
// none, so the title then has no name but keeps the unsaved mark.
TEST_F (MainComponentLayoutTest, TheWindowTitleNamesTheFileAndTheUnsavedMark)
{
    const auto file = home.getFolder().getChildFile ("song.zpi");
    // Just the file's existence matters here, not what is in it.
    ASSERT_TRUE (file.replaceWithText ("x"));
    struct Case
    {
        const char* name;
        juce::File file;
        bool dirty;
        const char* title;
    };
    const Case cases[] = {
        { "untitled", {}, false, "Zarpo v1.0.0 beta 6" },
        { "untitled, unsaved", {}, true, "Zarpo v1.0.0 beta 6 *" },
        { "a file", file, false, "Zarpo v1.0.0 beta 6 - song" },
        { "a file, unsaved", file, true, "Zarpo v1.0.0 beta 6 - song *" },
        { "a file gone", home.getFolder().getChildFile ("gone.zpi"), true, "Zarpo v1.0.0 beta 6 *" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (MainComponent::windowTitleFor (c.file, c.dirty), c.title);
    }
}

// The component finds the window that holds it and renames it, once when it is put into the window
// and again when the unsaved state changes.
TEST_F (MainComponentLayoutTest, TheEnclosingWindowTakesTheTitleAsEditsComeAndGo)
{
    auto* owned = new MainComponent();
    juce::DocumentWindow window ("Zarpo", juce::Colours::black, 0);
    // The window takes ownership and will delete the component, so the raw pointer may be used
    // only until the content is cleared.
    window.setContentOwned (owned, true);
    EXPECT_EQ (window.getName(), "Zarpo v1.0.0 beta 6");

    owned->getProject()->setTempo (141.0);
    // The snapshot is what marks the project as unsaved. It comes after the tempo change so that
    // it holds that change.
    owned->pushUndoSnapshot();
    EXPECT_EQ (window.getName(), "Zarpo v1.0.0 beta 6 *");
    window.clearContentComponent();
}

// Scheduling an undo snapshot just marks one as pending; the next timer tick takes it. A run of
// quick edits therefore becomes a single undo step. The test calls timerCallback itself, so the
// tick count is exact.
TEST_F (MainComponentLayoutTest, TheTimerCoalescesSnapshotsShowsTheLoadAndAutosavesEvery120Ticks)
{
    const auto snapshots = main.getUndoHistory().getNumSnapshots();
    EXPECT_EQ (snapshots, 1);   // set-up ends with one saved snapshot
    EXPECT_FALSE (main.getUndoHistory().isDirty());

    for (int i = 0; i < 20; ++i)
    {
        main.getProject()->setTempo (100.0 + i);
        main.scheduleUndoSnapshot();
    }
    // Twenty requests have been made and none is stored yet.
    EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), snapshots);
    int autosaves = 0;
    // Replaces the autosave action with a counter.
    main.onAutosave = [&] { ++autosaves; };
    main.timerCallback();
    EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), snapshots + 1);
    EXPECT_TRUE (main.getUndoHistory().isDirty());
    EXPECT_TRUE (main.getCpuLabel().getText().startsWith ("CPU "));
    EXPECT_TRUE (main.getCpuLabel().getText().endsWith ("%"));

    // The call above was tick 1 and this loop makes ticks 2 to 119, so the autosave is still one
    // tick away. The next call is tick 120, which fires it and sets the counter back to 0.
    for (int tick = 2; tick < 120; ++tick)
        main.timerCallback();
    EXPECT_EQ (autosaves, 0);
    main.timerCallback();
    EXPECT_EQ (autosaves, 1);
    EXPECT_EQ (main.getAutosaveTickCount(), 0);
    EXPECT_EQ (main.getUndoHistory().getNumSnapshots(), snapshots + 1);   // nothing more was pending
}

// Uses a component of its own, so that it can be destroyed in the middle of the test while its
// clock is running.
TEST_F (MainComponentLayoutTest, AWindowTornDownWhilePlayingLeavesNothingRunning)
{
    auto playing = std::make_unique<MainComponent>();
    playing->getTransportPanel()->playButton.triggerClick();
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return playing->getProject()->isPlaying(); }));
    // Under AddressSanitizer a clock tick reaching a destroyed output or panel shows here.
    playing.reset();
    // Messages posted before the destruction may still be queued. Delivering them here makes one
    // that still refers to the destroyed component show up in this test.
    zarpo::testing::deliverPostedMessages();
}

// The interface must not wait for the clock's lock. A second thread holds it while this one
// resizes, paints, ticks and refreshes. If one of those calls waited, it would hang until the
// guard's 60 seconds ran out, and the flag would then fail the test.
TEST_F (MainComponentLayoutTest, TheWindowWorksWhileAnotherThreadHoldsTheClockLock)
{
    juce::WaitableEvent held, done;
    bool releasedByGuard = false;
    std::thread holder ([&]
    {
        const juce::ScopedLock lock (main.getProject()->getClock().getLock());
        held.signal();
        // Only a window that waits on the lock keeps this from being signalled; the guard then
        // lets go so the test can fail instead of hanging.
        releasedByGuard = ! done.wait (60000);
    });
    // Without this wait the calls below could run before the other thread has the lock and would
    // prove nothing.
    held.wait();

    main.setSize (1600, 1000);
    main.toggleModPanel();
    main.setSize (1024, 700);
    const auto shot = zarpo::testing::snapshotOf (main);
    main.timerCallback();
    main.getCanvas()->onVBlank (1.0);
    // Two frames 0.05 seconds apart, so the canvas also goes through an update with time passed
    // since the last one.
    main.getCanvas()->onVBlank (1.05);
    main.getTransportPanel()->uiFrameTick();
    main.getTransportPanel()->updateDisplay();
    done.signal();
    // The join comes before the flag is read: the flag is a plain bool written by the other
    // thread, and only the join makes reading it here well defined.
    holder.join();

    EXPECT_FALSE (releasedByGuard);
    EXPECT_EQ (shot.getWidth(), 1024);
}
