#include "ui/MainComponent.h"

#include "core/Crash.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/DeviceManager.h"
#include "engine/Engine.h"
#include "ui/ZarpoEngine.h"

#include <cmath>

namespace zarpo
{
bool MainComponent::keyPressed (const juce::KeyPress&)
{
    return false;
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
    }
}
} // namespace zarpo
