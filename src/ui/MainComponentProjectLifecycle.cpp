/*
 * Takes a project through new, open, save, load and undo, and redraws the window from it. New and
 * Open pass through promptToSaveIfDirty, which holds the rest of the action as a continuation and
 * runs it once the work is clean, saved or given up. The project owns the nodes; the canvas, the
 * editor, mixerNode and the mixer panel point at them, so those are emptied before the nodes go
 * and refilled from the project's node list afterwards. currentProjectFile decides where Save
 * writes, and is empty for an untitled project. A new or loaded project becomes the bottom of a
 * fresh undo history, marked as saved.
 */
#include "ui/MainComponent.h"

#include "composition/AudioInputNode.h"
#include "composition/MidiInputNode.h"
#include "composition/MixerNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/PluginNode.h"
#include "core/AtomicXmlFile.h"
#include "core/Logger.h"
#include "core/MidiCCBindingManager.h"
#include "core/SceneManager.h"
#include "core/WriteFailure.h"
#include "core/ZarpoProject.h"
#include "engine/OutsideText.h"
#include "plugin/PluginProcessor.h"
#include "ui/arrangement/ArrangementPanel.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/common/AccessibilityAnnouncer.h"
#include "ui/common/AlertLauncher.h"
#include "ui/common/FileChooserLauncher.h"
#include "ui/common/RebuiltPluginsNotice.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/transport/TransportPanel.h"
#include "ui/views/MixerPanel.h"
#include "ui/views/PerformanceView.h"
#include "ui/views/ScenePanel.h"

#include <exception>
#include <unordered_map>

