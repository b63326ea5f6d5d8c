/*
 * Sets up the main component for its two uses, as a plug-in editor and as a window of its own, and
 * holds the handlers that this setup installs. initCommon runs four stages in a fixed order:
 * canvas, panels, toolbar and the final stage that shows the project and takes the first undo
 * snapshot. Handlers that change the project follow one path: change the node, wire it to the
 * engine, update the canvas, push a snapshot. The rest chooses the window's size and scale, places
 * and names new nodes, and decides whether OpenGL is used for drawing.
 */
#include "ui/MainComponent.h"
#include "ui/ZarpoMenuModel.h"

#include "composition/MixerNode.h"
#include "composition/ContentCreator.h"
#include "composition/MidiImporter.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/NodeAudioFile.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "audio/MixerChannelPlugin.h"
#include "ui/canvas/CableLanding.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "composition/ScaleLibrary.h"
#include "core/FreePlaceFinder.h"
#include "core/Logger.h"
#include "core/MidiCCBindingManager.h"
#include "core/MidiInputManager.h"
#include "core/OscService.h"
#include "core/WaylandScaleHelper.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "ui/ZarpoEngine.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/common/FailureAlerts.h"
#include "ui/common/OpenGLChoice.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/transport/TransportPanel.h"
#include "ui/widgets/PanelSplitter.h"
#include "audio/AudioRecorder.h"
#include "core/PresetManager.h"
#include "core/SceneManager.h"
#include "plugin/PluginProcessor.h"
#include "ui/dialogs/PresetBrowserPanel.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/views/MixerPanel.h"
#include "ui/views/PerformanceView.h"
#include "ui/views/ScenePanel.h"

#include <atomic>
#include <cmath>
#include <type_traits>
#include <cstdlib>

