#pragma once

#include "core/ExportRenderJob.h"
#include "core/ExportSettings.h"
#include "core/KeyboardShortcutManager.h"
#include "core/MTSManager.h"
#include "core/PolyrhythmClock.h"
#include "core/MidiInputManager.h"
#include "core/OscService.h"
#include "core/UndoHistory.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/widgets/SliderValuePopups.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <array>
#include <optional>
#include <set>
#include <vector>

namespace zarpo
{
class AudioRecorder;
class CompositionNode;
class HostedPluginMenu;
class PluginNode;
struct PresetInfo;
class MidiCCBindingManager;
class MidiInputManager;
class ModulationMatrixPanel;
class NodeCanvas;
class OscService;
class PanelSplitter;
class PresetManager;
class TransportPanel;
class MixerPanel;
class NodeEditorPanel;
class PerformanceView;
class PresetBrowserPanel;
class ScenePanel;
class ZarpoAudioProcessor;
class ZarpoEngine;
class ZarpoMenuModel;
class ZarpoProject;

class CompositionNode;
class MixerNode;
class PluginNode;

namespace engine
{
class AudioTrack;
class Engine;
class Plugin;
}

/** The process-wide user-interface scale, 1 until the main window applies another (0.5 to 2);
    dialogs read it when they open. [msg] */
float& globalUIScale() noexcept;

/** The standalone program's window content: the canvas, the side and bottom panels, the transport
    bar, the live services and the undo history over the project it owns. [msg] */
class MainComponent : public juce::Component,
                      public juce::KeyListener,
                      public NodeCanvas::Listener,
                      public MidiInputManager::Listener,
                      public OscService::Listener,
                      private juce::Timer
{
public:
    static constexpr int modPanelMinWidth = 320;
    static constexpr int modPanelMaxWidth = 700;
    static constexpr int menuBarHeight = 24;
    static constexpr int toolbarHeight = 36;
    static constexpr int sceneRowHeight = 32;
    static constexpr int transportHeight = 60;
    static constexpr int qwertyStripHeight = 48;
    static constexpr int splitterWidth = 6;
    static constexpr int statusWidth = 200;
    static constexpr int timerHz = 2;
    static constexpr int autosaveTicks = 120;

    /** Builds the engine bundle, then the project on it, then the audio recorder on its devices,
        then the window's contents. Without a launch file the project starts with the default Mixer. */
    MainComponent();
    /** Stops the clock and detaches the outputs first, so the clock thread never reaches a
        destroyed one; then the panels, the services, the project and the engine go. */
    ~MainComponent() override;

    /** The project file named on the command line; set by the application only while it builds
        the main window. */
    static juce::File launchFilePath;

    /** The first window size for a display's user area: nine tenths of it, at least 1024 x 700;
        1600 x 1000 without a display. [any] */
    static juce::Point<int> initialSizeFor (std::optional<juce::Rectangle<double>> userArea);

    /** "Zarpo v1.0.0 beta 6", then " - " and the project file's name when it exists, then " *"
        while unsaved. [any] */
    static juce::String windowTitleFor (const juce::File& projectFile, bool dirty);

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    /** A command of the shortcut table; with the computer keyboard on, its note keys are used
        and do nothing else. */
    bool keyPressed (const juce::KeyPress&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    /** Starts and ends the computer keyboard's notes; true when one started or ended. */
    bool keyStateChanged (bool isKeyDown) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;

    /** The 24 note keys, lower octave first, in semitone order. */
    static constexpr const char* musicKeys = "ZSXDCVGBHNJMQ2W3ER5T6Y7U";
    /** Asked for each note key; the display's key state unless a test sets it. */
    std::function<bool (int keyCode)> isKeyDown;

    /** Replaces the project with the file's, rewired and shown; the status line tells the
        outcome. A file that is missing or cannot be read (not XML, another program's, a newer
        schema) is refused with the open project untouched; false then, and false with an
        untitled empty project when restoring fails after the clear. The launch file keeps the
        recovery file of the project it replaces (the start-up check still offers it). */
    bool loadProject (const juce::File& file, bool isLaunchFile = false);

    /** Runs proceed at once when nothing is unsaved; otherwise asks "Unsaved Changes" and runs it
        after Don't Save or a successful Save, never after Cancel. */
    void promptToSaveIfDirty (std::function<void()> proceed);

    /** The UI scales the window honours. */
    static constexpr float minUIScale = 0.5f, maxUIScale = 3.0f;

    /** Limited to 0.5 to 3 and applied as this component's transform (none within 0.01 of 1);
        stored in globalUIScale(). The enclosing window keeps its size: this component is resized
        to fill it. userSet marks a choice of the user's. */
    void setUIScale (float scale, bool userSet = false);

    /** What the start-up applies on Linux: the content scale (0.5..2) when the user set
        ZARPO_SCALE, or as a fallback on a Wayland HiDPI desktop whose display reports scale 1 while
        nothing else chose a scale; nothing otherwise. [any] */
    struct StartupScale
    {
        float contentScale = 1.0f;   // before the limit
        bool hasUserScale = false;
        bool wayland = false;
        float displayScale = 1.0f;
        bool uiScaleUserSet = false;
        float currentScale = 1.0f;
    };
    static std::optional<float> initialLinuxUIScaleFor (const StartupScale&);
    void applyInitialLinuxUIScale (float displayScale);

    /** The canvas's MIDI-file drop: a new Pattern at the world point. */
    void importMidiFile (const juce::File& file, juce::Point<float> world);
    /** The canvas's audio-file drop: a new Waveform at the world point on the Mixer's next free
        channel; an unreadable file makes nothing. */
    void addWaveformForFile (const juce::File& file, juce::Point<float> world);

    /** The canvas's drop on a Waveform or Slicer: the node takes the file's audio, its tracks made
        anew; an unreadable file leaves the node as it was. */
    template <typename AudioNode>
    void reloadAudioInto (const juce::File& file, AudioNode* node);

    /** Which output the window opens, by name in list order: never one whose name holds
        "control", at once the first that holds "midi", else the first other; -1 for none. [any] */
    static int chooseMidiOutput (const juce::StringArray& deviceNames);
    /** Opens the chosen MIDI output for the project's notes; the status line tells which. */
    void setupMidiOutput();
    juce::MidiOutput* getMidiOutput() const noexcept { return midiOutput.get(); }

    juce::Point<float> getNewNodePosition() const;
    /** The base name, a blank and one more than the number of nodes whose name starts with it. */
    juce::String getNumberedName (const juce::String& baseName) const;
    float getUIScale() const noexcept { return uiScale; }

    /** Whether a launch file was named when this component was built. */
    bool hasLaunchFile() const noexcept { return launchFileGiven; }

    engine::Engine& getTracktionEngine();
    PresetManager* getPresetManager();
    void showAudioSettings();

    //==============================================================================
    // Undo, title and timer
    /** An undo snapshot now. */
    void pushUndoSnapshot();
    void performUndo();
    void performRedo();
    bool canUndo() const noexcept { return undoHistory.canUndo(); }
    bool canRedo() const noexcept { return undoHistory.canRedo(); }
    /** Rebuilds the project, its engine side and the canvas from an undo or redo snapshot. */
    void restoreFromState (const juce::ValueTree& state);
    /** An undo snapshot at the next timer tick; requests until then make one. */
    void scheduleUndoSnapshot() noexcept { undoSnapshotPending = true; }
    bool isUndoSnapshotPending() const noexcept { return undoSnapshotPending; }
    void updateWindowTitle();
    /** The 2 Hz tick: the pending snapshot, the CPU readout, the one-time audio failure note and
        the autosave count. */
    void timerCallback() override;

    //==============================================================================
    // Panels
    void toggleModPanel();
    /** A tooltip window while on (500 ms delay), none while off. */
    void toggleTooltips();
    bool areTooltipsEnabled() const noexcept { return tooltipsEnabled; }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }
    /** Selects the colour theme and repaints every window of the program in it. */
    void applyTheme (int themeId);
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    bool isModPanelVisible() const noexcept { return modPanelVisible; }
    int getModPanelWidth() const noexcept { return modPanelWidth; }
    /** Stored as asked; the layout clamps it to 320..700 and stores the clamped width back. */
    void setModPanelWidth (int width);
    /** The transport bar's play: with a count-in when recording is armed and counting in is on. */
    void playOrCountIn();

    //==============================================================================
    // Toolbar
    void applyToolbarThemeColours();
    /** The node menus of the toolbar's first three buttons. */
    void showModulesMenu();
    void showInstrumentSelector();
    void showEffectSelector();
    void toggleMixerPanel();
    void togglePresetBrowser();
    void toggleQwertyKeyboard();
    void sendMidiPanic();

    juce::TextButton modulesButton, instrumentsButton, effectsButton, mixerButton, presetsButton, modMatrixButton;
    juce::TextButton qwertyButton, panicButton;
    juce::ComboBox keyRootBox, keyScaleBox;

    ZarpoEngine* getEngineBundle() noexcept { return engine.get(); }
    ZarpoProject* getProject() noexcept { return project; }
    UndoHistory& getUndoHistory() noexcept { return undoHistory; }
    const juce::File& getCurrentProjectFile() const noexcept { return currentProjectFile; }
    const juce::String& getStatusText() const noexcept { return statusText; }
    NodeCanvas* getCanvas() const noexcept { return canvas.get(); }
    ModulationMatrixPanel* getModPanel() const noexcept { return modPanel.get(); }
    PanelSplitter* getModPanelSplitter() const noexcept { return modPanelSplitter.get(); }
    TransportPanel* getTransportPanel() const noexcept { return transportPanel.get(); }
    juce::MenuBarComponent& getMenuBar() noexcept { return menuBar; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::Label& getCpuLabel() noexcept { return cpuLabel; }
    juce::Rectangle<int> getToolbarBounds() const noexcept { return toolbarBounds; }
    juce::Rectangle<int> getSceneRowBounds() const noexcept { return sceneRowBounds; }
    int getAutosaveTickCount() const noexcept { return autosaveTickCount; }
    const std::vector<int>& getToolbarSeparatorXs() const noexcept { return toolbarSeparatorXs; }
    int getBottomPanelMode() const noexcept { return bottomPanelMode; }
    bool isQwertyEnabled() const noexcept { return qwertyEnabled; }
    const std::set<int>& getQwertyHeldNotes() const noexcept { return qwertyHeldNotes; }
    MidiInputManager* getMidiInputManager() const noexcept { return midiInputManager.get(); }
    juce::MidiKeyboardComponent* getQwertyKeyboard() const noexcept { return qwertyKeyboard.get(); }
    KeyboardShortcutManager& getShortcutManager() noexcept { return shortcutManager; }
    juce::TextButton octaveDownButton { "-" }, octaveUpButton { "+" };
    juce::Label octaveLabel;

    /** Called in place of the autosave every 120th tick; the project-files side sets it. */
    std::function<void()> onAutosave;

    //==============================================================================
    // Menu bar and its commands
    /** Carries out a menu item; ids that name no command do nothing. */
    void performMenuItem (int itemId);
    ZarpoMenuModel* getMenuModel() const noexcept { return menuModel.get(); }
    /** The menus as the plug-in editor shows them (a reduced File menu, no microtuning master). */
    void setPluginModeMenus (bool pluginMenus);
    /** Filled and stored by the project files; the File menu lists the entries that still exist. */
    juce::RecentlyOpenedFilesList& getRecentFiles() noexcept { return recentFiles; }
    bool isCountInEnabled() const noexcept { return countInEnabled; }

    /** The "Microtuning Settings" submenu for the moment it opens; empty without a project. */
    juce::PopupMenu buildMTSSubMenu();
    /** Each reports its outcome in the status line; nothing happens without a project. */
    void setMTSModeFromMenu (MTSMode mode);
    void loadMTSSCLFile();
    void loadMTSKBMFile();
    void resetMTSTuning();
    /** Asks for a file to open (title, wildcard) and calls back with it on the message thread,
        or not at all when the user cancels; a native chooser unless a test replaces it. */
    std::function<void (const juce::String& title, const juce::String& wildcard, std::function<void (const juce::File&)> chosen)>
        chooseFileToOpen;

    //==============================================================================
    // Panels, pages, services and plug-in mode
    /** The plug-in editor's content, on the processor's project and engine: no transport bar,
        OSC service, MIDI input or output, default Mixer, preferences or start-up dialogs. */
    explicit MainComponent (ZarpoAudioProcessor& processor);

    bool isPluginMode() const noexcept { return pluginMode; }
    ZarpoAudioProcessor* getProcessor() const noexcept { return processor; }
    MixerPanel* getMixerPanel() const noexcept { return mixerPanel.get(); }
    ScenePanel* getScenePanel() const noexcept { return scenePanel.get(); }
    PresetBrowserPanel* getPresetBrowser() const noexcept { return presetBrowser.get(); }
    NodeEditorPanel* getCurrentEditor() const noexcept { return currentEditor.get(); }
    PerformanceView* getPerformanceView() const noexcept { return performanceView.get(); }
    bool isPerformanceViewVisible() const noexcept { return performanceViewVisible; }

    /** The full-window performance view on or off; the menu bar and the normal content hide
        while it is shown. */
    void togglePerformanceView();
    /** Opens the preset page filtered to the node's category. */
    void showPresetBrowserForNode (CompositionNode* node);
    /** The preset browser's load: applies the preset to the selected node (else the docked
        editor's) when their categories match; undoable. */
    void loadPresetOntoTarget (const PresetInfo& preset);

    /** Posts the two steps that end the standalone set-up: the recovery check, then the welcome
        unless a launch file was given. Null: the message loop; tests collect the steps instead. */
    static std::function<void (std::function<void()>)> postStartupStep;

    // Live input from the MIDI input manager and the OSC service.
    void midiNoteReceived (int note, float velocity, bool isNoteOn) override;
    void midiCCReceived (int controller, int value, int channel) override;
    void midiPitchWheelReceived (int value, int channel) override;
    void midiAftertouchReceived (int pressure, int channel) override;
    void oscValueReceived (const juce::String& address, float value) override;

    // -- live input and recording
    /** A device note (channel 1 to 16): the matrix, recording capture, the selected node, then
        the MIDI Input nodes of that channel. */
    void midiNoteReceived (int note, float velocity, bool isNoteOn, int channel) override;
    void routeMidiNoteToSelectedNode (int note, float velocity, bool isNoteOn);
    void routeMidiToInputNodes (int note, float velocity, bool isNoteOn, int channel);
    /** A per-note expression message to the plug-ins fed by the MIDI Input nodes of its channel. */
    void forwardMpeExpressionToInputNodes (const juce::MidiMessage& message);
    void handleRecordNoteOn (int note, float velocity);
    void handleRecordNoteOff (int note);
    /** The clock's beat; negative during a count-in. */
    double getCurrentBeatPosition() const;
    void armRecord (CompositionNode* node);
    void disarmRecord();
    void toggleCountIn();
    bool isRecordArmed() const noexcept { return recordArmed; }
    CompositionNode* getRecordTargetNode() const noexcept { return recordTargetNode; }
    struct PendingRecordNote
    {
        int note = 0;
        float velocity = 0.0f;
        double startBeat = 0.0;
    };
    const std::vector<PendingRecordNote>& getPendingRecordNotes() const noexcept { return pendingRecordNotes; }

    /** Records up to 30 s of the audio feeding a Waveform or Slicer node. */
    void startAudioRecord (CompositionNode* node);
    void stopAudioRecord();
    /** Writes the capture as a WAV file and gives it to the receiving node. */
    void finalizeAudioRecording();
    bool isAudioRecording() const noexcept { return audioRecording; }
    CompositionNode* getAudioRecordNode() const noexcept { return audioRecordNode; }
    /** Opens the stream a recording is written through; null: a file stream. Tests replace it to
        make a write fail part-way. */
    static std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> openRecordingStream;

    //==============================================================================
    // Project files, clipboard, patches and export
    void newProject();
    void openProject();
    void saveProject();
    void saveProjectAs();
    void exportAudio();
    void cutSelectedNode();
    void copySelectedNode();
    void pasteNode();
    void groupSelectedNodes();
    void ungroupSelectedNode();
    void exportPatch();
    void importPatch();
    /** Offers the newest recovery file; then runs once the offer is answered, or at once when
        there is nothing to offer. */
    void checkForRecoveryFiles (std::function<void()> then = {});
    void performAutosave();
    void loadRecentFilesList();
    void loadUserPreferences();
    void saveUserPreferences();
    void deleteRecoveryFile();
    void openRecentFile (const juce::File& file);
    void loadDemoProject (int index);
    /** The resource names of the ten demo projects, in the File menu's order. */
    static const juce::StringArray& getDemoProjectResources();
    /** Empties everything before a new or loaded project: CC bindings, the docked editor, the
        canvas, the mixer strips, the project (its transport stops), the 16 scenes and the panels. */
    void clearProject();
    /** Rebuilds the canvas and the panels from the project. */
    void rebuildCanvasFromProject();
    /** The first-run welcome, when it was not turned off; only while the project is still the fresh one of the start (no file, nothing recovered). */
    void showWelcomeIfFirstRun();
    /** Closes the Welcome when it is open. */
    void closeWelcomeDialog();
    /** How often the recovery check and the welcome ran (the start-up tests read them). */
    int getRecoveryCheckCount() const noexcept { return recoveryCheckCount; }
    int getWelcomeCount() const noexcept { return welcomeCount; }
    juce::DialogWindow* getWelcomeWindow() const noexcept { return welcomeWindow.getComponent(); }

    //==============================================================================
    // Clipboard, patches, grouping and audio export
    /** Old id text to new id text, ordered by text. */
    using IdMap = std::map<juce::String, juce::String>;
    /** One exportable mixer track: {track, file-safe name, number from 1}. */
    using TrackInfo = ExportTrackInfo;

    /** Re-creates the children of the tree (node trees) as new nodes: fresh ids, positions moved
        40 right and down, new numbered names, group members and connections kept only inside the
        set; the new nodes end up selected. The id map, when asked for, receives old to new ids.
        No undo snapshot, no status text. */
    std::vector<CompositionNode*> restoreSerializedNodes (const juce::ValueTree& nodes, IdMap* idMap = nullptr);
    /** One node from a tree already given its id, position and name; null when it cannot be made
        (a Mixer, an unknown kind, a plug-in that does not load). Shown on the canvas and wired. */
    CompositionNode* createNodeFromPastedState (const juce::ValueTree& state);
    /** Adds a patch's modulation sources and routes with fresh ids, pointed at the new nodes. */
    void importPatchModulation (const juce::ValueTree& modulation, const IdMap& nodeIdMap);

    /** Checks the settings, builds the names and asks for the export's folder; the render runs
        behind a progress window once one is chosen. Refusals go to the status line. */
    void performExport (ExportSettings settings);
    /** Each of / \ : * ? " < > | becomes "_", then blanks at both ends go. [any] */
    static juce::String sanitizeFileName (const juce::String& text);
    /** The tracks that feed the Mixer, in the order of its inputs, and the log lines naming them. */
    std::vector<TrackInfo> getExportableTracks() const;
    /** Encodes the WAV as MP3 beside it; true only when the MP3 was written whole. [any] */
    static bool convertWavToMp3 (const juce::File& wav, const juce::File& mp3);
    /** While an export renders: the timer takes no snapshot and saves no recovery copy, and live
        notes are not routed. */
    bool isExportRunning() const noexcept { return exportRunning.load(); }
    /** Runs the job behind a modal progress window and returns whether the user cancelled it;
        null: the program's ExportThread. Tests replace it to run the job without a window. */
    static std::function<bool (ExportRenderJob&)> runExportJob;

    //==============================================================================
    // Project lifecycle and recovery
    /** Shows the project's nodes, cables and groups on an empty canvas, with the Mixer picked up
        and the scene panel and master key following. */
    void repopulateCanvasFromProjectState();
    /** A cable for every saved connection whose two ends have boxes; the others are skipped. */
    void rebuildCanvasConnectionsFromProject();
    /** OSC input nodes listen to the window's service (none in a plug-in) and route their notes;
        OSC output nodes send through it. */
    void reattachOscNodesToService();
    /** The window's Mixer becomes the project's first Mixer (or none), and the mixer page shows it. */
    void syncMixerNodeFromProject();
    /** The Mixer's box grows or shrinks its ports to the Mixer's channels. */
    void refreshMixerPortCountFromProject();
    /** Adds the file to the recent-files list. */
    void addToRecentFiles (const juce::File& file);

    /** The file's tree when it could be loaded at all: a plain file that parses, its root
        "ZarpoProject" and its "schemaVersion" at most 1; otherwise an invalid tree and, in whyNot,
        a sentence for the user. Reads the file once. [any] */
    static juce::ValueTree readLoadableProject (const juce::File& file, juce::String& whyNot);
    /** For a path from outside (a drop, a chooser): true, with a status text and a Warn, when it
        is not a plain file (a device, a pipe, a socket), which is then never opened. */
    bool refuseUnlessPlainFile (const juce::File& file);
    /** The file with the ".zpi" extension (any case kept), another extension replaced. [any] */
    static juce::File withProjectExtension (const juce::File& file);

    /** "recovery" in the program's settings folder (not created). */
    juce::File getRecoveryDir() const;
    /** The current project's recovery file, by recoveryFileNameFor. */
    juce::File getRecoveryFile() const;
    /** The path's 64-bit hash in lower-case hexadecimal + ".zpi.recovery" for a file that exists,
        else "untitled.zpi.recovery". [any] */
    static juce::String recoveryFileNameFor (const juce::File& projectFile);

    //==============================================================================
    // Node creation, the Mixer and the toolbar's node menus
    /** Makes the project's one Mixer ("Mixer" at 1100, 250, 8 channels) unless mixerNode is set.
        No snapshot, no status text. */
    void ensureMixerNode();
    /** Joins the node to the group the canvas shows, if any; null does nothing. */
    void assignGroupIfNeeded (CompositionNode* node);
    /** Gives the plug-in node the Mixer's lowest free channel (a full Mixer of 8 grows to 16),
        or, inside a group view, the group's output pin. Only the channel plug-in is inserted;
        no snapshot, no status text. */
    void connectToMixer (PluginNode* node);
    /** Connects the node to the Group Output pin of the group the canvas shows. */
    void connectToGroupOutput (CompositionNode* node);
    /** One edge from the source's port 0 to the target's port 0, wired and drawn; false (and
        nothing made) when either is null or the edge would close a note cycle. */
    bool connectNodeToPlugin (CompositionNode* source, PluginNode* target);
    /** The project's Mixer as the window knows it; null until ensureMixerNode. */
    CompositionNode* getMixerNode() const noexcept { return mixerNode; }

    /** The toolbar's module creators: each adds one node of its kind under a numbered name at
        the next free place, pushes a snapshot and says so in the status line. Clips are drawn at
        random from the program's libraries; they connect nothing and join no group. */
    void addPattern();
    void addGenerator();
    void addRhythm();
    void addSequencer();
    void addLiveCode();
    void addWaveform();
    void addSlicer();
    void addGranular();
    void addMidiOutput();
    void addMidiInput();
    void addAudioInput();
    void addLinkAudioInput();
    void addOscInput();
    void addOscOutput();
    /** One transformer of the class, wired onto the clock; its status names the numbered node.
        Made for the twelve transformer classes of the Modules menu. */
    template <typename TransformerType>
    void addTransformer();

    // -- canvas menus and pickers
    /** One line of the connect picker. */
    struct TargetEntry
    {
        juce::String name;
        CompositionNode* node = nullptr;   // not owned
    };
    /** One line of the disconnect picker: one connection between source and target. */
    struct ConnectionEntry
    {
        juce::String label;
        CompositionNode* source = nullptr;   // not owned
        CompositionNode* target = nullptr;   // not owned
    };
    /** A list of the nodes the node can feed, at its box; a choice connects the two as a dragged
        cable would (a full Mixer of 16 refuses it silently). */
    void connectNodeRequested (CompositionNode* node) override;
    /** A list of the node's connections, or "No connections"; a choice removes every connection
        of the chosen pair. */
    void disconnectNodeRequested (CompositionNode* node) override;
    void canvasRightClicked (juce::Point<float> world) override;
    /** The add-node menu at the mouse: every choice makes its node at the world point, in the
        group the canvas shows; "Group Selection" with two or more groupable nodes selected. */
    void showCanvasContextMenu (juce::Point<float> world);

    //==============================================================================
    // Connections, canvas handling and editor docking
    /** After a cable was recorded in both nodes and wired: the Mixer channel, bus and mute work on
        the engine; always ends with an undo snapshot. */
    void connectionCreated (CompositionNode* source, CompositionNode* target) override;
    /** While the connection still exists: removes every connection of the pair and every cable
        between them, undoing the bus and mute work. Null nodes change nothing. */
    void connectionDeleted (CompositionNode* source, CompositionNode* target) override;

    /** One node: its editor, the mixer page for the Mixer; several: the node editor closes. */
    void nodeSelected (CompositionNode* node) override;
    /** The Mixer shows the mixer page; any other node docks a new editor panel. */
    void openEditorForNode (CompositionNode* node);
    void selectionCleared() override;
    void nodeMoveEnded (CompositionNode* node) override;
    /** A group opens its view, a hosted plug-in its window (looked for five times, 0.5 s apart,
        while it still loads); the Mixer nothing; any other node its editor. */
    void nodeDoubleClicked (CompositionNode* node) override;
    /** Deletes exactly the node (a group: its children first, each on its own), bridging its
        upstream nodes to its downstream ones by signal type; one undo snapshot per node. */
    void nodeDeleteRequested (CompositionNode* node) override;
    /** The node menu's replacement id of hosted entry i: 6000 + i (instruments and MIDI effects)
        or 7000 + i (effects) while the range has room, else from 100000 or 200000 + i. [any] */
    static int replaceIdForInstrument (int index) noexcept;
    static int replaceIdForEffect (int index) noexcept;
    /** Replaces the project, after the unsaved-changes prompt, with a small playing one: a
        melodic and a drum chain into the Mixer, drawn from randomSource. */
    void randomizeProject();
    /** Where the randomizer draws from; the process-wide generator unless a test seeds its own. */
    juce::Random* randomSource = nullptr;
    /** "Connect", "Delete", "Disconnect", "Edit" and, when there is something to offer,
        "Replace with..."; a choice for a node deleted meanwhile does nothing. */
    void nodeContextMenuRequested (CompositionNode* node) override;

    /** Wires the docked editor's callbacks to the window (status, undo, canvas, mixer, recording,
        presets, node creation); nothing without a docked editor. */
    void setupEditorPanelCallback();
    /** The toolbar's key boxes show the project's master key, without change notifications. */
    void updateMasterKeyUI();

    /** The clock environment a standalone window's project is built with; empty parts use the
        system's. Tests that play a graph drive the clock by hand through it. */
    static PolyrhythmClock::Environment clockEnvironment;

    //==============================================================================
    // Dialogs and the manual
    void showMidiSettings();
    void showOscSettings();
    void showShortcutEditor();
    /** Nothing in plug-in mode or without the engine. */
    void showPluginSettings();
    void showSongStructureDialog();
    /** Brings the canvas and the panels up to date after a song generation added to the project. */
    void completeSongStructure();
    void showProjectDetailsDialog();
    void showWelcomeDialog();
    void showAboutDialog();
    /** The built-in manual viewer (F1, Help > Documentation). */
    void showDocumentation();
    /** The online manual in the browser (Help > Online Manual), when an address is configured;
        a browser that cannot be started is reported on the status line. */
    void showOnlineManual();
    /** "AmbientDrift_zpi" reads "Ambient Drift": the name up to "_zpi", a blank before each capital. */
    static juce::String demoDisplayName (const juce::String& resourceName);
    /** Opens the address in the desktop's browser; false when that failed. Tests replace it. */
    std::function<bool (const juce::URL&)> openInBrowser;
    /** The address the build was configured with (empty: none). */
    static juce::String configuredManualAddress();
    /** The online manual's address; empty: Help offers only the built-in manual. */
    juce::String onlineManualAddress = configuredManualAddress();
    static constexpr const char* versionText = "1.0.0 beta 6";
    static constexpr const char* makerLine = "Made by the Zarpo developers";
    static constexpr const char* webLine = "zarpo-music.org";

private:
    void initCommon();
    void setupCanvasAndDropHandlers();
    void setupPanelsAndServices();
    void setupToolbarAndMasterKeyControls();
    void finishInitialSetup();
    void setStatus (const juce::String& text);
    void layoutToolbar();
    void updateOctaveDisplay();
    void releaseQwertyNotes();
    /** Runs the command; false when the id names none here. */
    bool runCommand (const juce::String& id);
    void createMenu();

    KeyboardShortcutManager shortcutManager;
    SliderValuePopups::Scope valuePopups;
    std::unique_ptr<ZarpoEngine> engine;
    std::unique_ptr<ZarpoProject> ownedProject;
    ZarpoProject* project = nullptr;
    juce::File currentProjectFile;
    UndoHistory undoHistory;
    bool undoSnapshotPending = false;

    std::unique_ptr<NodeCanvas> canvas;
    std::unique_ptr<ModulationMatrixPanel> modPanel;
    std::unique_ptr<PanelSplitter> modPanelSplitter;
    std::unique_ptr<TransportPanel> transportPanel;

    juce::MenuBarComponent menuBar;
    int bottomPanelMode = 0;

    bool modPanelVisible = false;
    int modPanelWidth = 520;
    float uiScale = 1.0f;
    bool uiScaleUserSet = false;
    bool tooltipsEnabled = true;

    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::Label statusLabel, cpuLabel;
    juce::Rectangle<int> toolbarBounds, sceneRowBounds;
    std::vector<int> toolbarSeparatorXs;

    std::unique_ptr<OscService> oscService;
    MidiCCBindingManager* ccBindingManager = nullptr;   // the project's; its callbacks are ours
    std::unique_ptr<juce::MidiOutput> midiOutput;
    std::unique_ptr<MidiInputManager> midiInputManager;
    std::unique_ptr<juce::MidiKeyboardComponent> qwertyKeyboard;
    bool qwertyEnabled = false;
    std::set<int> qwertyHeldNotes;
    // The note each computer key started, -1 while up: a key ends its own note whatever the
    // octave has become since.
    std::array<int, 24> qwertyKeyNotes;
    bool recordArmed = false;
    bool countInEnabled = false;
    std::unique_ptr<AudioRecorder> audioRecorder;

    juce::OpenGLContext openGLContext;
    static void probeOpenGLRenderer (MainComponent* window, int triesLeft);
    bool audioInitErrorShown = false;
    int autosaveTickCount = 0;

    juce::String statusText;
    bool launchFileGiven = false;

    // Menu bar state
    std::unique_ptr<ZarpoMenuModel> menuModel;
    bool pluginModeMenus = false;
    juce::RecentlyOpenedFilesList recentFiles;
    std::unique_ptr<juce::FileChooser> mtsFileChooser;
    /** The Edit menu's Delete: every selected node, or the primary one. */
    void deleteSelectedFromMenu();

    // Panels, pages and services state
    // -- live input and recording
    CompositionNode* recordTargetNode = nullptr;
    std::vector<PendingRecordNote> pendingRecordNotes;
    // The node (by id) each live note-on went to, per channel and pitch, for its note-off.
    std::map<std::pair<int, int>, juce::Uuid> liveNoteTargets;
    bool audioRecording = false;
    CompositionNode* audioRecordNode = nullptr;
    juce::Uuid audioRecordNodeId;
    /** The first input whose node exists and sends audio; null when none. */
    CompositionNode* findAudioRecordSource (CompositionNode* node);
    /** A live note into one node by its kind (channel 1). */
    void routeLiveNoteToNode (CompositionNode& node, int note, float velocity, bool isNoteOn);

    bool pluginMode = false;
    ZarpoAudioProcessor* processor = nullptr;
    std::unique_ptr<NodeEditorPanel> currentEditor;
    std::unique_ptr<MixerPanel> mixerPanel;
    std::unique_ptr<ScenePanel> scenePanel;
    std::unique_ptr<PresetBrowserPanel> presetBrowser;
    std::unique_ptr<PerformanceView> performanceView;
    bool performanceViewVisible = false;
    bool welcomeShown = false;
    int recoveryCheckCount = 0;
    int welcomeCount = 0;
    juce::Component::SafePointer<juce::DialogWindow> welcomeWindow;
    void notAvailableYet();
    void setupMixerScenesAndPresets();
    void hideEditorAndMixerForBrowser();
    /** Deletes the docked editor and detaches the mixer strips before the nodes and tracks go. */
    void releasePanelsBeforeRebuild();
    /** The canvas's primary selected node, else the docked editor's; null when neither. */
    CompositionNode* presetTargetNode() const;

    // Project lifecycle and recovery state
    void closeEditor();
    void refreshMixerPanelAndBindings();
    void refreshModPanelAndBindings();
    /** Drops the record arm without a snapshot or a status text. */
    void dropRecordArm();
    /** Saves after the prompt's "Save" to the chosen place; the continuation only on success. */
    void saveFromPromptTo (const juce::File& file, bool chosenInChooser, std::function<void()> proceed);
    void showSaveFailed (const juce::File& file, bool chosenInChooser);
    /** A Save or Save As that failed: the status line and an alert with the reason. */
    void showPlainSaveFailed (const juce::File& file);
    /** The status, the log and an alert saying why the file did not open. */
    void showLoadFailed (const juce::File& file, const juce::String& why);
    /** Saves the project to the file, first removing what killed saves of it left beside it. */
    bool saveProjectFile (const juce::File& file);
    /** A new project's song: no sections, song mode off, the default tempo in project and edit. */
    void startFreshSongAndTempo();
    /** The file chooser's start for project files: "Untitled.zpi" in the documents folder. */
    static juce::File untitledProjectStart();
    void recoverFromTree (juce::ValueTree tree, const juce::String& recordedPath);

    // Node creation and node menus state
    /** The project's Mixer, not owned; repointed whenever the project's nodes are replaced. */
    CompositionNode* mixerNode = nullptr;
    /** The node's audio track, or the track owning its plug-in, which it then keeps. */
    engine::AudioTrack* trackForPluginNode (PluginNode* node);
    /** After a load or an undo: the Mixer among the project's new nodes, or null. */
    void reattachMixerNode();
    /** Names and places a new module, then hands it to the canvas and the project; prepare runs
        once name and position are set. */
    CompositionNode* addModuleNode (std::unique_ptr<CompositionNode> node, const juce::String& baseName,
                                    const std::function<void (CompositionNode&)>& prepare = {});
    void finishAddedModule (const juce::String& status);
    /** The toolbar menus' choices, with what the menu captured when it opened. */
    void instrumentChosen (int id, const juce::StringArray& names, const std::set<int>& midiEffectIds, juce::Uuid selectedId);
    void effectChosen (int id, const juce::StringArray& names, juce::Uuid selectedId);
    /** A node just loaded by the project: numbered name, place, group and canvas. */
    void placeLoadedNode (PluginNode* node, const juce::String& name);
    /** The plug-in node the effect goes after: its Mixer channel passes to the effect. */
    void insertEffectAfter (PluginNode* source, PluginNode* effect);
    /** The node of the canvas's primary selection, by id; null when nothing is selected. */
    juce::Uuid primarySelectionId() const;
    /** Plays an OSC input node's note into what it feeds, under the clock lock. */
    void routeOscNote (CompositionNode& source, int note, float velocity, bool isNoteOn);
    // -- canvas menus and pickers
    /** The nodes of the shown level the node can feed and does not feed yet, sorted by name
        ignoring case; none without a box with an output port. A node whose edge would close a
        loop of notes is not among them. */
    std::vector<TargetEntry> connectTargetsFor (CompositionNode* node);
    /** The node's output connections ("→ " + name), then its input ones ("← " + name). */
    std::vector<ConnectionEntry> connectionsOf (CompositionNode* node);
    /** The pickers' choices, with the nodes found again by id; a node gone by then does nothing. */
    void connectChosen (juce::Uuid sourceId, juce::Uuid targetId);
    void disconnectChosen (juce::Uuid sourceId, juce::Uuid targetId);
    /** The canvas menu's choice, with the hosted entries the menu showed. */
    void canvasMenuChosen (int id, juce::Point<float> world, const HostedPluginMenu& instruments, const HostedPluginMenu& effects);
    /** Names and places a new module at the world point in the shown group, then hands it to the
        canvas and the project; prepare runs once name and position are set. */
    CompositionNode* addModuleNodeAt (std::unique_ptr<CompositionNode> node, const juce::String& baseName, juce::Point<float> world,
                                      const std::function<void (CompositionNode&)>& prepare = {});
    /** A Group Input or Output pin of the group the canvas shows, at the world point. */
    void addGroupPinAt (std::unique_ptr<CompositionNode> pin, juce::Point<float> world, const juce::String& status);
    /** A plug-in node the project just loaded: numbered name, the world point, group and canvas. */
    void placeLoadedNodeAt (PluginNode* node, const juce::String& name, juce::Point<float> world);

    // Connections and docking state
    /** The node's track, found again from its plug-in's owner track when the pointer is empty. */
    engine::AudioTrack* findPluginNodeTrack (PluginNode* node);
    /** The engine side of removing every connection between the pair (their records included):
        resets, bus returns, sends, mutes and the audio sources' routing. No snapshot or text. */
    void disconnectOnEngine (CompositionNode* source, CompositionNode* target);
    /** One look for a still-loading hosted plug-in's window; the next one 0.5 s later. */
    void schedulePluginWindowCheck (juce::ReferenceCountedObjectPtr<engine::Plugin> plugin,
                                    const juce::String& nodeName, int attempts);
    // -- replacement and randomizer
    /** Fills the node menu's "Replace with..." submenu (ids from 5000); empty offers none. */
    void buildReplaceMenu (juce::PopupMenu& menu, CompositionNode* node);
    /** The node menu's replacement choice, with the menu's hosted instrument and effect names and
        the ids of the instrument entries that are MIDI effects. */
    void replaceNode (CompositionNode* node, int menuId, const juce::StringArray& instrumentNames,
                      const juce::StringArray& effectNames, const std::set<int>& midiEffectIds);
    /** The generation step of the randomizer: a fresh untitled project of a melodic and a drum
        chain into the Mixer, counted as saved. */
    void generateRandomProject();
    /** A deleted node stops being the MIDI or audio recording target. */
    void stopRecordingFor (CompositionNode* node);
    /** The deletion's bridge into the Mixer: the node's next free channel. */
    void bridgeIntoMixer (PluginNode* node);
    // The bottom area's panels, as the docking handlers use them.
    enum BottomPanel
    {
        noBottomPanel = 0,
        nodeEditorPanel = 1,
        mixerPagePanel = 2,
        presetBrowserPanel = 3
    };
    /** Destroys the docked editor, if any; the bottom area's mode stays. */
    void closeDockedEditor();
    bool dockedEditorShows (const CompositionNode* node) const;
    /** A fresh editor panel for the node replaces the docked one (none for group pins). */
    void dockEditorFor (CompositionNode* node);
    // -- a group's docked panel
    /** A group was selected: the bottom area empties at once, and the group's panel docks once a
        double-click can no longer follow, so the second click still finds the group's box. */
    void openGroupPanelSoon (CompositionNode* group);
    /** Docks the group's panel while the group is still the one selected node at the top level,
        and scrolls the canvas so the panel does not cover the group's box. */
    void dockGroupPanel (const juce::Uuid& groupId);
    /** Pans the canvas as little as it takes to show the node's box whole. */
    void keepBoxOnCanvas (CompositionNode* node);
    /** Goes into the member's group and selects the member there. */
    void enterGroupAt (const juce::Uuid& memberId);
    int groupPanelRequests = 0;   // a newer request or a double-click makes a waiting one stale
    void setMixerPageVisible (bool visible);
    void hidePresetBrowser();
    /** The mixer strips let go of their tracks and plug-ins before those go. */
    void invalidateMixerStrips();
    /** A new Waveform or Slicer from a finished WAV file: numbered, placed, shown and wired; a
        file that does not load makes nothing and says so. */
    void createAudioNodeFromFile (const juce::File& file, bool slicer, const juce::String& doneText);
    /** The hosted plug-in panel switched the node's MIDI-effect mode: once the panel has finished,
        its box is rebuilt with its cables, the node selected again and the mixer refreshed. */
    void rebuildAfterMidiEffectSwitch (PluginNode* node);
    /** Record arm from an editor: MIDI recording for note sources, audio for Waveform and Slicer. */
    void recordArmChangedFromEditor (CompositionNode* node, bool armed, bool audio);
    /** The project's one Mixer node, or null. */
    MixerNode* currentMixer();
    void refreshMixerPanel();

    // Clipboard, patches, grouping and audio export state
    // Written on msg; read by the live input paths, which may run on other threads.
    std::atomic<bool> exportRunning { false };
    /** The render length, names and settings the folder chooser's answer works with. */
    void exportIntoFolder (const juce::File& chosen, ExportSettings settings, double renderSeconds, const juce::String& baseName,
                           const juce::String& nameTag);
    /** Writes the patch tree to the file through a temporary file; false when anything failed. */
    static bool writePatchFile (const juce::ValueTree& patch, const juce::File& target);
    void importPatchFrom (const juce::File& file);

    // Preferences and recent files state
    /** The folder "Zarpo" in the user's application data, where preferences.xml and recent.txt live. */
    static juce::File getSettingsFolder();
    void saveRecentFilesList();
    /** Deletes the temporary files that killed saves left beside the settings, the recovery
        copies and the recent projects. */
    void removeStaleTemporariesAtStart();
    /** The window attributes of preferences.xml, applied after the set-up has returned. */
    void applySavedWindowBounds (juce::Rectangle<int> saved);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace zarpo
