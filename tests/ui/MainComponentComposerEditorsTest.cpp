/*
 * Checks that selecting a node on the canvas docks the editor made for it, and that edits in a
 * docked editor reach the window's undo history. The fixture adds a node to the project and the
 * canvas, selects its component and reads the current editor back from the window. The second test
 * drives the sequencer's panel with synthetic input and watches the unsaved mark, which depends on
 * the undo history being dirty.
 */
#include "ui/MainComponent.h"

#include "composition/AudioInputNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/LiveCode.h"
#include "composition/MidiInputNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/Sequencer.h"
#include "composition/transformers/Arpeggiator.h"
#include "core/ZarpoProject.h"
#include "support/TempHome.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/AudioInputEditorPanel.h"
#include "ui/editors/LinkAudioInputEditorPanel.h"
#include "ui/editors/LiveCodeEditorPanel.h"
#include "ui/editors/MidiInputEditorPanel.h"
#include "ui/editors/MidiOutputEditorPanel.h"
#include "ui/editors/OscInputEditorPanel.h"
#include "ui/editors/OscOutputEditorPanel.h"
#include "ui/editors/SequencerEditorPanel.h"
#include "ui/editors/TransformerEditorPanel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
/** A window whose canvas docks the editor of the node selected on it. */
class ComposerEditorsDockingTest : public ::testing::Test
{
protected:
    // The window needs a real size, because the docking test expects each editor to have been laid
    // out with some height.
    ComposerEditorsDockingTest() { main.setSize (1400, 900); }

    // The project takes ownership and returns the node, and the canvas gets only a pointer to it.
    // The project comes first because the canvas shows the node it hands back.
    template <typename Node>
    Node* add()
    {
        auto* node = dynamic_cast<Node*> (main.getProject()->addNode (std::make_unique<Node>()));
        main.getCanvas()->addNode (node);
        return node;
    }

    // Selecting is what makes the window dock an editor, so the current editor is read straight
    // afterwards. Callers cast the result to see which kind they got.
    NodeEditorPanel* select (CompositionNode* node)
    {
        main.getCanvas()->selectNode (main.getCanvas()->findNodeComponentForNode (node));
        return main.getCurrentEditor();
    }

    /** Whether the window's title would carry the unsaved mark now. */
    bool titleMarked() { return MainComponent::windowTitleFor ({}, main.getUndoHistory().isDirty()).endsWith (" *"); }

    // Declared before the window, so the temporary home exists while the window is built and
    // outlives it on destruction.
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
};
} // namespace

TEST_F (ComposerEditorsDockingTest, EveryCompositionInputAndOutputNodeDocksItsOwnEditor)
{
    // The second argument is a typed null pointer that is never dereferenced. Only its type
    // matters, as the panel class the docked editor is cast to.
    const auto docks = [this] (CompositionNode* node, auto* panelKind)
    {
        auto* editor = select (node);
        // Three things must hold: the panel has the right class, it edits this very node and not
        // one selected earlier, and it has been given height.
        return dynamic_cast<std::remove_pointer_t<decltype (panelKind)>*> (editor) != nullptr && editor->node == node
               && editor->getHeight() > 0;
    };
    EXPECT_TRUE (docks (add<Arpeggiator>(), (TransformerEditorPanel*) nullptr));
    EXPECT_TRUE (docks (add<Sequencer>(), (SequencerEditorPanel*) nullptr));
    EXPECT_TRUE (docks (add<LiveCode>(), (LiveCodeEditorPanel*) nullptr));
    EXPECT_TRUE (docks (add<MidiOutputNode>(), (MidiOutputEditorPanel*) nullptr));
    EXPECT_TRUE (docks (add<MidiInputNode>(), (MidiInputEditorPanel*) nullptr));
    EXPECT_TRUE (docks (add<AudioInputNode>(), (AudioInputEditorPanel*) nullptr));
    EXPECT_TRUE (docks (add<LinkAudioInputNode>(), (LinkAudioInputEditorPanel*) nullptr));
    EXPECT_TRUE (docks (add<OscInputNode>(), (OscInputEditorPanel*) nullptr));
    EXPECT_TRUE (docks (add<OscOutputNode>(), (OscOutputEditorPanel*) nullptr));
}

TEST_F (ComposerEditorsDockingTest, EachSequencerEditMarksTheProjectUnsavedAndCanBeUndone)
{
    auto* sequencer = add<Sequencer>();
    auto* panel = dynamic_cast<SequencerEditorPanel*> (select (sequencer));
    ASSERT_NE (panel, nullptr);
    // Records the state with the new sequencer first, so that marking it as saved gives a clean
    // starting point.
    main.pushUndoSnapshot();
    main.getUndoHistory().markSaved();
    ASSERT_FALSE (titleMarked());

    testing::SyntheticMouse mouse (*panel);
    mouse.click (panel->getCellBounds (2).getCentre());
    EXPECT_EQ (sequencer->getStep (2), 0);
    EXPECT_TRUE (titleMarked());

    // Marked as saved again before each edit, so the mark checked afterwards can only come from
    // that edit and not from the one before.
    main.getUndoHistory().markSaved();
    // The synchronous notification runs the panel's handler before the next line checks the title.
    panel->endModeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (titleMarked());

    main.getUndoHistory().markSaved();
    testing::clickButton (panel->clearButton);
    EXPECT_TRUE (titleMarked());
    EXPECT_TRUE (main.canUndo());
}
} // namespace zarpo
