#include "ui/MainComponent.h"

#include "composition/PluginNode.h"
#include "core/AtomicXmlFile.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "engine/OutsideText.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/common/AlertLauncher.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/views/MixerPanel.h"

#include <algorithm>

namespace zarpo
{
//==============================================================================
// Recovery
//
// While the project has unsaved changes a copy of its tree is written once a minute to a file
// named after the project's file; the next start offers the newest copy and then deletes them all.

namespace
{
const juce::Identifier recoveryTimestampKey ("_recoveryTimestamp");
const juce::Identifier recoveryOriginalFileKey ("_recoveryOriginalFile");
} // namespace

juce::File MainComponent::getRecoveryDir() const
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Zarpo").getChildFile ("recovery");
}

juce::String MainComponent::recoveryFileNameFor (const juce::File& projectFile)
{
    if (! projectFile.existsAsFile())
        return "untitled.zpi.recovery";
    return juce::String::toHexString (projectFile.getFullPathName().hashCode64()) + ".zpi.recovery";
}

juce::File MainComponent::getRecoveryFile() const
{
    return getRecoveryDir().getChildFile (recoveryFileNameFor (currentProjectFile));
}

void MainComponent::deleteRecoveryFile()
{
    const auto file = getRecoveryFile();
    if (! file.existsAsFile())
        return;
    file.deleteFile();
    ZARPO_LOG (LogLevel::Debug, "Deleted recovery file: %s", file.getFullPathName().toRawUTF8());
}

void MainComponent::performAutosave()
{
    if (pluginMode || ! undoHistory.isDirty())
        return;

    auto tree = project->getState();
    tree.setProperty (recoveryTimestampKey, juce::Time::getCurrentTime().toISO8601 (true), nullptr);
    tree.setProperty (recoveryOriginalFileKey, currentProjectFile == juce::File() ? juce::String() : currentProjectFile.getFullPathName(),
                      nullptr);

    const auto file = getRecoveryFile();
    const auto folder = file.getParentDirectory();
    const bool written = (folder.isDirectory() || folder.createDirectory().wasOk()) && AtomicXmlFile::write (tree, file);
    if (written)
        ZARPO_LOG (LogLevel::Debug, "Autosaved recovery file: %s", file.getFullPathName().toRawUTF8());
    else
        ZARPO_LOG (LogLevel::Error, "Failed to write recovery file: %s", file.getFullPathName().toRawUTF8());
}

void MainComponent::checkForRecoveryFiles()
{
    ++recoveryCheckCount;
    if (pluginMode)
        return;

    const auto folder = getRecoveryDir();
    if (! folder.isDirectory())
        return;

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.zpi.recovery");
    if (files.isEmpty())
        return;
    std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                      { return a.getLastModificationTime() > b.getLastModificationTime(); });

    // The newest copy that reads is offered; one that does not is deleted alone and the next
    // newest tried, each once.
    juce::ValueTree tree;
    juce::Array<juce::File> listed;
    for (const auto& file : files)
    {
        const auto xml = engine::outsidetext::parseXmlFile (file);
        if (xml == nullptr)
        {
            ZARPO_LOG (LogLevel::Error, "Corrupted recovery file, deleting: %s", file.getFullPathName().toRawUTF8());
            file.deleteFile();
            continue;
        }
        tree = juce::ValueTree::fromXml (*xml);
        if (! tree.isValid() || ! tree.hasType ("ZarpoProject"))
        {
            tree = {};
            file.deleteFile();
            continue;
        }
        break;
    }
    for (const auto& file : files)
        if (file.existsAsFile())
            listed.add (file);
    if (! tree.isValid())
        return;

    const auto timestamp = tree.getProperty (recoveryTimestampKey).toString();
    const auto recordedPath = tree.getProperty (recoveryOriginalFileKey).toString();
    tree.removeProperty (recoveryTimestampKey, nullptr);
    tree.removeProperty (recoveryOriginalFileKey, nullptr);

    juce::String message = "A recovery file was found";
    if (recordedPath.isNotEmpty())
        message << " for \"" << juce::File::createFileWithoutCheckingPath (recordedPath).getFileName() << "\"";
    if (timestamp.isNotEmpty())
        message << " (saved " << timestamp << ")";
    message << ".\n\nWould you like to recover this session?";

    AlertLauncher::show ({ "Recover Unsaved Work", message, { "Recover", "Discard" }, juce::MessageBoxIconType::QuestionIcon, this },
                         [safeThis = juce::Component::SafePointer<MainComponent> (this), tree, recordedPath, listed] (int answer)
                         {
                             if (safeThis == nullptr)
                                 return;
                             if (answer == 0)
                                 safeThis->recoverFromTree (tree, recordedPath);
                             for (const auto& file : listed)
                                 file.deleteFile();
                         });
}

void MainComponent::recoverFromTree (juce::ValueTree tree, const juce::String& recordedPath)
{
    clearProject();
    project->setState (tree);
    for (const auto& node : project->getNodes())
        canvas->addNode (node.get());
    syncMixerNodeFromProject();
    project->reconnectNodesAfterLoad();
    reattachOscNodesToService();
    refreshMixerPortCountFromProject();
    rebuildCanvasConnectionsFromProject();
    canvas->applyGroupVisibility();

    if (mixerNode == nullptr)
    {
        ensureMixerNode();
        std::vector<PluginNode*> plugins;
        for (const auto& node : project->getNodes())
            if (node->getType() == CompositionNode::Type::Plugin)
                if (auto* plugin = dynamic_cast<PluginNode*> (node.get()))
                    plugins.push_back (plugin);
        for (auto* plugin : plugins)
            connectToMixer (plugin);
    }

    refreshMixerPanelAndBindings();
    refreshModPanelAndBindings();

    if (juce::File::isAbsolutePath (recordedPath))
        currentProjectFile = juce::File (recordedPath);

    // Not marked saved: the recovered work still has to be saved by the user.
    undoHistory.clear();
    undoHistory.pushSnapshot (project->getState());
    updateMasterKeyUI();
    updateWindowTitle();
    setStatus ("Recovered unsaved work");
    ZARPO_LOG (LogLevel::Info, "Recovered project from autosave");
}
} // namespace zarpo
