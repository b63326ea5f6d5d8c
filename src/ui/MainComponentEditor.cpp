/*
 * Docks at most one node editor at a time and connects it to the canvas, project, mixer and undo
 * history. Docking builds a panel for the node, installs the callbacks, then hands the node over,
 * so the panel can report changes from its first moment. Edits flow back through those callbacks:
 * boxes are repainted, mixer strips refreshed and undo snapshots taken or scheduled. Where tracks
 * are about to be rebuilt, the mixer strips are invalidated first and refreshed afterwards.
 * Actions that would destroy the calling panel are posted to the message queue and find their node
 * again by id.
 */
#include "ui/MainComponent.h"

#include "composition/AudioInputNode.h"
#include "composition/PluginNode.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/dialogs/PresetBrowserPanel.h"
#include "ui/editors/AudioInputEditorPanel.h"
#include "ui/editors/GranularEditorPanel.h"
#include "ui/editors/GroupContentsPanel.h"
#include "ui/editors/InternalEffectEditorPanel.h"
#include "ui/editors/KavrikEditorPanel.h"
#include "ui/editors/LinkAudioInputEditorPanel.h"
#include "ui/editors/MeliskEditorPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/PatternEditorPanel.h"
#include "ui/editors/PluginEditorPanel.h"
#include "ui/editors/PravinoEditorPanel.h"
#include "ui/editors/RhythmEditorPanel.h"
#include "ui/editors/SlicerEditorPanel.h"
#include "ui/editors/TulloxEditorPanel.h"
#include "ui/editors/WaveformEditorPanel.h"
#include "ui/editors/ZelzelEditorPanel.h"
#include "ui/views/MixerPanel.h"

