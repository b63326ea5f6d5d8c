/*
 * Checks which editor the window docks for the node selected on the canvas, and how the window
 * answers that editor's callbacks. Tests add nodes to the project and the canvas, select one, then
 * call the docked panel's callbacks themselves and read the status line, the undo history, the
 * project and the boxes. Delayed work runs when a test asks for it: timerCallback takes a pending
 * snapshot and deliverPostedMessages empties the message queue. That lets a test look at the state
 * both before and after the delayed step.
 */
#include "ui/MainComponent.h"

#include "composition/ContentCreator.h"
#include "composition/Generator.h"
#include "composition/LiveCode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "support/TempHome.h"
#include "support/WaveFiles.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/editors/MeliskEditorPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/PluginEditorPanel.h"
#include "ui/editors/WaveformEditorPanel.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/SyntheticInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace zarpo
{
namespace
{
/** A window with its default Mixer and an editor docked by selecting a node on the canvas. */
class EditorDockingTest : public ::testing::Test
{
protected:
    ZarpoProject* project() { return main.getProject(); }
    NodeCanvas& canvas() { return *main.getCanvas(); }
    // Looks the mixer up on each call and gives null if the project has none.
    MixerNode* mixer() { return dynamic_cast<MixerNode*> (ContentCreator::findMixerNode (*project())); }

    // The project takes ownership, and the returned pointer is borrowed from it. The name is set
    // before the box is made, and the box is added here because select() has to find one for the
    // node.
    template <typename Node>
    Node* add (std::unique_ptr<Node> made, const char* name)
    {
        auto* node = dynamic_cast<Node*> (project()->addNode (std::move (made)));
        node->name = name;
        canvas().addNode (node);
        return node;
    }
    // Goes through the canvas, so the window hears of the selection as it would from a user. The
    // result is whatever editor is docked afterwards, which can be null.
    NodeEditorPanel* select (CompositionNode* node)
    {
        canvas().selectNode (canvas().findNodeComponentForNode (node));
        return main.getCurrentEditor();
    }
    // Half a second of silence broken by bursts of 50 samples at 0.9, one every 4000 samples. In
    // 22050 samples that makes six, the last starting at 20000.
    juce::File wave (const char* name)
    {
        const auto file = home.getFolder().getChildFile (name);
        EXPECT_TRUE (testing::writeWaveFile (file, 1, 44100.0, 22050, [] (int, int i) { return i % 4000 < 50 ? 0.9f : 0.0f; }));
        return file;
    }
    int snapshots() { return main.getUndoHistory().getNumSnapshots(); }
    // Keeps the project's order, so the numbering of new nodes can be checked by index.
    std::vector<CompositionNode*> nodesNamedLike (const juce::String& start)
    {
        std::vector<CompositionNode*> found;
        for (const auto& node : project()->getNodes())
            if (node->name.startsWith (start))
                found.push_back (node.get());
        return found;
    }

    // The window is declared last so that it is torn down while the home folder and the look and
    // feel still exist.
    testing::TempHome home;
    testing::ScopedLookAndFeel lookAndFeel;
    MainComponent main;
};
} // namespace

TEST_F (EditorDockingTest, ADockedEditorReportsToTheStatusLineAndTheUndoHistory)
{
    auto* pattern = add (std::make_unique<Pattern>(), "Riff");
    auto* editor = select (pattern);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->node, pattern);
    EXPECT_EQ (editor->project, project());
    EXPECT_EQ (main.getStatusText(), "Editing: Riff");
    EXPECT_EQ (main.getBottomPanelMode(), 1);

    struct Case
    {
        const char* text;
        const char* shown;
    };
    // An empty message must not blank the status line; it falls back to "Ready".
    for (const auto& c : { Case { "Scanning...", "Scanning..." }, Case { "", "Ready" } })
    {
        editor->onStatusMessage (c.text);
        EXPECT_EQ (main.getStatusText(), c.shown);
    }

    // Edits reported with false are gathered: five of them leave the history alone but mark a
    // snapshot as pending, and the next timer tick takes a single one for them. An edit reported
    // with true is recorded at once, without a tick.
    const int before = snapshots();
    for (int i = 0; i < 5; ++i)
        editor->onNodeEdited (false);
    EXPECT_EQ (snapshots(), before);
    EXPECT_TRUE (main.isUndoSnapshotPending());
    main.timerCallback();
    EXPECT_EQ (snapshots(), before + 1);
    pattern->posX += 10.0f;   // the history keeps only states that differ
    editor->onNodeEdited (true);
    EXPECT_EQ (snapshots(), before + 2);

    main.selectionCleared();
    EXPECT_EQ (main.getCurrentEditor(), nullptr);
    EXPECT_EQ (main.getBottomPanelMode(), 0);
}

