/*
 * Turns key presses and menu choices into actions on the project, the canvas and the panels, and
 * keeps the undo history, window title and status display current. A key becomes a command id
 * through the shortcut manager, and runCommand carries it out; many menu items are mapped to the
 * same ids, so key and menu share one path. Edits marked by undoSnapshotPending are recorded on
 * the next timer tick, which also refreshes the CPU reading and counts towards the next autosave.
 * Undo and redo take a state from the history and restore it into the project.
 */
#include "ui/MainComponent.h"

#include "core/Crash.h"
#include "core/Logger.h"
#include "core/SceneManager.h"
#include "core/ZarpoProject.h"
#include "engine/DeviceManager.h"
#include "engine/Engine.h"
#include "plugin/PluginProcessor.h"
#include "ui/ZarpoEngine.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/lookandfeel/Theme.h"
#include "ui/views/PerformanceView.h"
#include "ui/views/ScenePanel.h"

#include <cmath>
#include <map>

namespace zarpo
{
namespace
{
// The number at the end of a scene command, counted from 0; -1 when out of range.
int sceneIndexOf (const juce::String& id)
{
    // An id ending in 3 gives index 2. An id without a trailing number reads as 0, becomes -1 here
    // and so fails the range test below.
    const int n = id.getTrailingIntValue() - 1;
    return n >= 0 && n < SceneManager::numScenes ? n : -1;
}

// The scene keys of both modes: false when the id is no scene command.
bool runSceneCommand (const juce::String& id, ZarpoProject& project, double crossfadeBeats)
{
    auto& scenes = project.getSceneManager();
    if (id.startsWith ("saveScene"))
    {
        // A scene number out of range saves nothing, yet the id still counts as handled, so the
        // caller doesn't try it as another command.
        if (const int n = sceneIndexOf (id); n >= 0)
            scenes.captureScene (n, project);
        return true;
    }
    if (id.startsWith ("recallScene"))
    {
        // Recalling needs a filled scene as well as a valid index; an empty one is skipped and the
        // current project stays as it is.
        if (const int n = sceneIndexOf (id); n >= 0 && scenes.isScenePopulated (n))
            scenes.recallScene (n, project, crossfadeBeats);
        return true;
    }
    return false;
}
} // namespace

// The return value tells JUCE whether the key was used; false lets it offer the key elsewhere. The
// performance view has its own short command list and returns before the normal handling is
// reached.
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (performanceViewVisible)
    {
        // The full-window view keeps only the keys a performer needs; the rest do nothing.
        if (key.isKeyCode (juce::KeyPress::escapeKey) && ! key.getModifiers().isAnyModifierKeyDown())
        {
            // Plain Escape is tested before the shortcut lookup, so it leaves the view whatever
            // the key bindings say. With a modifier held, Escape is looked up like other keys.
            togglePerformanceView();
            return true;
        }
        const auto id = shortcutManager.getCommandForKey (key);
        if (id == "playStop")
        {
            if (project->isPlaying())
                project->stop();
            else
                playOrCountIn();
        }
        else if (id == "togglePerformance")
            togglePerformanceView();
        else if (id == "panic")
            sendMidiPanic();
        else
            return runSceneCommand (id, *project, performanceView != nullptr ? performanceView->getSelectedCrossfadeBeats() : 0.0);
        return true;
    }

    // Shortcuts get the first look at the key; the note-key test below sees just the keys no
    // command claimed.
    if (runCommand (shortcutManager.getCommandForKey (key)))
        return true;
    // While the computer keyboard plays, its note keys belong to it (keyStateChanged plays them).
    if (qwertyEnabled && ! key.getModifiers().isCtrlDown())
    {
        // Some key presses carry no text character, so the key code stands in for it. Upper-casing
        // makes the match with musicKeys independent of Shift and Caps Lock: 'a' and 'A' are both
        // looked up as 'A'.
        const auto character = juce::CharacterFunctions::toUpperCase (key.getTextCharacter() != 0 ? key.getTextCharacter()
                                                                                                  : (juce::juce_wchar) key.getKeyCode());
        // Returning true only claims the key, so it isn't passed on; no note is started here.
        return character != 0 && juce::String (musicKeys).containsChar (character);
    }
    return false;
}