namespace zarpo
{
namespace
{
constexpr const char* projectChooserTitle = "Save Zarpo Project";
constexpr const char* projectPattern = "*.zpi";
constexpr double defaultProjectTempo = 120.0;
} // namespace

//==============================================================================
// Small shared steps

juce::File MainComponent::untitledProjectStart()
{
    // A suggestion for the chooser: nothing is created here, and the name need not be free.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Untitled.zpi");
}

juce::File MainComponent::withProjectExtension (const juce::File& file)
{
    // Compared without regard to case, so "Song.ZPI" is kept as it is. Otherwise whatever follows
    // the last dot is replaced: "Song" and "Song.xml" both become "Song.zpi", and "Song.v2" does
    // too.
    if (file.getFileExtension().equalsIgnoreCase (".zpi"))
        return file;
    return file.withFileExtension (".zpi");
}

// An invalid tree means the file was refused, and each refusal first puts a sentence for the user
// into whyNot. The checks build on one another: that something is there, that it is a plain file,
// that it parses, that the root tag fits, and last the version. Nothing of the open project is
// touched.
juce::ValueTree MainComponent::readLoadableProject (const juce::File& file, juce::String& whyNot)
{
    // A device, a pipe or a socket is never opened: its reading may never end.
    if (! file.exists() && ! file.isSymbolicLink())
    {
        // A broken link does not end here: exists() is false for it but isSymbolicLink() is true,
        // so it goes on to the next check, whose message mentions broken links.
        whyNot = "The file does not exist.";
        return {};
    }
    if (! engine::outsidetext::isPlainFile (file))
    {
        whyNot = "It is not a regular file (a device, a pipe, a socket or a broken link).";
        return {};
    }
    juce::String error;
    const auto xml = engine::outsidetext::parseXmlFile (file, &error);
    if (xml == nullptr)
    {
        whyNot = "The file is damaged or is not a project" + (error.isNotEmpty() ? " (" + error + ")." : juce::String ("."));
        return {};
    }
    if (! xml->hasTagName ("ZarpoProject"))
    {
        whyNot = "It is not a Zarpo project.";
        return {};
    }
    // A file without the attribute reads as "0" and is accepted. The limit lets the whole 1.x
    // range through: 1.9 loads, 2.0 is refused.
    const auto version = engine::outsidetext::readFiniteNumber (juce::var (xml->getStringAttribute ("schemaVersion", "0")), 0.0);
    if (version >= 2.0)
    {
        whyNot = "It was saved by a newer version of Zarpo.";
        return {};
    }
    return juce::ValueTree::fromXml (*xml);
}

// True means the caller must stop; by then the refusal is already in the status line and the log.
bool MainComponent::refuseUnlessPlainFile (const juce::File& file)
{
    if (engine::outsidetext::isPlainFile (file))
        return false;
    setStatus ("Not a regular file: " + file.getFileName());
    ZARPO_LOG (LogLevel::Warn, "Refusing to open \"%s\": it is not a regular file", file.getFullPathName().toRawUTF8());
    return true;
}

// Reports just whether the write succeeded. Marking the history as saved, the recent files, the
// recovery copy and the error box are left to the callers, which handle them differently.
bool MainComponent::saveProjectFile (const juce::File& file)
{
    // What an earlier save of this file, killed midway, left beside it goes first.
    AtomicXmlFile::removeStaleTemporaries (file);
    return project->saveToFile (file);
}

// The reason goes into both the log and the box, so it has to be a complete sentence that a user
// can read.
void MainComponent::showLoadFailed (const juce::File& file, const juce::String& why)
{
    setStatus ("Failed to load project");
    ZARPO_LOG (LogLevel::Error, "Failed to load project: %s (%s)", file.getFullPathName().toRawUTF8(), why.toRawUTF8());
    AlertLauncher::show ({ "Failed to load project", "Could not open \"" + file.getFileName() + "\".\n\n" + why, { "OK" },
                           juce::MessageBoxIconType::WarningIcon, this });
}

void MainComponent::closeEditor()
{
    // Moved out first, so currentEditor is already null while the editor is being destroyed. Code
    // that runs during the destruction and looks at currentEditor then finds no editor instead of
    // a half-destroyed one.
    auto editor = std::move (currentEditor);
    editor.reset();
    bottomPanelMode = 0;
}

void MainComponent::dropRecordArm()
{
    recordArmed = false;
}

// Takes the first Mixer in the project's node list, or null when there is none. The mixer panel
// keeps a bare pointer of its own, so it has to be updated together with mixerNode or it would go
// on pointing at the old node.
void MainComponent::syncMixerNodeFromProject()
{
    mixerNode = nullptr;
    for (const auto& node : project->getNodes())
        if (node->getType() == CompositionNode::Type::Mixer)
        {
            mixerNode = node.get();
            break;
        }
    if (mixerPanel != nullptr)
        mixerPanel->mixerNode = mixerNode;
}

// Works on the Mixer's box, so it has an effect only after the Mixer has been added to the canvas
// and mixerNode has been synced. Without a box the cast gives null and nothing happens.
void MainComponent::refreshMixerPortCountFromProject()
{
    if (mixerNode == nullptr || canvas == nullptr)
        return;
    if (auto* box = dynamic_cast<MixerNodeComponent*> (canvas->findNodeComponentForNode (mixerNode)))
        box->updatePortCount();
}

// Part of showing a loaded or restored project: clearProject empties the binding manager, so the
// controller bindings have to be connected again once the panel has been refreshed.
void MainComponent::refreshMixerPanelAndBindings()
{
    if (mixerPanel == nullptr)
        return;
    mixerPanel->refresh();
    mixerPanel->reconnectCCBindings();
}

void MainComponent::refreshModPanelAndBindings()
{
    if (modPanel == nullptr)
        return;
    modPanel->refresh();
    modPanel->reconnectMacroCCBindings();
}

//==============================================================================
// The unsaved-changes prompt

void MainComponent::promptToSaveIfDirty (std::function<void()> proceed)
{
    // The continuation runs at most once: at once for a clean project, after a successful save, or
    // after Don't Save. The answer may come after this method has returned, so callers must put
    // everything that depends on it into the continuation and not behind the call.
    if (! undoHistory.isDirty())
    {
        if (proceed)
            proceed();
        return;
    }

    // The window may be gone by the time the user answers, hence the safe pointer. The lambda is
    // mutable because the continuation is moved on out of its capture.
    auto onAnswer = [safeThis = juce::Component::SafePointer<MainComponent> (this), proceed = std::move (proceed)] (int answer) mutable
    {
        if (safeThis == nullptr)
            return;
        if (answer == 0) // Save
        {
            // Asks whether the file is still there, not merely whether a name is set, so a project
            // whose file was deleted or moved gets the chooser just as an untitled one does.
            if (safeThis->currentProjectFile.existsAsFile())
            {
                safeThis->saveFromPromptTo (safeThis->currentProjectFile, false, std::move (proceed));
                return;
            }
            FileChooserLauncher::launch ({ projectChooserTitle, untitledProjectStart(), projectPattern, FileChooserLauncher::Mode::save },
                                         [safeThis, proceed = std::move (proceed)] (const juce::File& chosen) mutable
                                         {
                                             // A dismissed chooser gives an empty file. The
                                             // continuation is then dropped, which cancels the
                                             // action that was waiting for the save.
                                             if (safeThis == nullptr || chosen == juce::File())
                                                 return;
                                             safeThis->saveFromPromptTo (withProjectExtension (chosen), true, std::move (proceed));
                                         });
            return;
        }
        if (answer == 1) // Don't Save
        {
            // The user has given this work up, so the copy kept for recovering it goes as well.
            safeThis->deleteRecoveryFile();
            if (proceed)
                proceed();
        }
        // Cancel, Escape or closing the box: the continuation is dropped.
    };
    // The answer is the index of the button in this list. The handler above tests for 0 and 1, so
    // the order of the names cannot change without it.
    AlertLauncher::show ({ "Unsaved Changes", "Do you want to save your changes before continuing?",
                           { "Save", "Don't Save", "Cancel" }, juce::MessageBoxIconType::NoIcon, this },
                         std::move (onAnswer));
}

// The save a waiting action depends on. If it fails, the continuation is not run and the history
// is not marked, so the project stays open and still counts as changed. If it succeeds, the
// continuation comes last, because it may clear the very project that the lines before it deal
// with.
void MainComponent::saveFromPromptTo (const juce::File& file, bool chosenInChooser, std::function<void()> proceed)
{
    if (! saveProjectFile (file))
    {
        showSaveFailed (file, chosenInChooser);
        return;
    }
    // The copy that protected this work goes before the file's name can change which copy that is.
    deleteRecoveryFile();
    if (chosenInChooser)
        currentProjectFile = file;
    undoHistory.markSaved();
    updateWindowTitle();
    addToRecentFiles (file);
    // The second call works under the new name. When an untitled project has just become
    // "Song.zpi", the first call removed the untitled copy and this one removes any copy that
    // belongs to "Song.zpi".
    deleteRecoveryFile();
    if (proceed)
        proceed();
}

// For a save that another action was waiting for, so both texts say that the action was cancelled.
// The flag changes the wording and nothing else.
void MainComponent::showSaveFailed (const juce::File& file, bool chosenInChooser)
{
    const juce::String advice = chosenInChooser
                                    ? "Your project has not been saved and the action was cancelled. Check that the disk is not full or "
                                      "write-protected, then try again."
                                    : "Your project has not been saved and the action was cancelled so your work is preserved. Check "
                                      "that the disk is not full or write-protected, then try again.";
    AlertLauncher::show ({ "Save Failed", "Could not save \"" + file.getFileName() + "\".\n\n" + explainWriteFailure (file) + "\n\n" + advice,
                           { "OK" }, juce::MessageBoxIconType::WarningIcon, this });
}

// For Save and Save As, where no other action was waiting. It therefore speaks of the project
// being still open and points to Save As.
void MainComponent::showPlainSaveFailed (const juce::File& file)
{
    setStatus ("Failed to save project");
    AlertLauncher::show ({ "Save Failed",
                           "Could not save \"" + file.getFileName() + "\".\n\n" + explainWriteFailure (file)
                               + "\n\nYour project is still open as it was, and no file on disk was changed. Free some space, or "
                                 "choose another place with Save As.",
                           { "OK" }, juce::MessageBoxIconType::WarningIcon, this });
}

//==============================================================================
// New, Open, Save, Save As

void MainComponent::newProject()
{
    promptToSaveIfDirty ([safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safeThis == nullptr)
            return;
        auto& self = *safeThis;
        // Goes before currentProjectFile is emptied, because which copy is meant depends on that
        // name.
        self.deleteRecoveryFile();
        self.clearProject();
        self.startFreshSongAndTempo();
        // The clear has left the project without nodes, so the Mixer is made anew, and before the
        // snapshot below so that the first undo state contains it.
        self.ensureMixerNode();
        self.currentProjectFile = juce::File();
        // Cleared, given one snapshot, then marked: undo cannot step back into the previous
        // project, and the new one does not raise the save prompt until it is changed.
        self.undoHistory.clear();
        self.undoHistory.pushSnapshot (self.project->getState());
        self.undoHistory.markSaved();
        self.updateMasterKeyUI();
        self.updateWindowTitle();
        if (self.performanceView != nullptr)
            self.performanceView->setProject (self.project);
        self.setStatus ("New project created");
    });
}

