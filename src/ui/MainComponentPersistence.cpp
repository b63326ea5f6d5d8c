#include "ui/MainComponent.h"

#include "core/WaylandScaleHelper.h"
#include "engine/PrivateFolder.h"
#include "ui/ZarpoMenuModel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/widgets/PanelSplitter.h"
#include "ui/windows/WindowPlacement.h"

#include <ZarpoBinaryData.h>

#include "composition/PluginNode.h"
#include "core/AtomicXmlFile.h"
#include "core/Logger.h"
#include "core/PreferencesFile.h"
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

    // The same tree a save writes, the engine's edit included, so a recovery sounds as the work did.
    auto tree = project->getState();
    project->appendEditStateTo (tree);
    tree.setProperty (recoveryTimestampKey, juce::Time::getCurrentTime().toISO8601 (true), nullptr);
    tree.setProperty (recoveryOriginalFileKey, currentProjectFile == juce::File() ? juce::String() : currentProjectFile.getFullPathName(),
                      nullptr);

    const auto file = getRecoveryFile();
    AtomicXmlFile::removeStaleTemporaries (file);
    const auto folder = file.getParentDirectory();
    const bool written = (folder.isDirectory() || folder.createDirectory().wasOk()) && AtomicXmlFile::write (tree, file);
    if (written)
        ZARPO_LOG (LogLevel::Debug, "Autosaved recovery file: %s", file.getFullPathName().toRawUTF8());
    else
        ZARPO_LOG (LogLevel::Error, "Failed to write recovery file: %s", file.getFullPathName().toRawUTF8());
}

void MainComponent::checkForRecoveryFiles (std::function<void()> then)
{
    ++recoveryCheckCount;
    // What follows the offer runs on every way out, the offer's answer included.
    const auto finish = [&then]
    {
        if (then)
            then();
    };
    if (pluginMode)
        return finish();

    const auto folder = getRecoveryDir();
    if (! folder.isDirectory())
        return finish();

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.zpi.recovery");
    if (files.isEmpty())
        return finish();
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
        return finish();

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
                         [safeThis = juce::Component::SafePointer<MainComponent> (this), tree, recordedPath, listed, then] (int answer)
                         {
                             if (safeThis == nullptr)
                                 return;
                             if (answer == 0)
                                 safeThis->recoverFromTree (tree, recordedPath);
                             for (const auto& file : listed)
                                 file.deleteFile();
                             if (then)
                                 then();
                         });
}

void MainComponent::recoverFromTree (juce::ValueTree tree, const juce::String& recordedPath)
{
    clearProject();
    // A copy that holds the edit brings it back whole; an older one without starts from a fresh edit.
    project->rebuildEditFromState (tree);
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

//==============================================================================
// Preferences
//
// A few settings of the standalone program and its last ten projects survive between runs in the
// settings folder: "preferences.xml" and "recent.txt", each replaced whole through a temporary file.

juce::File MainComponent::getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Zarpo");
}

void MainComponent::saveUserPreferences()
{
    // A host's instance keeps its hands off the standalone program's settings.
    if (pluginMode)
        return;

    const auto target = getSettingsFolder().getChildFile (PreferencesFile::fileName);
    PreferencesFile::Values values;
    values.modPanelVisible = modPanelVisible;
    values.modPanelWidth = modPanelWidth;
    values.uiScaleFactor = (double) uiScale;
    values.uiScaleUserSet = uiScaleUserSet;
    values.tooltipsEnabled = tooltipsEnabled;
    values.welcomeShown = welcomeShown;
    values.countInEnabled = countInEnabled;
    values.themeId = ZarpoLookAndFeel::getActiveThemeId();
    // The frame's top left, where a window manager puts it back, with the window's own size.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
    {
        const auto frame = WindowPlacement::frameOf (*window);
        values.window = PreferencesFile::WindowBounds { frame.getX(), frame.getY(), frame.getWidth(), frame.getHeight() };
    }
    if (shortcutManager.hasCustomBindings())
        values.shortcuts = shortcutManager.getState();

    AtomicXmlFile::removeStaleTemporaries (target);
    if (! PreferencesFile::write (values, target))
        ZARPO_LOG (LogLevel::Warn, "Failed to save preferences to %s", target.getFullPathName().toRawUTF8());
}