// Returns true when the id is known, even if the action had nothing to work on, and false for an
// empty or unknown id. keyPressed relies on that false to go on to the note keys. A new command
// needs its own branch before the final else.
bool MainComponent::runCommand (const juce::String& id)
{
    if (id.isEmpty())
        return false;
    if (runSceneCommand (id, *project, scenePanel != nullptr ? scenePanel->getSelectedCrossfadeBeats() : 0.0))
        return true;
    // May be null when nothing is selected; the branches that use it check first.
    auto* primary = canvas->getPrimarySelection();
    if (id == "undo")
        performUndo();
    else if (id == "redo")
        performRedo();
    else if (id == "audioSettings")
        showAudioSettings();
    else if (id == "zoomIn")
        zoomIn();
    else if (id == "zoomOut")
        zoomOut();
    else if (id == "zoomToFit")
        zoomToFit();
    else if (id == "toggleModPanel")
    {
        toggleModPanel();
        // The button is set after the panel has toggled, so it shows the new state. Without
        // dontSendNotification the button's listeners would be told of the change as if it had
        // been clicked.
        modMatrixButton.setToggleState (modPanelVisible, juce::dontSendNotification);
    }
    else if (id == "toggleMixer")
        toggleMixerPanel();
    else if (id == "togglePresets")
        togglePresetBrowser();
    else if (id == "toggleQwerty")
        toggleQwertyKeyboard();
    else if (id == "toggleTooltips")
        toggleTooltips();
    else if (id == "panic")
        sendMidiPanic();
    else if (id == "toggleMinimap")
        canvas->toggleMinimap();
    else if (id == "resetView")
        canvas->resetView();
    else if (id == "exitGroupView")
    {
        // With no group open there is nothing to leave, but the key is still consumed.
        if (canvas->getOpenGroupId().isNotEmpty())
            canvas->exitGroupView();
    }
    else if (id == "playStop")
    {
        if (project->isPlaying())
            project->stop();
        else
            project->play();
    }
    else if (id == "connectNode" || id == "disconnectNode")
    {
        // Without a selection neither branch runs, and the command still ends as handled.
        if (primary != nullptr && id == "connectNode")
            connectNodeRequested (primary->getNode());
        else if (primary != nullptr)
            disconnectNodeRequested (primary->getNode());
    }
    else if (id == "newProject")
        newProject();
    else if (id == "openProject")
        openProject();
    else if (id == "saveProject")
        saveProject();
    else if (id == "saveProjectAs")
        saveProjectAs();
    else if (id == "exportAudio")
        exportAudio();
    else if (id == "copy")
        copySelectedNode();
    else if (id == "cut")
        cutSelectedNode();
    else if (id == "paste")
        pasteNode();
    else if (id == "groupNodes")
        groupSelectedNodes();
    else if (id == "ungroupNode")
        ungroupSelectedNode();
    else if (id == "togglePerformance")
        togglePerformanceView();
    else if (id == "midiSettings")
        showMidiSettings();
    else if (id == "oscSettings")
        showOscSettings();
    else if (id == "showDocs")
        showDocumentation();
    else if (id == "randomizeProject")
        randomizeProject();
    else
        return false;
    return true;
}

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // This overload receives keys as a listener on another component. It drops the component and
    // forwards, so both routes follow the same rules.
    return keyPressed (key);
}

//==============================================================================
void MainComponent::createMenu()
{
    // The menu bar holds a plain pointer to its model. It must let go before the assignment below
    // destroys the old model, or it would be left pointing at freed memory.
    menuBar.setModel (nullptr);
    menuModel = std::make_unique<ZarpoMenuModel> (*this, pluginModeMenus);
    menuBar.setModel (menuModel.get());
    addAndMakeVisible (menuBar);
}

void MainComponent::setPluginModeMenus (bool pluginMenus)
{
    pluginModeMenus = pluginMenus;
    // The mode is handed to the model when it is constructed, so a change takes a new model.
    createMenu();
}