void MainComponent::startFreshSongAndTempo()
{
    {
        // Held while the sections and the song mode change, so that code taking the same lock sees
        // either the old song or the empty one. The inner block releases it before the tempo is
        // set and the panel refreshed.
        const juce::ScopedLock sl (project->getClock().getLock());
        auto& song = project->getSongArrangement();
        song.clearSections();
        song.setSongMode (false);
    }
    // One tempo for the project and its fresh edit alike.
    project->setTempo (defaultProjectTempo);
    if (transportPanel != nullptr && transportPanel->arrangementPanel != nullptr)
        transportPanel->arrangementPanel->refreshEnableState();
}

void MainComponent::openProject()
{
    // Unsaved work is settled before the chooser appears. The safe pointer is tested again in each
    // callback, since the window may close while either box is up.
    promptToSaveIfDirty ([safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safeThis == nullptr)
            return;
        const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        FileChooserLauncher::launch ({ "Open Zarpo Project", start, projectPattern, FileChooserLauncher::Mode::open },
                                     [safeThis] (const juce::File& chosen)
                                     {
                                         if (safeThis != nullptr && chosen != juce::File())
                                             safeThis->loadProject (chosen);
                                     });
    });
}

void MainComponent::saveProject()
{
    // True for an untitled project and also for one whose file has since been deleted or moved.
    // Either way there is no file to write over, so the user picks a place.
    if (! currentProjectFile.existsAsFile())
    {
        saveProjectAs();
        return;
    }
    if (! saveProjectFile (currentProjectFile))
    {
        showPlainSaveFailed (currentProjectFile);
        return;
    }
    // Reached only after a successful write. A failed save leaves the history unmarked, so the
    // prompt still guards the work.
    undoHistory.markSaved();
    updateWindowTitle();
    addToRecentFiles (currentProjectFile);
    deleteRecoveryFile();
    setStatus ("Saved: " + currentProjectFile.getFileName());
    AccessibilityAnnouncer::announce ("Project saved", AccessibilityAnnouncer::Priority::medium);
}