// Compares the project's whole state as XML before and after docking, so a panel that tidies or
// rounds a value while filling its controls is caught, whichever value it is.
TEST_F (EditorDockingTest, ShowingAnEditorNeverChangesTheProject)
{
    // A Generator in a five-degree scale that still carries seven weights, as older projects do.
    auto* generator = add (std::make_unique<Generator>(), "Drift");
    generator->applyScaleToAllStates ("Hirajoshi", 9);
    // Guards the setup: without the surplus weights, an editor that trims them on opening would go
    // unnoticed.
    ASSERT_EQ (generator->getActiveGeneratorState().scaleRule.degreeWeights.size(), 7u);
    const std::vector<CompositionNode*> nodes { generator, add (std::make_unique<Pattern>(), "Riff"),
                                                add (std::make_unique<Rhythm>(), "Beat"), add (std::make_unique<Sequencer>(), "Steps"),
                                                add (std::make_unique<LiveCode>(), "Code"), mixer() };
    // Adding the nodes has already changed the project, so the history restarts from the present
    // state and calls it saved. From here on, dirty means that an editor changed something.
    main.getUndoHistory().clear();
    main.getUndoHistory().pushSnapshot (project()->getState());
    main.getUndoHistory().markSaved();
    for (auto* node : nodes)
    {
        SCOPED_TRACE (node->name.toStdString());
        const auto before = project()->getState().toXmlString();
        ASSERT_NE (select (node), nullptr);
        // Runs whatever the panel has posted or left for the timer, so a late write is caught as
        // well as one made during docking.
        testing::deliverPostedMessages();
        main.timerCallback();
        EXPECT_EQ (project()->getState().toXmlString(), before);
        EXPECT_FALSE (main.getUndoHistory().isDirty());
    }
    EXPECT_EQ (generator->getActiveGeneratorState().scaleRule.degreeWeights.size(), 7u) << "only an edit trims them";
}

// Converting the same file twice shows that the numbering follows the nodes made and not the file,
// and that each conversion takes its own snapshot.
TEST_F (EditorDockingTest, ConversionsAndBouncesMakeNumberedNodesFromLoadableFiles)
{
    auto* waveform = add (std::make_unique<Waveform>(), "Loop");
    auto* waveEditor = dynamic_cast<WaveformEditorPanel*> (select (waveform));
    ASSERT_NE (waveEditor, nullptr);
    const auto file = wave ("take.wav");
    const int before = snapshots();

    waveEditor->onConvertToSlicer (file);
    waveEditor->onConvertToSlicer (file);

    const auto slicers = nodesNamedLike ("Slicer");
    ASSERT_EQ (slicers.size(), 2u);
    EXPECT_EQ (slicers[0]->name, "Slicer 1");
    EXPECT_EQ (slicers[1]->name, "Slicer 2");
    EXPECT_EQ (snapshots(), before + 2);
    EXPECT_EQ (main.getStatusText(), "Created Slicer from Waveform audio");
    // A converted node gets a track and a box but no cable, so it stays silent in the mix until
    // the user connects it.
    for (auto* slicer : slicers)
    {
        EXPECT_NE (project()->findTrackForNode (slicer), nullptr);
        EXPECT_TRUE (slicer->getOutputs().empty());
        EXPECT_NE (canvas().findNodeComponentForNode (slicer), nullptr);
    }
    EXPECT_EQ (main.getCurrentEditor(), waveEditor);   // not selected

    // A file that does not load makes nothing, and says so.
    const auto bad = home.getFolder().getChildFile ("broken.wav");
    ASSERT_TRUE (bad.replaceWithText ("not audio"));
    const auto count = project()->getNodes().size();
    waveEditor->onConvertToSlicer (bad);
    EXPECT_EQ (project()->getNodes().size(), count);
    EXPECT_EQ (main.getStatusText(), "Failed to load audio: broken.wav");
}

// The kind arrives as plain text from the panel, so one the window doesn't handle must leave both
// the project and the status line untouched.
TEST_F (EditorDockingTest, ABounceMakesTheNodeOfItsKindAndNothingForAnotherKind)
{
    // The project makes this node itself, so only the canvas box is added by hand and add() isn't
    // used.
    auto* singer = project()->loadInternalPluginAsNode ("melisk");
    ASSERT_NE (singer, nullptr);
    canvas().addNode (singer);
    auto* editor = dynamic_cast<MeliskEditorPanel*> (select (singer));
    ASSERT_NE (editor, nullptr);
    const auto file = wave ("bounce.wav");

    struct Case
    {
        const char* kind;
        const char* status;   // null: unchanged
        CompositionNode::Type made;
    };
    // A null status marks the kind that makes nothing. Its turn of the loop ends before the node
    // type is compared.
    const Case cases[] = {
        { "granular", nullptr, CompositionNode::Type::Playhead },
        { "slicer", "Bounced Melisk to new Slicer", CompositionNode::Type::Slicer },
        { "waveform", "Bounced Melisk to new Waveform", CompositionNode::Type::Waveform },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        // Read afresh in each turn, because the turns before may have changed both the text and
        // the node count.
        const auto status = main.getStatusText();
        const auto count = project()->getNodes().size();
        editor->onBounceToNewNode (file, c.kind);
        if (c.status == nullptr)
        {
            EXPECT_EQ (project()->getNodes().size(), count);
            EXPECT_EQ (main.getStatusText(), status);
            continue;
        }
        ASSERT_EQ (project()->getNodes().size(), count + 1);
        EXPECT_EQ (project()->getNodes().back()->getType(), c.made);
        EXPECT_EQ (main.getStatusText(), c.status);
    }
}