namespace zarpo
{
// A replaceable way to run the last startup step. Left empty, the step is queued on the message
// thread; when set, it receives the step and decides when it runs.
std::function<void (std::function<void()>)> MainComponent::postStartupStep;

// The mode flags come before initCommon, which branches on them, and the project is fetched before
// it too, since every stage uses it.
MainComponent::MainComponent (ZarpoAudioProcessor& pluginProcessor)
{
    pluginMode = true;
    pluginModeMenus = true;
    processor = &pluginProcessor;
    // The processor builds its engine bundle lazily; its editor always finds a project.
    pluginProcessor.ensureEngineCreatedOnMessageThread();
    project = pluginProcessor.getProject();
    // -1 is no MIDI note, so it marks a key that holds none.
    qwertyKeyNotes.fill (-1);
    initCommon();
    // From the first snapshot on (the project as the window found it), each change the history
    // records is a change of the host's session.
    undoHistory.onChange = [&pluginProcessor] { pluginProcessor.noteProjectChanged(); };
}

// The order matters. The binding manager is needed by the mixer panel's constructor, the callbacks
// of the panels use the canvas, and the last stage fills a canvas that must exist by then.
void MainComponent::initCommon()
{
    // The project owns the MIDI-learn bindings; the panels made below install their callbacks.
    ccBindingManager = project->getMidiCCBindingManager();
    // paint fills everything with the theme's background (opaque in every theme), so what lies
    // behind, the window's own background, is never painted under a repaint.
    setOpaque (ZarpoLookAndFeel::getBackgroundColour().isOpaque());
    setupCanvasAndDropHandlers();
    setupPanelsAndServices();
    setupToolbarAndMasterKeyControls();
    finishInitialSetup();
}

void MainComponent::setupCanvasAndDropHandlers()
{
    // Lets this component receive key presses itself.
    setWantsKeyboardFocus (true);
    // Tooltips appear after the pointer has rested for 500 ms.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);
    canvas = std::make_unique<NodeCanvas> (project, &shortcutManager);
    canvas->addListener (this);
    // A dropped path that is not a plain file (a device, a pipe) is refused, never opened.
    canvas->onMidiFileDropped = [this] (const juce::File& file, juce::Point<float> world)
    {
        if (! refuseUnlessPlainFile (file))
            importMidiFile (file, world);
    };
    canvas->onAudioFileDropped = [this] (const juce::File& file, juce::Point<float> world)
    {
        if (! refuseUnlessPlainFile (file))
            addWaveformForFile (file, world);
    };
    canvas->onWaveformFileDropped = [this] (const juce::File& file, Waveform* node)
    {
        if (! refuseUnlessPlainFile (file))
            reloadAudioInto (file, node);
    };
    canvas->onSlicerFileDropped = [this] (const juce::File& file, Slicer* node)
    {
        if (! refuseUnlessPlainFile (file))
            reloadAudioInto (file, node);
    };
    addAndMakeVisible (*canvas);
}

// Adds the file's notes as a new Pattern at a position in canvas coordinates. The Pattern is not
// connected to anything.
void MainComponent::importMidiFile (const juce::File& file, juce::Point<float> world)
{
    // Filled in by the importer when it fails, and shown in the alert next to the file name.
    juce::String why;
    auto pattern = MidiImporter::createPatternFromMidi (file, &why);
    if (pattern == nullptr)
    {
        setStatus ("Failed to import MIDI: " + file.getFileName());
        failurealerts::showMidiImportFailed (file, why, this);
        return;
    }
    pattern->posX = world.x;
    pattern->posY = world.y;
    // Ownership goes to the project here; the returned pointer is what the canvas shows.
    auto* node = project->addNode (std::move (pattern));
    canvas->addNode (node);
    pushUndoSnapshot();
    setStatus ("Imported: " + file.getFileNameWithoutExtension());
}

// Replaces the audio of an existing node while its connections stay. Waveform and Slicer share the
// checks and the handling of playback and differ only in the middle part, chosen at compile time.
template <typename AudioNode>
void MainComponent::reloadAudioInto (const juce::File& file, AudioNode* node)
{
    if (node == nullptr)
        return;
    // Checked before the node's tracks go: a file no reader takes leaves the node as it was.
    if (! NodeAudioFile().readFacts (file).has_value())
    {
        setStatus ("Failed to load audio: " + file.getFileName());
        return;
    }
    // Playback is stopped before the node's tracks are removed and starts again at the end only if
    // it was running.
    const bool wasPlaying = project->isPlaying();
    project->stop();
    if constexpr (std::is_same_v<AudioNode, Waveform>)
    {
        // The old tracks go first, then the audio and its beat length are set, and only then are
        // tracks wired up again, so that they are built from the new file. Routing comes last
        // because it needs those tracks.
        project->removeWaveformTracks (*node);
        node->loadAudioFile (file);
        node->snapBeatLength (project->getTempo());
        project->wireUpWaveform (node);
        project->updateWaveformRouting (node);
    }
    else
    {
        // The same order as for a Waveform, with slices found in place of the beat length, so that
        // wiring sees the slices of the new file.
        project->removeSlicerTracks (*node);
        node->loadAudioFile (file);
        node->applyTransientDetection();
        project->wireUpSlicer (node);
        project->updateSlicerRouting (node);
    }
    if (wasPlaying)
        project->play();
    pushUndoSnapshot();
    setStatus ((std::is_same_v<AudioNode, Waveform> ? "Reloaded audio: " : "Reloaded slicer audio: ") + file.getFileNameWithoutExtension());
}

// The template's body is only in this file, so the two node types it serves are instantiated here
// for callers elsewhere. Another node type would need a line of its own.
template void MainComponent::reloadAudioInto (const juce::File&, Waveform*);
template void MainComponent::reloadAudioInto (const juce::File&, Slicer*);

// Makes a Waveform from a file and connects it to the Mixer, creating the Mixer if there is none.
// The node is kept even when no Mixer channel can be had.
void MainComponent::addWaveformForFile (const juce::File& file, juce::Point<float> world)
{
    auto waveform = std::make_unique<Waveform>();
    // Whether this worked is read back from the node: an empty file afterwards means that it
    // failed, and the unadded node is dropped on return.
    waveform->loadAudioFile (file);
    // A file that cannot be read makes no node at all.
    if (waveform->getAudioFile() == juce::File())
    {
        setStatus ("Failed to load audio: " + file.getFileName());
        return;
    }
    waveform->snapBeatLength (project->getTempo());
    waveform->posX = world.x;
    waveform->posY = world.y;
    auto* node = project->addNode (std::move (waveform));
    canvas->addNode (node);

    // Must come before the cast below, which reads the node this call puts in place.
    ensureMixerNode();
    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    auto* source = canvas->findNodeComponentForNode (node);
    auto* target = canvas->findNodeComponentForNode (mixer);
    // The channel follows the Mixer's port rule: the lowest free one, growing a full Mixer of 8.
    const auto landing = CableLanding::land (project, [this] (const CompositionNode* n) { return canvas->findNodeComponentForNode (n); },
                                             source, 0, target, 0);
    // When the landing is refused, the Waveform stays on the canvas without a cable and the
    // snapshot below still records it.
    if (! landing.refused)
    {
        // The Mixer grows before the connection is made, so that the port it names exists.
        if (landing.growsMixer)
            project->growMixerChannels (mixer);
        const int port = landing.targetPort;
        const NodeConnection connection { node->id, mixer->id, 0, port };
        // A connection is stored on both of its nodes, and the engine is wired from that record.
        node->addOutput (connection);
        mixer->addInput (connection);
        project->wireConnection (node, mixer);
        project->insertMixerChannelPlugin (node);
        // The new channel plug-in starts without the Mixer's settings for this port, so they are
        // copied into its slot.
        if (auto* channel = project->findMixerChannelPlugin (node))
        {
            channel->setSlotActive (port, true);
            // Keeps the index within the 16 slots from 0 to 15.
            const auto slotIndex = juce::jlimit (0, 15, port);
            const auto state = mixer->getChannelState (slotIndex);
            auto& slot = channel->slots[(size_t) slotIndex];
            // Decibels become a linear factor: 0 dB gives 1.0 and -6 dB about 0.5. At -100 dB or
            // below the gain is exactly zero, where the formula would leave a small remainder.
            slot.gain = state.volumeDb <= -100.0f ? 0.0f : std::pow (10.0f, state.volumeDb * 0.05f);
            slot.pan = state.pan;
            slot.muted = state.muted;
        }
        // The box takes on the new port count before the cable is drawn to one of its ports.
        if (auto* mixerBox = dynamic_cast<MixerNodeComponent*> (target))
            mixerBox->updatePortCount();
        canvas->createVisualConnection (source, target, port, 0);
        canvas->updateConnections();
    }
    pushUndoSnapshot();
    setStatus ("Loaded audio: " + file.getFileNameWithoutExtension());
}

// Creates the side panels and connects them to the project through callbacks, so the panels need
// not know this component.
void MainComponent::setupPanelsAndServices()
{
    modPanel = std::make_unique<ModulationMatrixPanel> (&project->getModulationMatrix());
    // A structural edit gets its own entry in the history at once; other edits only schedule one.
    modPanel->onEdited = [this] (bool structural)
    {
        if (structural)
            pushUndoSnapshot();
        else
            scheduleUndoSnapshot();
    };
    // The list is built afresh on each call, so a deleted or renamed node never lingers in it.
    // Only the four types named here count as note sources.
    modPanel->sourceDeps.listNoteSourceNodes = [this]
    {
        SourcePanelDeps::NodeList list;
        using T = CompositionNode::Type;
        for (const auto& node : project->getNodes())
            if (const auto type = node->getType(); type == T::Pattern || type == T::Rhythm || type == T::Generator || type == T::Transformer)
                list.add ({ node->id.toString(), node->name });
        return list;
    };
    // The project decides what counts as an audio source, rather than a list of types as above.
    modPanel->sourceDeps.listAudioSourceNodes = [this]
    {
        SourcePanelDeps::NodeList list;
        for (const auto& node : project->getNodes())
            if (project->isAudioSourceNode (node.get()))
                list.add ({ node->id.toString(), node->name });
        return list;
    };
    // The panel asks by id text instead of holding a node pointer. An id whose node is gone gives
    // null.
    modPanel->sourceDeps.getLevelMeasurer = [this] (const juce::String& nodeId) -> engine::LevelMeasurer*
    {
        for (const auto& node : project->getNodes())
            if (node->id.toString() == nodeId)
                return project->findLevelMeasurerForNode (node.get());
        return nullptr;
    };
    // Reads the member at the time of the call, so a manager set later is also found.
    modPanel->sourceDeps.getMidiCCBindingManager = [this] { return ccBindingManager; };
    // Added without being shown; the saved flag then decides, here and for the splitter.
    addChildComponent (*modPanel);
    modPanel->setVisible (modPanelVisible);

    modPanelSplitter = std::make_unique<PanelSplitter>();
    modPanelSplitter->minWidth = modPanelMinWidth;
    modPanelSplitter->maxWidth = modPanelMaxWidth;
    modPanelSplitter->currentWidth = modPanelWidth;
    // The width is kept in two places, and both are updated before the new layout is made from it.
    modPanelSplitter->onWidthChanged = [this] (int width)
    {
        modPanelWidth = width;
        modPanelSplitter->currentWidth = width;
        resized();
    };
    addChildComponent (*modPanelSplitter);
    modPanelSplitter->setVisible (modPanelVisible);

    // Only the standalone window creates its own transport, OSC service and MIDI input. In plug-in
    // mode none of the three is made here, so code that uses them must allow for null.
    if (! pluginMode)
    {
        transportPanel = std::make_unique<TransportPanel> (project, false);
        transportPanel->onPlayRequested = [this] { playOrCountIn(); };
        addAndMakeVisible (*transportPanel);

        oscService = std::make_unique<OscService>();
        project->setOscService (oscService.get());
        oscService->addListener (this);
        midiInputManager = std::make_unique<MidiInputManager>();
        midiInputManager->addListener (this);
    }

    setupMixerScenesAndPresets();
}

void MainComponent::setupMixerScenesAndPresets()
{
    mixerPanel = std::make_unique<MixerPanel> (project, ccBindingManager);
    // The panel holds its own pointer to the Mixer, taken from the project as it is now.
    mixerPanel->mixerNode = ContentCreator::findMixerNode (*project);
    // The Mixer is read from the panel when the callback runs. Its box changes its ports first,
    // because the cables end on them.
    mixerPanel->onChannelCountChanged = [this] (int)
    {
        if (auto* mixerBox = dynamic_cast<MixerNodeComponent*> (canvas->findNodeComponentForNode (mixerPanel->mixerNode)))
            mixerBox->updatePortCount();
        canvas->updateConnections();
        pushUndoSnapshot();
    };
    // The same split as in the modulation panel: at once for a finished edit, scheduled otherwise.
    mixerPanel->onMixerEdited = [this] (bool now)
    {
        if (now)
            pushUndoSnapshot();
        else
            scheduleUndoSnapshot();
    };

    scenePanel = std::make_unique<ScenePanel>();
    scenePanel->setProject (project);
    // A recalled scene changes values behind the open editor, so the same node is set on it again
    // to make it read them anew.
    scenePanel->onSceneRecalled = [this]
    {
        if (currentEditor != nullptr && currentEditor->node != nullptr)
            currentEditor->setNode (currentEditor->node);
        canvas->repaint();
        mixerPanel->refresh();
    };
    // The scene panel is shown from the start, while the mixer panel is not made a child here and
    // the preset browser is added hidden.
    addAndMakeVisible (*scenePanel);

    presetBrowser = std::make_unique<PresetBrowserPanel> (getPresetManager());
    presetBrowser->onLoadPreset = [this] (const PresetInfo& preset) { loadPresetOntoTarget (preset); };
    // Saving needs a node to take the preset from; without one only the status line says so.
    presetBrowser->onSaveAsRequested = [this]
    {
        if (auto* node = presetTargetNode())
            presetBrowser->showSaveDialog (node);
        else
            setStatus ("Select a node first to save a preset");
    };
    addChildComponent (*presetBrowser);
}

namespace
{
// The glyphs are code points from Unicode's private use area, so they show as icons only in a font
// that defines them. The words passed in begin with a blank, which separates the two.
juce::String glyphLabel (juce::juce_wchar glyph, const char* word)
{
    return juce::String::charToString (glyph) + word;
}

// Sets the texts that JUCE hands to screen readers, which cannot make sense of the glyph in a
// button's label.
void describe (juce::Component& component, const juce::String& title, const juce::String& description)
{
    component.setTitle (title);
    component.setDescription (description);
}
} // namespace

// Labels, connects and describes the buttons, then fills the two master key boxes. The menu is
// created last.
void MainComponent::setupToolbarAndMasterKeyControls()
{
    modulesButton.setButtonText (glyphLabel (0xe871, " Modules"));
    instrumentsButton.setButtonText (glyphLabel (0xe405, " Instruments"));
    effectsButton.setButtonText (glyphLabel (0xe429, " Effects"));
    mixerButton.setButtonText (glyphLabel (0xe260, " Mixer"));
    presetsButton.setButtonText (glyphLabel (0xe2c8, " Presets"));
    modMatrixButton.setButtonText (glyphLabel (0xe3c9, " Mod Matrix"));
    qwertyButton.setButtonText (glyphLabel (0xe312, " Qwerty"));
    panicButton.setButtonText (glyphLabel (0xe000, " Panic"));

    for (auto* button : { &modulesButton, &instrumentsButton, &effectsButton, &mixerButton, &presetsButton, &modMatrixButton,
                          &qwertyButton, &panicButton })
        addAndMakeVisible (*button);
    addAndMakeVisible (statusLabel);

    modulesButton.onClick = [this] { showModulesMenu(); };
    instrumentsButton.onClick = [this] { showInstrumentSelector(); };
    effectsButton.onClick = [this] { showEffectSelector(); };
    mixerButton.onClick = [this] { toggleMixerPanel(); };
    presetsButton.onClick = [this] { togglePresetBrowser(); };
    // The button does not flip by itself, so its state is copied from the panel's flag after each
    // toggle. The same copy is made once below for the first display.
    modMatrixButton.onClick = [this]
    {
        toggleModPanel();
        modMatrixButton.setToggleState (modPanelVisible, juce::dontSendNotification);
    };
    qwertyButton.onClick = [this] { toggleQwertyKeyboard(); };
    panicButton.onClick = [this] { sendMidiPanic(); };
    modMatrixButton.setToggleState (modPanelVisible, juce::dontSendNotification);

    modulesButton.setTooltip ("Add Pattern, Generator, Rhythm, Sequencer, MIDI Input, or MIDI Output");
    instrumentsButton.setTooltip ("Add internal or plugin instrument");
    effectsButton.setTooltip ("Add audio effect");
    mixerButton.setTooltip ("Toggle mixer panel");
    presetsButton.setTooltip ("Toggle preset browser");
    modMatrixButton.setTooltip ("Toggle modulation matrix panel");
    qwertyButton.setTooltip ("Toggle QWERTY keyboard input");
    panicButton.setTooltip ("All notes off");
    describe (modulesButton, "Add Module", "Opens menu to add source, I/O, or transformer modules");
    describe (instrumentsButton, "Add Instrument", "Opens menu to add an instrument plugin");
    describe (effectsButton, "Add Effect", "Opens menu to add an audio effect");
    describe (mixerButton, "Toggle Mixer", "Shows or hides the mixer panel");
    describe (presetsButton, "Presets", "Opens the preset browser");
    describe (qwertyButton, "QWERTY Keyboard", "Toggle computer keyboard as MIDI input");
    describe (panicButton, "MIDI Panic", "Stops all playing notes");

    // Item ids start at 1 because JUCE uses 0 for no selection. Id 1 means no key and ids 2 to 13
    // are C to B, so the root is the id less 2: G is entry 7, has id 9 and gives root 7.
    keyRootBox.addItem ("---", 1);
    const char* roots[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    for (int i = 0; i < 12; ++i)
        keyRootBox.addItem (roots[i], i + 2);
    keyRootBox.setSelectedId (1, juce::dontSendNotification);
    // Counted up only when an item is added, so the ids stay without a gap where Chromatic is left
    // out. Nothing depends on their values, since the scale is passed on by its text.
    int scaleId = 1;
    for (const auto& name : ScaleLibrary::getScaleNames())
        if (name != "Chromatic")
            keyScaleBox.addItem (name, scaleId++);
    keyScaleBox.setText ("Major", juce::dontSendNotification);
    // A scale means nothing without a root, so the box stays disabled until one is chosen.
    keyScaleBox.setEnabled (false);

    // An id of 0, when nothing is selected, changes neither the key nor the scale box.
    keyRootBox.onChange = [this]
    {
        const auto id = keyRootBox.getSelectedId();
        if (id == 1)
        {
            project->clearMasterKey();
            keyScaleBox.setEnabled (false);
        }
        else if (id > 1)
        {
            project->setMasterKey (id - 2, keyScaleBox.getText());
            keyScaleBox.setEnabled (true);
        }
    };
    // The root is sent along because the project takes both together. Without a chosen root the
    // change has no effect on the project.
    keyScaleBox.onChange = [this]
    {
        if (keyRootBox.getSelectedId() > 1)
            project->setMasterKey (keyRootBox.getSelectedId() - 2, keyScaleBox.getText());
    };
    addAndMakeVisible (keyRootBox);
    addAndMakeVisible (keyScaleBox);

    setStatus ("Ready");
    // Both labels stand at the right end and share one small font, which is why they are set up
    // together.
    for (auto* label : { &statusLabel, &cpuLabel })
    {
        label->setFont (ZarpoLookAndFeel::getInterStatic (11.0f, ZarpoLookAndFeel::FontWeight::Regular));
        label->setJustificationType (juce::Justification::centredRight);
    }
    addAndMakeVisible (cpuLabel);

    applyToolbarThemeColours();

    describe (keyRootBox, "Key Root", "Master key root note");
    describe (keyScaleBox, "Key Scale", "Master scale type");
    cpuLabel.setTitle ("CPU Usage");
    statusLabel.setTitle ("Status");

    createMenu();
}

// Reads all its colours from the current theme, so it can be called again after the theme changes.
void MainComponent::applyToolbarThemeColours()
{
    const auto accent = ZarpoLookAndFeel::getAccentColour();
    const auto bar = ZarpoLookAndFeel::getSurfaceColour();
    modulesButton.setColour (juce::TextButton::buttonColourId, accent.withAlpha (0.15f));
    // The button's fill is only 15 percent opaque, so the text is matched to what is really seen:
    // the accent laid over the bar.
    modulesButton.setColour (juce::TextButton::textColourOffId, ZarpoLookAndFeel::readableOn (accent, bar.overlaidWith (accent.withAlpha (0.15f))));
    // A toggled button shows the raised surface behind its label: the theme's text reads on it.
    for (auto* button : { &qwertyButton, &mixerButton, &presetsButton, &modMatrixButton })
    {
        button->setColour (juce::TextButton::buttonOnColourId, ZarpoLookAndFeel::getSurfaceRaised());
        button->setColour (juce::TextButton::textColourOnId, ZarpoLookAndFeel::getTextColour());
    }
    // The panic button keeps its normal fill, so its error colour is matched to the bar alone.
    panicButton.setColour (juce::TextButton::textColourOffId, ZarpoLookAndFeel::readableOn (ZarpoLookAndFeel::getStatusError(), bar));
    statusLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    cpuLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
}

// Aims for 90 percent of the usable screen but not below 1024 by 700. An area of 2000 by 1200
// gives 1800 by 1080. One of 1000 by 650 gives 1024 by 700, since the lower limit wins even when
// it exceeds the screen.
juce::Point<int> MainComponent::initialSizeFor (std::optional<juce::Rectangle<double>> userArea)
{
    // Used when no primary display is reported.
    if (! userArea.has_value())
        return { 1600, 1000 };
    const auto w = (int) userArea->getWidth();
    const auto h = (int) userArea->getHeight();
    return { juce::jmax (1024, juce::jmin (w, (int) (w * 0.9))), juce::jmax (700, juce::jmin (h, (int) (h * 0.9))) };
}

void MainComponent::finishInitialSetup()
{
    if (pluginMode)
    {
        // A plug-in editor starts at a fixed size, independent of the display.
        setSize (1400, 900);
        rebuildCanvasFromProject();
        // The bindings outlive an editor: a new one gives the restored ones their callbacks.
        if (modPanel != nullptr)
            modPanel->reconnectMacroCCBindings();
        // The first snapshot is the state that undo can return to. Marking it as saved right away
        // keeps a freshly opened project from counting as changed.
        pushUndoSnapshot();
        undoHistory.markSaved();
        updateWindowTitle();
        startTimerHz (timerHz);
        return;
    }

    std::optional<juce::Rectangle<double>> userArea;
    float displayScale = 1.0f;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // A copy, so nothing depends on the display object once this block ends.
        userArea = display->userArea.toDouble();
        displayScale = (float) display->scale;
        ZARPO_LOG (LogLevel::Info, "Display diagnostics: userBounds=%.0fx%.0f scale=%.2f wayland=%s", userArea->getWidth(),
                   userArea->getHeight(), display->scale, WaylandScaleHelper::isWayland() ? "yes" : "no");
    }
    const auto size = initialSizeFor (userArea);
    setSize (size.x, size.y);
    applyInitialLinuxUIScale (displayScale);
    recentFiles.setMaxNumberOfItems (10);
    loadRecentFilesList();
    loadUserPreferences();
    setupMidiOutput();

    // A start with a project file gets no Mixer of its own at this point.
    if (! launchFileGiven)
        ensureMixerNode();
    rebuildCanvasFromProject();

    // As in plug-in mode, the starting state is recorded first and then marked as saved, before
    // the title is set from it.
    pushUndoSnapshot();
    undoHistory.markSaved();
    updateWindowTitle();
    startTimerHz (timerHz);

    // After the window is up: the recovery check first, and once it is answered the welcome for
    // a start without a project file, so that one dialog at a time is on screen.
    auto post = postStartupStep ? postStartupStep : [] (std::function<void()> step) { juce::MessageManager::callAsync (std::move (step)); };
    // The step and the answer to the recovery check both run later, when this component may be
    // gone. Both test this pointer before using it.
    auto safeThis = juce::Component::SafePointer<MainComponent> (this);
    // The flag is copied now, so the decision about the welcome rests on how the program was
    // started.
    post ([safeThis, welcome = ! launchFileGiven]
          {
              if (safeThis != nullptr)
                  safeThis->checkForRecoveryFiles ([safeThis, welcome]
                  {
                      if (safeThis != nullptr && welcome)
                          safeThis->showWelcomeIfFirstRun();
                  });
          });
}

// Decides from the given values alone whether a scale should be applied at startup; an empty
// result means to leave the current one.
std::optional<float> MainComponent::initialLinuxUIScaleFor (const StartupScale& in)
{
    // Clamped before any test, so both results stay within the allowed range.
    const auto s = juce::jlimit (minUIScale, maxUIScale, in.contentScale);
    // A scale given explicitly for the program wins over every other condition.
    if (in.hasUserScale)
        return s;
    // The fallback is for Wayland sessions where the content is scaled but the display reports
    // about 1. Content 2.0 with display 1.0 gives 2.0. With display 2.0 nothing is applied, since
    // the scaling would count twice. The 0.01 margins allow for rounding in the floats.
    if (! in.uiScaleUserSet && std::abs (in.currentScale - 1.0f) <= 0.01f && in.wayland && s > 1.01f && in.displayScale <= 1.01f)
        return s;
    return std::nullopt;
}

// Gathers the values from the system and this component, then leaves the decision to
// initialLinuxUIScaleFor.
void MainComponent::applyInitialLinuxUIScale (float displayScale)
{
    StartupScale in;
    in.contentScale = WaylandScaleHelper::getContentScale();
    in.hasUserScale = WaylandScaleHelper::hasUserScale();
    in.wayland = WaylandScaleHelper::isWayland();
    in.displayScale = displayScale;
    in.uiScaleUserSet = uiScaleUserSet;
    in.currentScale = uiScale;
    const auto scale = initialLinuxUIScaleFor (in);
    if (! scale.has_value())
        return;
    // Only the log differs between the two cases; the scale is applied in the same way.
    if (in.hasUserScale)
        ZARPO_LOG (LogLevel::Info, "Linux UI scale: applying ZARPO_SCALE=%.2f", (double) *scale);
    else
        ZARPO_LOG (LogLevel::Info, "Linux UI scale: applying Wayland HiDPI fallback %.2f", (double) *scale);
    setUIScale (*scale, false);
}

// Picks a wished-for position, beside the selected node or in the middle of the view, and lets
// FreePlaceFinder settle it against the boxes already there.
juce::Point<float> MainComponent::getNewNodePosition() const
{
    // The new box is not made yet: room is kept for the tallest of the usual boxes.
    const juce::Rectangle<float> newBox { 0.0f, 0.0f, 160.0f, 150.0f };
    constexpr auto margin = FreePlaceFinder::defaultMarginPixels;
    // Without a canvas there are no boxes to avoid, so the default position is returned as it is.
    if (canvas == nullptr)
        return { 100.0f, 150.0f };

    std::vector<juce::Rectangle<float>> boxes;
    // The position comes from the node, in canvas coordinates, and only the size from its
    // component, whose own position may follow the view.
    auto boxOf = [] (const NodeComponent& c)
    {
        const auto* n = c.getNode();
        return juce::Rectangle<float> (n->posX, n->posY, (float) c.getWidth(), (float) c.getHeight());
    };
    // Hidden boxes take up no room, so a new node may be placed where one of them lies.
    for (const auto& c : canvas->getNodeComponents())
        if (c->getNode() != nullptr && c->isVisible())
            boxes.push_back (boxOf (*c));

    juce::Point<float> wanted { 100.0f, 150.0f };
    // To the right of the selection at the same height. A selected box at x 100 with a width of
    // 160 puts the new one at 260 plus the margin.
    if (auto* primary = canvas->getPrimarySelection(); primary != nullptr && primary->getNode() != nullptr)
    {
        const auto selected = boxOf (*primary);
        wanted = { selected.getRight() + margin, selected.getY() };
    }
    else if (! canvas->getLocalBounds().isEmpty())
    {
        // The centre of the view less half the box, 80 by 75, so that the box itself is centred
        // and not its corner.
        wanted = canvas->screenToWorld (canvas->getLocalBounds().getCentre().toFloat()) - newBox.getCentre();
    }
    return FreePlaceFinder::find (boxes, newBox.withPosition (wanted), margin);
}

// Counts the nodes whose names begin with the base: with "Rhythm 1" and "Rhythm 2" present the
// result is "Rhythm 3". Call it before the new node is added under such a name, or the node counts
// itself.
juce::String MainComponent::getNumberedName (const juce::String& baseName) const
{
    int n = 0;
    for (const auto& node : project->getNodes())
        if (node->name.startsWith (baseName))
            ++n;
    return baseName + " " + juce::String (n + 1);
}

namespace
{
/** Set once the machine's GL turned out to be a software rasteriser; never attached again. */
std::atomic<bool> softwareOpenGL { false };
}

/** A driver that only emulates GL in software costs far more than drawing in software: once the
    context exists, its renderer decides whether it stays. The context is made when the window
    first shows, so the question waits for it (asked again every 200 ms, a few times). */
void MainComponent::probeOpenGLRenderer (MainComponent* window, int triesLeft)
{
    // Calls arrive from a timer, so the window may have been deleted in between; the pointer is
    // then null and the probing ends. It also ends when the context has been taken off its
    // component.
    juce::Component::SafePointer<MainComponent> safeThis (window);
    if (safeThis == nullptr || safeThis->openGLContext.getTargetComponent() == nullptr || triesLeft <= 0)
        return;
    if (! safeThis->openGLContext.isAttached())
    {
        // Each round uses up one try, so the starting value of 50 waits for about ten seconds in
        // all.
        juce::Timer::callAfterDelay (200, [safeThis, triesLeft] { probeOpenGLRenderer (safeThis.getComponent(), triesLeft - 1); });
        return;
    }
    // The GL strings can only be read while the context is current, which is the case on its own
    // thread. The false at the end keeps the message thread from waiting for the answer.
    safeThis->openGLContext.executeOnGLThread ([safeThis] (juce::OpenGLContext&) {
        const auto text = [] (GLenum name) {
            // glGetString may return null, which becomes an empty string.
            const auto* s = reinterpret_cast<const char*> (juce::gl::glGetString (name));
            return juce::String (s != nullptr ? s : "");
        };
        const auto renderer = text (juce::gl::GL_RENDERER), vendor = text (juce::gl::GL_VENDOR);
        if (OpenGLChoice::isHardwareRenderer (renderer, vendor))
            return;
        // Written on the GL thread and read on the message thread, hence atomic. It is set before
        // the detach is queued, so that a change of parent in between does not attach again.
        softwareOpenGL = true;
        // Detaching belongs on the message thread. By the time this runs the window may be gone or
        // the context already detached, so both are tested again.
        juce::MessageManager::callAsync ([safeThis, renderer] {
            if (safeThis == nullptr || safeThis->openGLContext.getTargetComponent() == nullptr)
                return;
            safeThis->openGLContext.detach();
            ZARPO_LOG (LogLevel::Info, "OpenGL renderer \"%s\" draws in software; drawing without OpenGL", renderer.toRawUTF8());
        });
    }, false);
}

// JUCE calls this whenever a parent anywhere above changes, so it may run several times for one
// window. A context that already has a target is left alone.
void MainComponent::parentHierarchyChanged()
{
    updateWindowTitle();
    auto* top = getTopLevelComponent();
    if (top == nullptr || top == this || openGLContext.getTargetComponent() != nullptr)
        return;
    // Only the presence of the variable counts; its value is not read.
    if (std::getenv ("ZARPO_NO_OPENGL") != nullptr || softwareOpenGL)
        return;
    // No renderer is set, because the context serves only to draw the components.
    openGLContext.setRenderer (nullptr);
    // Attached to the top-level component, so the whole window is drawn through one context.
    openGLContext.attachTo (*top);
    ZARPO_LOG (LogLevel::Info, "OpenGL context attached to main window");

    probeOpenGLRenderer (this, 50);
}
} // namespace zarpo