void MainComponent::saveProjectAs()
{
    FileChooserLauncher::launch ({ projectChooserTitle, untitledProjectStart(), projectPattern, FileChooserLauncher::Mode::save },
                                 [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& chosen)
                                 {
                                     if (safeThis == nullptr || chosen == juce::File())
                                         return;
                                     auto& self = *safeThis;
                                     // Settled once, so the file written, the recent files, the
                                     // title and the recovery copy all go by the same path.
                                     const auto file = withProjectExtension (chosen);
                                     if (! self.saveProjectFile (file))
                                     {
                                         self.showPlainSaveFailed (file);
                                         return;
                                     }
                                     // The previous name's copy protects work that is now saved.
                                     const auto previousRecovery = self.getRecoveryFile();
                                     self.currentProjectFile = file;
                                     self.undoHistory.markSaved();
                                     self.updateWindowTitle();
                                     self.addToRecentFiles (file);
                                     self.deleteRecoveryFile();
                                     // Saving again under the same name gives the same recovery
                                     // path, which has just been dealt with. The comparison leaves
                                     // this step to a real change of name, such as "A.zpi" saved
                                     // as "B.zpi".
                                     if (previousRecovery.existsAsFile() && previousRecovery != self.getRecoveryFile())
                                     {
                                         previousRecovery.deleteFile();
                                         ZARPO_LOG (LogLevel::Debug, "Deleted recovery file: %s",
                                                    previousRecovery.getFullPathName().toRawUTF8());
                                     }
                                     self.setStatus ("Saved: " + file.getFileName());
                                 });
}