// Looks the id up in stages, each returning on a match: shared commands, UI scales, single items,
// demo projects, then recent files. Recent files come last because their range has no fixed upper
// end and would otherwise catch ids belonging to the earlier stages.
void MainComponent::performMenuItem (int itemId)
{
    using Id = ZarpoMenuModel::ItemId;
    // The items whose command is also a key run through the same table as the key.
    static const std::map<int, const char*> keyCommands = {
        { Id::newProject, "newProject" }, { Id::openProject, "openProject" },     { Id::saveProject, "saveProject" },
        { Id::saveProjectAs, "saveProjectAs" }, { Id::exportAudio, "exportAudio" }, { Id::midiSettings, "midiSettings" },
        { Id::oscSettings, "oscSettings" }, { Id::cut, "cut" },                   { Id::copy, "copy" },
        { Id::paste, "paste" },             { Id::groupSelection, "groupNodes" }, { Id::ungroup, "ungroupNode" },
        { Id::toggleModPanel, "toggleModPanel" }, { Id::toggleTooltips, "toggleTooltips" },
        { Id::toggleMinimap, "toggleMinimap" }, { Id::performanceView, "togglePerformance" },
        { Id::zoomIn, "zoomIn" },           { Id::zoomOut, "zoomOut" },           { Id::fitToWindow, "zoomToFit" },
        { Id::documentation, "showDocs" }
    };
    if (const auto command = keyCommands.find (itemId); command != keyCommands.end())
    {
        runCommand (command->second);
        return;
    }
    for (const auto& entry : ZarpoMenuModel::scaleEntries)
        if (entry.id == itemId)
        {
            setUIScale (entry.scale, true);
            return;
        }

    switch (itemId)
    {
        case Id::undo: performUndo(); return;
        case Id::redo: performRedo(); return;
        case Id::audioSettings:
            // With the plugin menus active, this item does nothing.
            if (! pluginModeMenus)
                showAudioSettings();
            return;
        case Id::quit:
            // getInstance can be null when no JUCE application object is running, as inside a
            // plugin host. The request lets the application decide how to quit instead of ending
            // the process here.
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
            return;
        case Id::deleteNode: deleteSelectedFromMenu(); return;
        case Id::exportSelection: exportPatch(); return;
        case Id::importPatch: importPatch(); return;
        case Id::countIn: toggleCountIn(); return;
        case Id::projectDetails: showProjectDetailsDialog(); return;
        case Id::songStructure: showSongStructureDialog(); return;
        case Id::pluginSettings: showPluginSettings(); return;
        case Id::keyboardShortcuts: showShortcutEditor(); return;
        case Id::about: showAboutDialog(); return;
        case Id::onlineManual: showOnlineManual(); return;
        case Id::randomizeProject: randomizeProject(); return;
        case Id::themeDark: applyTheme ((int) ThemeId::Dark); return;
        case Id::themeLight: applyTheme ((int) ThemeId::Light); return;
        case Id::themeHighContrast: applyTheme ((int) ThemeId::HighContrast); return;
        case Id::mtsOff: setMTSModeFromMenu (MTSMode::Off); return;
        case Id::mtsClient: setMTSModeFromMenu (MTSMode::Client); return;
        case Id::mtsMaster: setMTSModeFromMenu (MTSMode::Master); return;
        case Id::loadScale: loadMTSSCLFile(); return;
        case Id::loadKeyboardMap: loadMTSKBMFile(); return;
        case Id::resetTuning: resetMTSTuning(); return;
        case Id::clearRecentFiles:
            // Only the list in memory: the stored list stays until the project files rewrite it.
            recentFiles.clear();
            // Tells the menu bar to refresh, so the cleared entries don't linger.
            menuModel->menuItemsChanged();
            return;
        default: break;
    }

    if (itemId >= Id::firstDemoProject && itemId <= Id::lastDemoProject)
    {
        // The id's distance from firstDemoProject is the resource index: firstDemoProject + 2
        // loads index 2 if at least three resources exist. An id in the reserved range without a
        // resource is dropped here and not taken for a recent file.
        if (itemId - Id::firstDemoProject < ZarpoMenuModel::demoProjectResources().size())
            loadDemoProject (itemId - Id::firstDemoProject);
        return;
    }
    // Every other id from 200 is an entry of the recent-files list; one past its end does nothing.
    if (itemId >= Id::firstRecentFile && itemId - Id::firstRecentFile < recentFiles.getNumFiles())
        openRecentFile (recentFiles.getFile (itemId - Id::firstRecentFile));
}

