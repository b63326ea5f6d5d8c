#include "ui/MainComponent.h"

#include "core/Crash.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/DeviceManager.h"
#include "engine/Engine.h"
#include "ui/ZarpoEngine.h"
#include "ui/canvas/NodeCanvas.h"

#include <cmath>

namespace zarpo
{
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (runCommand (shortcutManager.getCommandForKey (key)))
        return true;
    // While the computer keyboard plays, its note keys belong to it (keyStateChanged plays them).
    if (qwertyEnabled && ! key.getModifiers().isCtrlDown())
    {
        const auto character = juce::CharacterFunctions::toUpperCase (key.getTextCharacter() != 0 ? key.getTextCharacter()
                                                                                                  : (juce::juce_wchar) key.getKeyCode());
        return character != 0 && juce::String (musicKeys).containsChar (character);
    }
    return false;
}

bool MainComponent::runCommand (const juce::String& id)
{
    if (id.isEmpty())
        return false;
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
        if (primary != nullptr)
            setStatus ("Not available yet");
    }
    else if (id.startsWith ("saveScene"))
    {
        const int n = id.getTrailingIntValue() - 1;
        if (n >= 0 && n < 16)
            project->getSceneManager().captureScene (n, *project);
    }
    else if (id.startsWith ("recallScene"))
    {
        const int n = id.getTrailingIntValue() - 1;
        if (n >= 0 && n < 16 && project->getSceneManager().isScenePopulated (n))
            project->getSceneManager().recallScene (n, *project, 0.0);
    }
    else if (id == "newProject" || id == "openProject" || id == "saveProject" || id == "saveProjectAs" || id == "exportAudio"
             || id == "midiSettings" || id == "oscSettings" || id == "copy" || id == "cut" || id == "paste" || id == "groupNodes"
             || id == "ungroupNode" || id == "showDocs" || id == "togglePerformance")
        setStatus ("Not available yet");
    else
        return false;
    return true;
}

bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return keyPressed (key);
}

//==============================================================================
void MainComponent::pushUndoSnapshot()
{
    undoSnapshotPending = false;
    undoHistory.pushSnapshot (project->getState());
    updateWindowTitle();
}

void MainComponent::performUndo()
{
    if (! canUndo())
        return;
    if (const auto state = undoHistory.undo(); state.isValid())
    {
        restoreFromState (state);
        updateWindowTitle();
    }
}

void MainComponent::performRedo()
{
    if (! canRedo())
        return;
    if (const auto state = undoHistory.redo(); state.isValid())
    {
        restoreFromState (state);
        updateWindowTitle();
    }
}

juce::String MainComponent::windowTitleFor (const juce::File& projectFile, bool dirty)
{
    juce::String title = "Zarpo v1.0.0 beta 6";
    if (projectFile.existsAsFile())
        title << " - " << projectFile.getFileNameWithoutExtension();
    if (dirty)
        title << " *";
    return title;
}

void MainComponent::updateWindowTitle()
{
    crash::setActiveProjectFile (currentProjectFile);
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        window->setName (windowTitleFor (currentProjectFile, undoHistory.isDirty()));
}

void MainComponent::timerCallback()
{
    if (undoSnapshotPending)
        pushUndoSnapshot();

    const auto load = getTracktionEngine().getDeviceManager().getCpuUsage();
    cpuLabel.setText ("CPU " + juce::String ((int) std::lround (load * 100.0)) + "%", juce::dontSendNotification);

    if (! audioInitErrorShown && engine != nullptr && engine->audioInitFailed)
    {
        audioInitErrorShown = true;
        setStatus ("Audio init failed (" + engine->audioBackendInfo + ")  -  open File > Audio Settings");
        ZARPO_LOG (LogLevel::Warn, "Audio init failed: %s", engine->audioBackendInfo.toRawUTF8());
    }

    if (++autosaveTickCount > autosaveTicks - 1)
    {
        autosaveTickCount = 0;
        if (onAutosave)
            onAutosave();
        else
            performAutosave();
    }
}
} // namespace zarpo