//==============================================================================
// Loading

bool MainComponent::loadProject (const juce::File& file, bool isLaunchFile)
{
    // A file that cannot load at all is refused before anything of the open project is dropped.
    // The one reading of the file: the tree it gave is what loads.
    juce::String whyNot;
    // No question about unsaved work is asked from here on; openProject has settled that before it
    // calls. A result of false covers two outcomes: a file refused here with the open project
    // intact, or content that failed later, with the project left empty.
    const auto root = readLoadableProject (file, whyNot);
    if (! root.isValid())
    {
        showLoadFailed (file, whyNot);
        return false;
    }

    // The launch file replaces a project nobody worked on yet: a copy a crash left stays for the
    // start-up check to offer.
    if (! isLaunchFile)
        deleteRecoveryFile();
    clearProject();

    if (! project->loadFromTree (root, file))
    {
        // The project is empty now: untitled and clean, so Save never writes it over the file.
        currentProjectFile = juce::File();
        undoHistory.clear();
        undoHistory.pushSnapshot (project->getState());
        undoHistory.markSaved();
        updateWindowTitle();
        showLoadFailed (file, "Its content could not be restored; the project is empty.");
        return false;
    }

    // Set once the content is in, so a failed load never makes this file the target of Save. The
    // nodes are then reconnected before the canvas and panels are built from them, in the same
    // order as in restoreFromState.
    currentProjectFile = file;
    project->reconnectNodesAfterLoad();
    RebuiltPluginsNotice::showIfAny (*project, file, this);
    repopulateCanvasFromProjectState();
    reattachOscNodesToService();

    // Repopulating the canvas has just set this pointer from the loaded nodes, so null means that
    // the file held no Mixer. In that case one is made and the plug-in nodes are joined to it.
    if (mixerNode != nullptr)
    {
        refreshMixerPanelAndBindings();
    }
    else
    {
        ensureMixerNode();
        // Collected first, so that connecting does not happen in the middle of a walk over the
        // project's own node list.
        std::vector<PluginNode*> plugins;
        for (const auto& node : project->getNodes())
            if (node->getType() == CompositionNode::Type::Plugin)
                if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
                    plugins.push_back (plugin);
        for (auto* plugin : plugins)
            connectToMixer (plugin);
        // Needed again because the earlier sync found no Mixer, and the plug-ins have been
        // connected to the new one since then.
        syncMixerNodeFromProject();
        refreshMixerPortCountFromProject();
        refreshMixerPanelAndBindings();
    }

    refreshModPanelAndBindings();
    if (transportPanel != nullptr && transportPanel->arrangementPanel != nullptr)
        transportPanel->arrangementPanel->refreshEnableState();
    if (performanceView != nullptr)
        performanceView->setProject (project);

    // Taken after a missing Mixer has been added, so that the addition belongs to the first undo
    // state and does not count as an unsaved change.
    undoHistory.clear();
    undoHistory.pushSnapshot (project->getState());
    undoHistory.markSaved();

    addToRecentFiles (file);
    updateWindowTitle();

    setStatus ("Loaded: " + file.getFileName());
    AccessibilityAnnouncer::announce ("Project loaded: " + file.getFileNameWithoutExtension(), AccessibilityAnnouncer::Priority::medium);
    ZARPO_LOG (LogLevel::Info, "Loaded project: %s", file.getFullPathName().toRawUTF8());

    if (const auto details = project->getProjectDetails(); details.isNotEmpty())
    {
        // Posted, so the box opens from the message loop after the load has returned. The title
        // and text are captured as copies, and the window is checked again when the message
        // arrives.
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MainComponent> (this),
                                          title = file.getFileNameWithoutExtension(), details]
        {
            if (safeThis != nullptr)
                AlertLauncher::show ({ title, details, { "OK" }, juce::MessageBoxIconType::NoIcon, safeThis.getComponent() });
        });
    }
    return true;
}