namespace zarpo
{
// Static storage, so every MainComponent in the process shares this one object.
PolyrhythmClock::Environment MainComponent::clockEnvironment;

//==============================================================================
// Docking

void MainComponent::closeDockedEditor()
{
    // Destroys the panel, so this must not run directly from one of that panel's own callbacks.
    // Callers that need it from there post a message first.
    currentEditor.reset();
}

bool MainComponent::dockedEditorShows (const CompositionNode* node) const
{
    // A null node never counts as shown, even while the docked panel itself holds no node.
    return currentEditor != nullptr && node != nullptr && currentEditor->node == node;
}

void MainComponent::dockEditorFor (CompositionNode* node)
{
    // The assignment replaces whatever panel was docked before. A null result means there is no
    // panel for this node, and nothing stays docked.
    currentEditor = NodeEditorPanel::createForNode (node);
    if (currentEditor == nullptr)
        return;
    addAndMakeVisible (*currentEditor);
    // The project pointer and callbacks go in before setNode, so anything setNode reads or reports
    // already finds them in place.
    setupEditorPanelCallback();
    currentEditor->setNode (node);
    currentEditor->setVisible (true);
}

// Showing the mixer hides the docked editor but keeps it alive. Hiding the mixer does not bring
// the editor back: the caller decides what the bottom area shows next.
void MainComponent::setMixerPageVisible (bool visible)
{
    if (visible && currentEditor != nullptr)
        currentEditor->setVisible (false);   // kept for when a node is selected again
    if (mixerPanel != nullptr)
    {
        if (visible)
        {
            // The strips are brought up to date while the panel is still hidden. addChildComponent
            // attaches it without showing it, and the parent check limits that to the first time,
            // or to a panel that has been moved elsewhere.
            mixerPanel->refresh();
            if (mixerPanel->getParentComponent() != this)
                addChildComponent (*mixerPanel);
        }
        mixerPanel->setVisible (visible);
    }
    // The button only mirrors the state here. Without dontSendNotification its listeners would
    // take this as a click and could come back into this method.
    mixerButton.setToggleState (visible, juce::dontSendNotification);
}

void MainComponent::hidePresetBrowser()
{
    if (presetBrowser != nullptr)
        presetBrowser->setVisible (false);
    presetsButton.setToggleState (false, juce::dontSendNotification);
}

void MainComponent::refreshMixerPanel()
{
    if (mixerPanel != nullptr)
        mixerPanel->refresh();
}

// Called before tracks are rebuilt, whereas refreshMixerPanel is called once the new state is in
// place. Keep that order in new callbacks: strips must be told while the old tracks are still
// there.
void MainComponent::invalidateMixerStrips()
{
    if (mixerPanel != nullptr)
        mixerPanel->invalidateAllStrips();
}

//==============================================================================
// The editors' callbacks

namespace
{
// Does nothing when the editor is not a Panel, so calls for different panel types can simply
// follow each other. The save and browse functions are copied into the panel's callbacks and
// outlive the function that made them.
template <typename Panel>
void wirePresets (MainComponent& main, NodeEditorPanel& editor, std::function<void (CompositionNode*)> save,
                  std::function<void (CompositionNode*)> browse)
{
    if (auto* panel = dynamic_cast<Panel*> (&editor))
    {
        // On the node the docked panel shows when the button is pressed.
        auto* owner = &main;
        panel->onSavePreset = [owner, save]
        {
            // The node is looked up at press time instead of being captured, so a panel that was
            // given another node acts on the new one and no stale node pointer is kept.
            if (auto* docked = owner->getCurrentEditor(); docked != nullptr && docked->node != nullptr)
                save (docked->node);
        };
        panel->onBrowsePresets = [owner, browse]
        {
            if (auto* docked = owner->getCurrentEditor(); docked != nullptr && docked->node != nullptr)
                browse (docked->node);
        };
    }
}
} // namespace

void MainComponent::setupEditorPanelCallback()
{
    auto* editor = currentEditor.get();
    if (editor == nullptr)
        return;
    editor->project = project;

    // An empty message clears the line back to "Ready" instead of leaving it blank.
    editor->onStatusMessage = [this] (const juce::String& text) { setStatus (text.isEmpty() ? juce::String ("Ready") : text); };

    // Worked out once, since a panel's type cannot change, and captured by value. Only edits in
    // these three audio panels also refresh the mixer.
    const bool audioPanel = dynamic_cast<WaveformEditorPanel*> (editor) != nullptr || dynamic_cast<SlicerEditorPanel*> (editor) != nullptr
                            || dynamic_cast<GranularEditorPanel*> (editor) != nullptr;
    // With immediate set, the edit becomes an undo step at once. Otherwise it goes through
    // scheduleUndoSnapshot, which suits edits that arrive in quick succession, such as a drag.
    editor->onNodeEdited = [this, audioPanel] (bool immediate)
    {
        if (currentEditor != nullptr && currentEditor->node != nullptr)
            if (auto* box = canvas->findNodeComponentForNode (currentEditor->node))
                box->repaint();
        if (audioPanel)
            refreshMixerPanel();
        if (immediate)
            pushUndoSnapshot();
        else
            scheduleUndoSnapshot();
    };

    // Copied into several callbacks below, so it captures only this and no locals. A node without
    // a box on the canvas needs no repaint, and its cables are left alone too.
    const auto repaintAndRewire = [this] (CompositionNode* node)
    {
        if (auto* box = canvas->findNodeComponentForNode (node))
        {
            box->repaint();
            canvas->updateConnections();
        }
    };
    if (auto* pattern = dynamic_cast<PatternEditorPanel*> (editor))
    {
        pattern->onRoutingChanged = repaintAndRewire;
        // The last argument separates the two families of panel: false from pattern and rhythm
        // panels, true from waveform and slicer panels.
        pattern->onRecordArmChanged = [this] (CompositionNode* node, bool armed) { recordArmChangedFromEditor (node, armed, false); };
    }
    if (auto* rhythm = dynamic_cast<RhythmEditorPanel*> (editor))
    {
        rhythm->onRoutingChanged = repaintAndRewire;
        rhythm->onRecordArmChanged = [this] (CompositionNode* node, bool armed) { recordArmChangedFromEditor (node, armed, false); };
    }

    // Shared by the three audio panels. They call it before their tracks are rebuilt, while the
    // strips' old tracks still exist.
    const auto tracksAboutToChange = [this] { invalidateMixerStrips(); };
    if (auto* waveform = dynamic_cast<WaveformEditorPanel*> (editor))
    {
        // The order matters: strips are invalidated, the waveform is wired and routed, the mixer
        // is refreshed from the new routing, and only then are the box and its cables redrawn.
        waveform->onRoutingChanged = [this, repaintAndRewire] (Waveform* node)
        {
            if (node == nullptr)
                return;
            invalidateMixerStrips();
            project->wireUpWaveform (node);
            project->updateWaveformRouting (node);
            refreshMixerPanel();
            repaintAndRewire (node);
        };
        waveform->onRecordArmChanged = [this] (CompositionNode* node, bool armed) { recordArmChangedFromEditor (node, armed, true); };
        waveform->onBeforeTracksRebuilt = tracksAboutToChange;
        // Converting adds a new node made from the file and leaves the existing one in place. The
        // flag picks the kind: true makes a Slicer, false a Waveform.
        waveform->onConvertToSlicer = [this] (const juce::File& wav) { createAudioNodeFromFile (wav, true, "Created Slicer from Waveform audio"); };
    }
    if (auto* slicer = dynamic_cast<SlicerEditorPanel*> (editor))
    {
        slicer->onRecordArmChanged = [this] (CompositionNode* node, bool armed) { recordArmChangedFromEditor (node, armed, true); };
        slicer->onBeforeTracksRebuilt = tracksAboutToChange;
        slicer->onConvertToWaveform = [this] (const juce::File& wav) { createAudioNodeFromFile (wav, false, "Created Waveform from Slicer audio"); };
    }
    if (auto* granular = dynamic_cast<GranularEditorPanel*> (editor))
        granular->onBeforeTracksRebuilt = tracksAboutToChange;

    // Any kind other than "waveform" or "slicer" is ignored without a status message.
    if (auto* melisk = dynamic_cast<MeliskEditorPanel*> (editor))
        melisk->onBounceToNewNode = [this] (const juce::File& wav, const juce::String& kind)
        {
            if (kind == "waveform")
                createAudioNodeFromFile (wav, false, "Bounced Melisk to new Waveform");
            else if (kind == "slicer")
                createAudioNodeFromFile (wav, true, "Bounced Melisk to new Slicer");
        };

    const auto save = [this] (CompositionNode* node)
    {
        if (presetBrowser != nullptr)
            presetBrowser->showSaveDialog (node);
    };
    const auto browse = [this] (CompositionNode* node) { showPresetBrowserForNode (node); };
    // Each call tests the editor against one panel type, so a new panel with presets needs its own
    // line here.
    wirePresets<PravinoEditorPanel> (*this, *editor, save, browse);
    wirePresets<MeliskEditorPanel> (*this, *editor, save, browse);
    wirePresets<TulloxEditorPanel> (*this, *editor, save, browse);
    wirePresets<ZelzelEditorPanel> (*this, *editor, save, browse);
    wirePresets<KavrikEditorPanel> (*this, *editor, save, browse);
    wirePresets<InternalEffectEditorPanel> (*this, *editor, save, browse);

    if (auto* input = dynamic_cast<AudioInputEditorPanel*> (editor))
        input->setPluginForm (isPluginMode());
    if (auto* input = dynamic_cast<AudioInputEditorPanel*> (editor))
        input->onInputDeviceChanged = [this] (CompositionNode* node)
        {
            // The callback passes a general node, so the cast guards against other kinds. The
            // device is switched first, because the box and the mixer are then redrawn from the
            // new state.
            auto* audioInput = dynamic_cast<AudioInputNode*> (node);
            if (audioInput == nullptr || project == nullptr)
                return;
            project->updateAudioInputDevice (audioInput);
            if (auto* box = canvas->findNodeComponentForNode (node))
                box->repaint();
            refreshMixerPanel();
            scheduleUndoSnapshot();
        };

    if (auto* plugin = dynamic_cast<PluginEditorPanel*> (editor))
        plugin->onMidiEffectModeChanged = [this] (PluginNode* node) { rebuildAfterMidiEffectSwitch (node); };

    if (auto* link = dynamic_cast<LinkAudioInputEditorPanel*> (editor))
    {
        // The project must be set before refreshList, which runs straight away and would otherwise
        // fill the list without it.
        link->linkProject = project;
        link->refreshList();
    }

    if (auto* contents = dynamic_cast<GroupContentsPanel*> (editor))
        contents->onMemberChosen = [this] (CompositionNode* member)
        {
            // Going into the group closes the panel that is calling: that waits until it has returned.
            juce::Component::SafePointer<MainComponent> self (this);
            // Only the id travels with the posted message: the member may be deleted before the
            // message is handled, and enterGroupAt copes with an id that is no longer found.
            const auto id = member->id;
            juce::MessageManager::callAsync ([self, id] { if (self != nullptr) self->enterGroupAt (id); });
        };
}

void MainComponent::rebuildAfterMidiEffectSwitch (PluginNode* node)
{
    if (node == nullptr || canvas == nullptr)
        return;
    // Selecting the node replaces the panel that is calling: that waits until it has returned.
    juce::Component::SafePointer<MainComponent> self (this);
    // The node may be gone by the time the message runs, so its id is kept and looked up again. A
    // failed lookup ends the rebuild quietly.
    const auto nodeId = node->id;
    juce::MessageManager::callAsync ([self, nodeId]
    {
        auto* main = self.getComponent();
        if (main == nullptr)
            return;
        auto* found = main->project->findNodeById (nodeId);
        if (found == nullptr)
            return;
        auto& canvas = *main->canvas;
        // Only the canvas box is removed and made again. The node stays in the project with its
        // connections, which is why they can be read back below to redraw the cables.
        canvas.removeNode (found);
        canvas.addNode (found);
        // The box's ports changed: every connection whose other end has a box is drawn again.
        auto* box = canvas.findNodeComponentForNode (found);
        // createVisualConnection takes the target port before the source port. An output from port
        // 1 into port 0 of another node is drawn as (box, other, 0, 1). For inputs the boxes swap
        // places, but the port order stays the same.
        for (const auto& c : found->getOutputs())
            if (auto* other = canvas.findNodeComponentForNode (main->project->findNodeById (c.targetId)))
                canvas.createVisualConnection (box, other, c.targetPort, c.sourcePort);
        for (const auto& c : found->getInputs())
            if (auto* other = canvas.findNodeComponentForNode (main->project->findNodeById (c.sourceId)))
                canvas.createVisualConnection (other, box, c.targetPort, c.sourcePort);
        canvas.updateConnections();
        // Selection comes last, so whatever it opens sees a box with its final ports and cables.
        canvas.selectNode (box);
        main->refreshMixerPanel();
    });
}

// Builds the node completely before the project or canvas hears of it, so a failed load leaves
// both untouched. On success the node is placed, added, wired, shown in the mixer and recorded as
// one undo step.
void MainComponent::createAudioNodeFromFile (const juce::File& file, bool slicer, const juce::String& doneText)
{
    std::unique_ptr<CompositionNode> created;
    if (slicer)
    {
        auto node = std::make_unique<Slicer>();
        node->loadAudioFile (file);
        // The two kinds show a successful load differently: a Slicer has samples in its buffer,
        // while a Waveform has a file set.
        if (node->audioBuffer.getNumSamples() > 0)
        {
            // Detection works on the loaded samples, so it has to follow the length check.
            node->applyTransientDetection();
            node->name = getNumberedName ("Slicer");
            created = std::move (node);
        }
    }
    else
    {
        auto node = std::make_unique<Waveform>();
        node->name = getNumberedName ("Waveform");
        node->loadAudioFile (file);
        if (node->getAudioFile() != juce::File())
        {
            // Needs the loaded audio as well as the project's current tempo, hence its place after
            // the file check.
            node->snapBeatLength (project->getTempo());
            created = std::move (node);
        }
    }
    // A file that does not load makes no node at all.
    if (created == nullptr)
    {
        setStatus ("Failed to load audio: " + file.getFileName());
        return;
    }

    const auto position = getNewNodePosition();
    created->posX = position.x;
    created->posY = position.y;
    // Ownership moves to the project here, and the returned raw pointer is used from then on. The
    // position is set beforehand so that the new box appears in the right place.
    auto* node = project->addNode (std::move (created));
    canvas->addNode (node);
    if (auto* waveform = dynamic_cast<Waveform*> (node))
        project->wireUpWaveform (waveform);
    else if (auto* slicerNode = dynamic_cast<Slicer*> (node))
        project->wireUpSlicer (slicerNode);
    refreshMixerPanel();
    pushUndoSnapshot();
    setStatus (doneText);
}

void MainComponent::updateMasterKeyUI()
{
    if (project == nullptr)
        return;
    if (project->isMasterKeyEnabled())
    {
        // Item ids are the root plus 2: root 0 selects id 2 and root 11 selects id 13. Id 1 is the
        // entry for no master key, and a JUCE combo box reserves 0 for no selection.
        keyRootBox.setSelectedId (project->getMasterKeyRoot() + 2, juce::dontSendNotification);
        keyScaleBox.setText (project->getMasterKeyScale(), juce::dontSendNotification);
        keyScaleBox.setEnabled (true);
    }
    else
    {
        keyRootBox.setSelectedId (1, juce::dontSendNotification);
        // The scale text is left as it was and only greyed out.
        keyScaleBox.setEnabled (false);
    }
}

void MainComponent::bridgeIntoMixer (PluginNode* node)
{
    connectToMixer (node);
}
} // namespace zarpo