void MainComponent::deleteSelectedFromMenu()
{
    // Deleting one node can take others with it (a group's members) and rebuilds the canvas's
    // components, so the selection is remembered by node id and each id looked up again.
    std::vector<juce::Uuid> ids;
    const auto& selection = canvas->getSelection();
    // A multiple selection is deleted as a whole; otherwise the primary selection alone is used,
    // and with neither the list stays empty.
    if (selection.size() > 1)
    {
        for (auto* component : selection)
            if (component != nullptr && component->getNode() != nullptr)
                ids.push_back (component->getNode()->id);
    }
    else if (auto* primary = canvas->getPrimarySelection(); primary != nullptr && primary->getNode() != nullptr)
        ids.push_back (primary->getNode()->id);

    // If a group and its member are both selected, deleting the group first can remove the member
    // too. The member's lookup then gives null and it is skipped.
    for (const auto& id : ids)
        if (auto* node = project->findNodeById (id))
            nodeDeleteRequested (node);
}

//==============================================================================
void MainComponent::pushUndoSnapshot()
{
    // Cleared first so that the next timer tick doesn't record the same edit again.
    undoSnapshotPending = false;
    undoHistory.pushSnapshot (project->getState());
    // A host that saves off the message thread gets this edit at the processor's next tick.
    if (processor != nullptr)
        processor->markCachedStateStale();
    // Has to follow the push, because the title's star comes from the history's dirty flag.
    updateWindowTitle();
    if (menuModel != nullptr)
        menuModel->menuItemsChanged();
}

void MainComponent::performUndo()
{
    if (! canUndo())
        return;
    // An invalid tree means the history had no state to give; restoring it is avoided and the
    // project is left untouched.
    if (const auto state = undoHistory.undo(); state.isValid())
    {
        restoreFromState (state);
        updateWindowTitle();
        if (menuModel != nullptr)
            menuModel->menuItemsChanged();
    }
}

void MainComponent::performRedo()
{
    if (! canRedo())
        return;
    // Mirrors performUndo, moving the other way through the history.
    if (const auto state = undoHistory.redo(); state.isValid())
    {
        restoreFromState (state);
        updateWindowTitle();
        if (menuModel != nullptr)
            menuModel->menuItemsChanged();
    }
}

juce::String MainComponent::windowTitleFor (const juce::File& projectFile, bool dirty)
{
    juce::String title = "Zarpo v1.0.0 beta 6";
    // A file that was never saved, or no longer exists on disk, adds no name. An existing Song
    // file with unsaved edits gives the base title followed by " - Song *".
    if (projectFile.existsAsFile())
        title << " - " << projectFile.getFileNameWithoutExtension();
    if (dirty)
        title << " *";
    return title;
}

void MainComponent::updateWindowTitle()
{
    // Done before the window lookup, so the crash handler learns the current file even when the
    // top-level component is not a DocumentWindow, as can happen in a host.
    crash::setActiveProjectFile (currentProjectFile);
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        window->setName (windowTitleFor (currentProjectFile, undoHistory.isDirty()));
}

void MainComponent::timerCallback()
{
    // While an export renders, the edit is the export's: no snapshot, no recovery copy.
    if (exportRunning)
        return;

    // Edits that set the flag between two ticks end up in one snapshot, and so in one undo step.
    if (undoSnapshotPending)
        pushUndoSnapshot();

    const auto load = getTracktionEngine().getDeviceManager().getCpuUsage();
    // The load is a proportion, so 0.426 becomes 42.6 and is rounded to show 43%.
    cpuLabel.setText ("CPU " + juce::String ((int) std::lround (load * 100.0)) + "%", juce::dontSendNotification);

    if (! audioInitErrorShown && engine != nullptr && engine->audioInitFailed)
    {
        // Set at once so the message and log entry appear a single time, not on every tick.
        audioInitErrorShown = true;
        // Short enough for the status line at its full size; the details wait in its tooltip.
        setStatus ("No audio  -  File > Audio Settings");
        statusLabel.setTooltip ("Audio init failed (" + engine->audioBackendInfo + "). Choose a device in File > Audio Settings.");
        ZARPO_LOG (LogLevel::Warn, "Audio init failed: %s", engine->audioBackendInfo.toRawUTF8());
    }

    // In a host the session is the host's to keep: no autosave there.
    if (! pluginMode && ++autosaveTickCount > autosaveTicks - 1)
    {
        // The count is raised before the test, so the save falls on tick number autosaveTicks:
        // with a value of 3, counts 1 and 2 pass and 3 > 2 fires. Ticks during an export return
        // earlier and don't count.
        autosaveTickCount = 0;
        // A callback, when set, replaces the built-in autosave; the two never both run.
        if (onAutosave)
            onAutosave();
        else
            performAutosave();
    }
}
} // namespace zarpo