//==============================================================================
// Emptying and restoring

void MainComponent::clearProject()
{
    // The order matters. Bindings, editor, canvas boxes and mixer strips are dropped while the
    // nodes still exist, then the project is cleared, and only then are the Mixer pointers set to
    // null and the panels refreshed from the empty project.
    if (ccBindingManager != nullptr)
        ccBindingManager->clearAllBindings();
    dropRecordArm();
    closeEditor();
    canvas->clearNodes();
    if (mixerPanel != nullptr)
        mixerPanel->invalidateAllStrips();
    if (modPanel != nullptr)
        modPanel->refresh();
    project->clear();
    if (modPanel != nullptr)
        modPanel->refresh();
    mixerNode = nullptr;
    if (mixerPanel != nullptr)
        mixerPanel->mixerNode = nullptr;
    auto& scenes = project->getSceneManager();
    for (int i = 0; i < SceneManager::numScenes; ++i)
        scenes.clearScene (i);
    if (scenePanel != nullptr)
        scenePanel->refreshSlotStates();
    if (mixerPanel != nullptr)
        mixerPanel->refresh();
    if (transportPanel != nullptr && transportPanel->arrangementPanel != nullptr)
    {
        transportPanel->arrangementPanel->setScrollOffset (0);
        transportPanel->arrangementPanel->repaint();
    }
    // Closing the editor has reset the bottom panel's mode, so the layout is worked out anew.
    resized();
}

void MainComponent::restoreFromState (const juce::ValueTree& state)
{
    // Playback stops before the nodes are taken away. The undo history and currentProjectFile are
    // left alone, because this is still the same project at another moment.
    project->stop();
    dropRecordArm();
    closeEditor();
    canvas->clearNodes();
    if (mixerPanel != nullptr)
        mixerPanel->invalidateAllStrips();
    project->resetNodes();
    mixerNode = nullptr;
    if (mixerPanel != nullptr)
        mixerPanel->mixerNode = nullptr;

    // A state that throws midway may leave some of its nodes behind. Both handlers empty the node
    // list again, so what follows shows an empty project and not half of one, and the exception
    // does not leave this method.
    try
    {
        project->setState (state);
        project->reconnectNodesAfterLoad();
    }
    catch (const std::exception& e)
    {
        ZARPO_LOG (LogLevel::Error, "Exception restoring state (undo/redo): %s", e.what());
        project->resetNodes();
    }
    catch (...)
    {
        ZARPO_LOG (LogLevel::Error, "Unknown exception restoring state (undo/redo)");
        project->resetNodes();
    }

    // Runs after a failure too: with no nodes it sets the Mixer pointers to null and leaves the
    // cleared canvas empty.
    repopulateCanvasFromProjectState();
    reattachOscNodesToService();
    refreshMixerPanelAndBindings();
    refreshModPanelAndBindings();
    if (transportPanel != nullptr && transportPanel->arrangementPanel != nullptr)
        transportPanel->arrangementPanel->refreshEnableState();
    resized();
}

//==============================================================================
// Showing the project again

void MainComponent::repopulateCanvasFromProjectState()
{
    // Expects a cleared canvas. It adds a box for each node without looking for one that is
    // already there, so the callers empty the canvas first.
    if (project->getNodes().empty())
    {
        mixerNode = nullptr;
        if (mixerPanel != nullptr)
            mixerPanel->mixerNode = nullptr;
    }
    else
    {
        for (const auto& node : project->getNodes())
            canvas->addNode (node.get());
        syncMixerNodeFromProject();
        refreshMixerPortCountFromProject();
    }
    // Cables come after all the boxes, because both ends must be found on the canvas before one
    // can be drawn.
    rebuildCanvasConnectionsFromProject();
    canvas->applyGroupVisibility();
    if (scenePanel != nullptr)
        scenePanel->setProject (project);
    updateMasterKeyUI();
}

