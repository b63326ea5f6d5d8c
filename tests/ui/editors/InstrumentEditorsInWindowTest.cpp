// The instrument editors docked by the main window: chosen by the node, wired to its undo history
// and to the new nodes a bounce makes.
#include "ui/MainComponent.h"

#include "composition/PluginNode.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/KavrikEditorPanel.h"
#include "ui/editors/MeliskEditorPanel.h"
#include "ui/editors/PravinoEditorPanel.h"
#include "ui/editors/TulloxEditorPanel.h"
#include "ui/editors/ZelzelEditorPanel.h"
#include "ui/support/MenuCapture.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
// Runs a complete main window, so the tests see the editor it docks itself and the undo history it
// keeps, instead of wiring a panel by hand.
struct InstrumentEditorsInWindowTest : ::testing::Test
{
    ZarpoProject* project() { return main.getProject(); }
    NodeCanvas& canvas() { return *main.getCanvas(); }
    // Makes the node in the project and then adds it to the canvas, because select() needs a
    // component there to find.
    PluginNode* instrument (const char* word)
    {
        auto* node = project()->loadInternalPluginAsNode (word);
        canvas().addNode (node);
        return node;
    }
    NodeEditorPanel* select (CompositionNode* node)
    {
        canvas().selectNode (canvas().findNodeComponentForNode (node));
        return main.getCurrentEditor();
    }
    int snapshots() { return main.getUndoHistory().getNumSnapshots(); }

    // The home and the look and feel come before main, so both exist while the window is built and
    // outlive it.
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
};

// Checks one instrument from docking to undo. A failing ASSERT returns from this function only, so
// the other instruments are still checked, and the trace names the one that failed.
template <typename Panel>
void expectDockedAndUndoable (InstrumentEditorsInWindowTest& t, const char* word)
{
    SCOPED_TRACE (word);
    auto* node = t.instrument (word);
    ASSERT_NE (node, nullptr);
    auto* panel = dynamic_cast<Panel*> (t.select (node));
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->hasEnginePlugin());
    EXPECT_TRUE ((bool) panel->onSavePreset);
    EXPECT_TRUE ((bool) panel->onBrowsePresets);
    const int before = t.snapshots();
    // The new gain reaches the node at once, but its snapshot is held back. Choosing a preset is
    // then expected to leave one more snapshot in all, not one for each of the two edits.
    panel->gainKnob.slider.setValue (-4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (node->gainDb, -4.0f);
    EXPECT_EQ (t.snapshots(), before);   // coalesced, not yet taken
    if (panel->getBuiltInPresetNames().size() > 0)
    {
        panel->handlePresetMenuResult (1);
        EXPECT_EQ (t.snapshots(), before + 1);
    }
}
} // namespace

TEST_F (InstrumentEditorsInWindowTest, EveryInstrumentDocksItsEditor)
{
    expectDockedAndUndoable<PravinoEditorPanel> (*this, "pravino");
    expectDockedAndUndoable<KavrikEditorPanel> (*this, "kavrik");
    expectDockedAndUndoable<TulloxEditorPanel> (*this, "tullox");
    expectDockedAndUndoable<ZelzelEditorPanel> (*this, "zelzel");
    expectDockedAndUndoable<MeliskEditorPanel> (*this, "melisk");
}

TEST_F (InstrumentEditorsInWindowTest, ABouncedLyricBecomesANewWaveform)
{
    auto* singer = instrument ("melisk");
    auto* panel = dynamic_cast<MeliskEditorPanel*> (select (singer));
    ASSERT_NE (panel, nullptr);
    panel->singer->setLyricText (0, "la la");
    // Counted before the bounce, so that the check below proves exactly one node was added.
    const auto count = project()->getNodes().size();

    testing::MenuCapture menus;
    testing::clickButton (panel->bounceButton);
    ASSERT_EQ (menus.count(), 1);
    menus.choose (MeliskEditorPanel::newWaveformId);

    ASSERT_EQ (project()->getNodes().size(), count + 1);
    // A new node goes to the end of the project's list; the cast then confirms that it is a
    // Waveform.
    auto* made = dynamic_cast<Waveform*> (project()->getNodes().back().get());
    ASSERT_NE (made, nullptr);
    EXPECT_TRUE (made->getAudioFile().existsAsFile());
    EXPECT_EQ (main.getStatusText(), "Bounced Melisk to new Waveform");
}
} // namespace zarpo