void MainComponent::loadUserPreferences()
{
    // Missing or damaged (then kept aside): every value keeps its start value.
    const auto read = PreferencesFile::read (getSettingsFolder().getChildFile (PreferencesFile::fileName));
    if (! read.has_value())
        return;
    const auto& prefs = *read;

    // 1. The modulation panel.
    modPanelVisible = prefs.modPanelVisible;
    if (modPanel != nullptr)
        modPanel->setVisible (modPanelVisible);
    modMatrixButton.setToggleState (modPanelVisible, juce::dontSendNotification);
    modPanelWidth = juce::jlimit (modPanelMinWidth, modPanelMaxWidth, prefs.modPanelWidth.value_or (modPanelWidth));
    if (modPanelSplitter != nullptr)
    {
        modPanelSplitter->setVisible (modPanelVisible);
        modPanelSplitter->currentWidth = modPanelWidth;
    }

    // 2. The UI scale: a scale forced through the environment wins.
    const auto scale = juce::jlimit (minUIScale, maxUIScale, (float) prefs.uiScaleFactor);
    const bool differs = std::abs (scale - 1.0f) > 0.01f;
    uiScaleUserSet = prefs.uiScaleUserSet || differs;
    juce::Component::SafePointer<MainComponent> self (this);
    if (! WaylandScaleHelper::hasUserScale() && differs)
    {
        uiScale = scale;
        juce::MessageManager::callAsync ([self, scale]
        {
            if (self != nullptr)
                self->setUIScale (scale, false);
        });
    }

    // 3. The window, when a usable size was saved.
    if (prefs.window.has_value())
    {
        const juce::Rectangle<int> saved (prefs.window->x, prefs.window->y, prefs.window->width, prefs.window->height);
        if (saved.getWidth() > 400 && saved.getHeight() > 300)
            juce::MessageManager::callAsync ([self, saved]
            {
                if (self != nullptr)
                    self->applySavedWindowBounds (saved);
            });
    }

    // 4. Tooltips.
    tooltipsEnabled = prefs.tooltipsEnabled;
    if (tooltipsEnabled)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);
    else
        tooltipWindow.reset();

    // 5. Count-in and the welcome dialog.
    countInEnabled = prefs.countInEnabled;
    welcomeShown = prefs.welcomeShown;

    // 6. Custom shortcuts.
    if (prefs.shortcuts != nullptr)
        shortcutManager.setState (prefs.shortcuts.get());

    // 7. The theme: selected at once, the windows recoloured once the set-up has returned.
    const auto themeId = prefs.themeId;
    if (themeId != ZarpoLookAndFeel::getActiveThemeId())
    {
        ZarpoLookAndFeel::setActiveThemeById ((ThemeId) themeId);
        if (auto* look = dynamic_cast<ZarpoLookAndFeel*> (&getLookAndFeel()))
            look->setDefaultColours();
        juce::MessageManager::callAsync ([self, themeId]
        {
            if (self != nullptr)
                self->applyTheme (themeId);
        });
    }
    resized();
}

void MainComponent::applySavedWindowBounds (juce::Rectangle<int> saved)
{
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    if (window == nullptr)
        return;
    // On the display it was on, fitted to that display; off every display, centred on the main one.
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
    {
        const auto area = display.totalArea;
        if (area.getWidth() > 0 && area.getHeight() > 0 && saved.getX() < area.getRight() && saved.getY() < area.getBottom()
            && area.getX() < saved.getRight() && area.getY() < saved.getBottom())
        {
            const auto placed = WindowPlacement::fittedInto (saved, display.userArea);
            WindowPlacement::placeFrame (*window, placed);
            ZARPO_LOG (LogLevel::Info, "Window placed at %d,%d, %dx%d", placed.getX(), placed.getY(), placed.getWidth(), placed.getHeight());
            return;
        }
    }
    const auto size = WindowPlacement::fitted ({ saved.getWidth(), saved.getHeight() }, WindowPlacement::screenArea());
    window->centreWithSize (size.x, size.y);
    ZARPO_LOG (LogLevel::Info, "Window placed in the middle, %dx%d", size.x, size.y);
}

void MainComponent::loadRecentFilesList()
{
    const auto folder = getSettingsFolder();
    if (! folder.isDirectory())
        folder.createDirectory();
    const auto file = folder.getChildFile (PreferencesFile::recentFileName);
    const auto text = PreferencesFile::readRecentList (file);
    if (text.isNotEmpty())
        recentFiles.restoreFromString (text);
    removeStaleTemporariesAtStart();
}