// The box is replaced by a new one in a posted step, and the cables, the selection and the docked
// editor must all follow the node to it.
TEST_F (EditorDockingTest, SwitchingAHostedPluginsMidiEffectModeRebuildsItsBoxWithEveryCable)
{
    auto* pattern = add (std::make_unique<Pattern>(), "P");
    auto* hosted = add (std::make_unique<PluginNode>(), "Hosted");
    auto* m = mixer();
    // Puts the hosted plug-in between the pattern and the mixer. Each connection is recorded at
    // both ends in the project and then drawn, since the rebuild is judged by the cables on the
    // canvas.
    for (auto [from, to, port] : { std::tuple<CompositionNode*, CompositionNode*, int> { pattern, hosted, 0 }, { hosted, m, 2 } })
    {
        const NodeConnection c { from->id, to->id, 0, port };
        from->addOutput (c);
        to->addInput (c);
        canvas().createVisualConnection (canvas().findNodeComponentForNode (from), canvas().findNodeComponentForNode (to), port, 0);
    }
    auto* editor = dynamic_cast<PluginEditorPanel*> (select (hosted));
    ASSERT_NE (editor, nullptr);
    // A SafePointer turns null when its component is deleted, which proves that the old box is
    // gone. A raw pointer would be left dangling.
    juce::Component::SafePointer<juce::Component> oldBox (canvas().findNodeComponentForNode (hosted));
    const int before = snapshots();

    editor->midiEffectModeSwitched();
    // The calling panel is still docked until its own handling has returned.
    EXPECT_EQ (main.getCurrentEditor(), editor);
    // The snapshot is taken during the call itself, before the box is rebuilt.
    EXPECT_EQ (snapshots(), before + 1);
    testing::deliverPostedMessages();

    auto* box = canvas().findNodeComponentForNode (hosted);
    EXPECT_EQ (oldBox.getComponent(), nullptr);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (canvas().getPrimarySelection(), box);
    ASSERT_NE (main.getCurrentEditor(), nullptr);
    EXPECT_NE (main.getCurrentEditor(), editor);
    EXPECT_EQ (main.getCurrentEditor()->node, hosted);
    // Two cables touch the new box and the canvas holds two in total, so none was lost, doubled or
    // left on the old box.
    int cablesOfNode = 0;
    for (auto& cable : canvas().getCables())
        if (cable->getSourceComponent() == box || cable->getTargetComponent() == box)
            ++cablesOfNode;
    EXPECT_EQ (cablesOfNode, 2);
    EXPECT_EQ (canvas().getCables().size(), 2u);
}

TEST_F (EditorDockingTest, TheKeyBoxesMirrorTheMasterKeyWithoutWritingItBack)
{
    // These handlers take the place of whatever the window had set, so a change notification is
    // counted here and can't write the key back to the project.
    int notifications = 0;
    main.keyRootBox.onChange = [&] { ++notifications; };
    main.keyScaleBox.onChange = [&] { ++notifications; };

    project()->setMasterKey (2, "Dorian");
    main.updateMasterKeyUI();
    // Root 2 shows as id 4 and no key as id 1, so a root's id is the root plus 2. A JUCE combo box
    // keeps id 0 for "nothing selected".
    EXPECT_EQ (main.keyRootBox.getSelectedId(), 4);
    EXPECT_EQ (main.keyScaleBox.getText(), "Dorian");
    EXPECT_TRUE (main.keyScaleBox.isEnabled());

    project()->clearMasterKey();
    main.updateMasterKeyUI();
    EXPECT_EQ (main.keyRootBox.getSelectedId(), 1);
    EXPECT_FALSE (main.keyScaleBox.isEnabled());
    // A combo box can send its change notification through the message queue, so the queue is
    // emptied before the count is trusted.
    testing::deliverPostedMessages();
    EXPECT_EQ (notifications, 0);
}
} // namespace zarpo