void MainComponent::rebuildCanvasConnectionsFromProject()
{
    // Looked up by id once per node, so a large project's cables come back in linear time.
    std::unordered_map<juce::Uuid, CompositionNode*> nodesById;
    // If two nodes had the same id, emplace would keep the first, and cables to that id would lead
    // there.
    for (const auto& node : project->getNodes())
        nodesById.emplace (node->id, node.get());

    for (const auto& node : project->getNodes())
    {
        auto* from = canvas->findNodeComponentForNode (node.get());
        // Outputs alone are enough: a connection is listed at both of its ends, so walking the
        // inputs as well would draw its cable twice.
        for (const auto& connection : node->getOutputs())
        {
            const auto found = nodesById.find (connection.targetId);
            auto* target = found != nodesById.end() ? found->second : nullptr;
            auto* to = target != nullptr ? canvas->findNodeComponentForNode (target) : nullptr;
            // A connection whose target id matches no node, or whose node has no box, is skipped
            // and the rest are still drawn. Note the argument order: the target port comes before
            // the source port.
            if (from != nullptr && to != nullptr)
                canvas->createVisualConnection (from, to, connection.targetPort, connection.sourcePort);
        }
    }
}

void MainComponent::reattachOscNodesToService()
{
    // Nodes made by a load or an undo are new objects that do not know this window's service or
    // note handler, so this is repeated after both. The handler captures a bare this and therefore
    // must not be called once the window is gone.
    for (const auto& node : project->getNodes())
    {
        if (auto* input = dynamic_cast<OscInputNode*> (node.get()))
        {
            input->attachToService (oscService.get());
            input->onOscNote = [this] (OscInputNode& source, int note, float velocity, bool isNoteOn)
            { routeOscNote (source, note, velocity, isNoteOn); };
        }
        else if (auto* output = dynamic_cast<OscOutputNode*> (node.get()))
        {
            output->oscService = oscService.get();
        }
    }
}

// Shows a project that this window did not load through loadProject. Standalone, it is shown as it
// is; in plug-in mode, a missing Mixer and a missing input node are added as well.
void MainComponent::rebuildCanvasFromProject()
{
    canvas->clearNodes();
    if (modPanel != nullptr)
        modPanel->setModulationMatrix (&project->getModulationMatrix());
    if (! pluginMode)
    {
        // The standalone window's first showing of the project it built.
        repopulateCanvasFromProjectState();
        refreshMixerPanelAndBindings();
        refreshModPanelAndBindings();
        if (performanceView != nullptr)
            performanceView->setProject (project);
        return;
    }

    repopulateCanvasFromProjectState();
    if (mixerNode == nullptr)
        ensureMixerNode();

    // Decides both which kind of input is looked for and which is made below: audio for the effect
    // variant, MIDI otherwise. Without a processor it counts as not being the effect variant.
    const bool effectVariant = processor != nullptr && processor->isEffectVariant();
    bool hasInput = false;
    for (const auto& node : project->getNodes())
        if (effectVariant ? dynamic_cast<AudioInputNode*> (node.get()) != nullptr
                          : dynamic_cast<MidiInputNode*> (node.get()) != nullptr)
            hasInput = true;

    if (! hasInput)
    {
        std::unique_ptr<CompositionNode> input;
        if (effectVariant)
            input = std::make_unique<AudioInputNode>();
        else
            input = std::make_unique<MidiInputNode>();
        input->name = effectVariant ? "Audio Input" : "MIDI Input";
        input->posX = 100.0f;
        input->posY = 150.0f;
        canvas->addNode (input.get());
        // The move hands over ownership but leaves the node at the same address, so the pointer
        // the canvas was given just before stays good. The local pointer is empty afterwards,
        // hence the use of the returned one.
        auto* added = project->addNode (std::move (input));
        if (effectVariant)
            project->wireUpAudioInput (dynamic_cast<AudioInputNode*> (added));
    }

    // The Mixer may have been made after the canvas was repopulated, so the pointers and the port
    // count are brought up to date once more.
    syncMixerNodeFromProject();
    refreshMixerPortCountFromProject();
    if (mixerPanel != nullptr)
        mixerPanel->refresh();
}
} // namespace zarpo