void MainComponent::removeStaleTemporariesAtStart()
{
    // What saves that were killed midway left beside this program's own files and the projects
    // it opened last.
    const auto folder = getSettingsFolder();
    juce::Array<juce::File> targets { folder.getChildFile (PreferencesFile::fileName), folder.getChildFile (PreferencesFile::recentFileName),
                                      getRecoveryDir().getChildFile ("untitled.zpi.recovery") };
    for (const auto& recovery : getRecoveryDir().findChildFiles (juce::File::findFiles, false, "*.zpi.recovery"))
        targets.add (recovery);
    for (int i = 0; i < recentFiles.getNumFiles(); ++i)
        targets.add (recentFiles.getFile (i));
    int removed = 0;
    for (const auto& target : targets)
        removed += AtomicXmlFile::removeStaleTemporaries (target);
    if (removed > 0)
        ZARPO_LOG (LogLevel::Info, "Removed %d temporary files left by interrupted saves", removed);
}

void MainComponent::saveRecentFilesList()
{
    const auto target = getSettingsFolder().getChildFile (PreferencesFile::recentFileName);
    if (! PreferencesFile::writeRecentList (recentFiles.toString(), target))
        ZARPO_LOG (LogLevel::Warn, "Failed to save recent files list to %s", target.getFullPathName().toRawUTF8());
    if (menuModel != nullptr)
        menuModel->menuItemsChanged();
}

void MainComponent::addToRecentFiles (const juce::File& file)
{
    recentFiles.addFile (file);
    saveRecentFilesList();
}

void MainComponent::openRecentFile (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        recentFiles.removeFile (file);
        saveRecentFilesList();
        setStatus ("File not found: " + file.getFileName());
        return;
    }
    juce::Component::SafePointer<MainComponent> self (this);
    promptToSaveIfDirty ([self, file]
    {
        if (self != nullptr)
            self->loadProject (file);
    });
}

const juce::StringArray& MainComponent::getDemoProjectResources()
{
    static const juce::StringArray names { "AmbientDrift_zpi", "AlgorithmicBeats_zpi", "ArpeggioWorkshop_zpi", "ChoralStates_zpi",
                                           "EuclideanGrooves_zpi", "GranularTextures_zpi", "LiveCodeEnsemble_zpi", "MarkovPiano_zpi",
                                           "SlicerRemix_zpi", "StyleMorphing_zpi" };
    return names;
}

void MainComponent::loadDemoProject (int index)
{
    const auto& names = getDemoProjectResources();
    if (index < 0 || index >= names.size())
    {
        setStatus ("Demo project not found");
        return;
    }
    juce::Component::SafePointer<MainComponent> self (this);
    const auto resourceName = names[index];
    promptToSaveIfDirty ([self, resourceName]
    {
        if (self == nullptr)
            return;
        int size = 0;
        const auto* data = ZarpoBinaryData::getNamedResource (resourceName.toRawUTF8(), size);
        if (data == nullptr || size <= 0)
        {
            self->setStatus ("Failed to load demo project");
            return;
        }
        const auto shownName = ZarpoMenuModel::demoProjectTitle (resourceName);

        // The copy goes to this user's private temporary folder, never to a shared name others may own.
        const auto folder = engine::privatefolder::userRoot();
        // Named as the menu shows it, so the title of its details box reads the same.
        const auto copy = folder.getChildFile (shownName + ".zpi");
        if (folder == juce::File() || ! copy.replaceWithData (data, (size_t) size))
        {
            self->setStatus ("Failed to load demo project");
            return;
        }
        const auto recentBefore = self->recentFiles.toString();
        self->loadProject (copy);
        if (self == nullptr)
        {
            copy.deleteFile();
            return;
        }
        // The copy is gone in a moment: it must not stay among the recent files.
        self->recentFiles.removeFile (copy);
        if (self->recentFiles.toString() != recentBefore)
            self->saveRecentFilesList();
        self->currentProjectFile = juce::File();
        self->updateWindowTitle();
        self->setStatus ("Demo: " + shownName);
        copy.deleteFile();
    });
}
} // namespace zarpo
