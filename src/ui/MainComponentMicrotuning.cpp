/*
 * Puts the MTS-ESP tuning choices in a menu and carries them out on the project, with the result
 * shown in the status line. The menu is built from the project's current state, and the mode
 * change, the file loads and the reset all go through the project. A load only starts a file
 * choice; its callback does the work and may run after the method has returned, so it checks the
 * window and the project again. Without a project the menu is empty and the actions do nothing.
 */
#include "ui/MainComponent.h"

#include "ui/common/FileChooserLauncher.h"

#include "core/MTSManager.h"
#include "core/ZarpoProject.h"
#include "ui/ZarpoMenuModel.h"

namespace zarpo
{
juce::PopupMenu MainComponent::buildMTSSubMenu()
{
    juce::PopupMenu menu;
    if (project == nullptr)
        return menu;
    using Id = ZarpoMenuModel::ItemId;
    const auto mode = project->getMTSMode();
    // One flag ticks Master, enables the load and reset items and adds the client count. In Off or
    // Client the load and reset items are still listed, but greyed out.
    const bool master = mode == MTSMode::Master;
    menu.addItem (Id::mtsOff, "Off", true, mode == MTSMode::Off);
    menu.addItem (Id::mtsClient, "Client (use external master)", true, mode == MTSMode::Client);
    // Inside a host the host's own tuning tools lead; the plug-in only follows.
    menu.addItem (Id::mtsMaster, "Master (load .scl/.kbm files)", ! pluginModeMenus, master);
    menu.addSeparator();
    menu.addItem (Id::loadScale, "Load Scale (.scl)...", master);
    menu.addItem (Id::loadKeyboardMap, "Load Keyboard Map (.kbm)...", master);
    menu.addItem (Id::resetTuning, "Reset to 12-TET", master);
    menu.addSeparator();
    menu.addItem (Id::scaleName, "Scale: " + project->getMTSScaleName(), false);
    if (master)
        menu.addItem (Id::mtsClients, "Clients: " + juce::String (MTSManager::getInstance().getNumClients()), false);
    return menu;
}

void MainComponent::setMTSModeFromMenu (MTSMode mode)
{
    if (project == nullptr)
        return;
    // The mode is set before any text is built, because the source check, the scale name and the
    // mode read back below must describe the state after the change.
    project->setMTSMode (mode);
    if (mode == MTSMode::Client)
        setStatus (project->hasMTSTuningSource() ? "MTS-ESP Client - " + project->getMTSScaleName()
                                                 : juce::String ("MTS-ESP Client - No master detected"));
    else if (mode == MTSMode::Master)
        // Registering can fail (another master holds the role); the mode is then Off.
        setStatus (project->getMTSMode() == MTSMode::Master ? "MTS-ESP Master - " + project->getMTSScaleName()
                                                            : juce::String ("MTS-ESP: Failed to register as master"));
    else
        setStatus ("MTS-ESP: Off");
}

namespace
{
void chooseWithNativeDialog (std::unique_ptr<juce::FileChooser>&, const juce::String& title, const juce::String& wildcard,
                             std::function<void (const juce::File&)> chosen)
{
    // Through the program's one chooser door, which the test kit answers.
    FileChooserLauncher::launch ({ title, juce::File(), wildcard, FileChooserLauncher::Mode::open },
                                 [chosen = std::move (chosen)] (const juce::File& file)
                                 {
                                     // An empty File means nothing was picked: the callback is
                                     // skipped, and tuning and status stay as they were.
                                     if (file != juce::File())
                                         chosen (file);
                                 });
}
} // namespace

void MainComponent::loadMTSSCLFile()
{
    if (project == nullptr)
        return;
    // SafePointer turns null when the component is deleted, so a dialog that outlives the window
    // ends quietly. It is tested first, since the project is reached through it.
    auto onChosen = [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& file)
    {
        if (safeThis == nullptr || safeThis->project == nullptr || ! file.existsAsFile())
            return;
        // The name is read after the load, so the status shows the scale that has just come in.
        if (safeThis->project->loadMTSTuning (file))
            safeThis->setStatus ("MTS-ESP Master - " + safeThis->project->getMTSScaleName());
        else
            safeThis->setStatus ("MTS-ESP: Failed to load scale");
    };
    // When chooseFileToOpen is set it replaces the dialog and gets the same callback, so both
    // routes end in the same checks.
    if (chooseFileToOpen)
        chooseFileToOpen ("Load Scala Scale File", "*.scl", std::move (onChosen));
    else
        chooseWithNativeDialog (mtsFileChooser, "Load Scala Scale File", "*.scl", std::move (onChosen));
}

void MainComponent::loadMTSKBMFile()
{
    if (project == nullptr)
        return;
    auto onChosen = [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& file)
    {
        if (safeThis == nullptr || safeThis->project == nullptr || ! file.existsAsFile())
            return;
        // On success the status shows the scale's name, not that of the map file.
        if (safeThis->project->loadMTSKeyboardMapping (file))
            safeThis->setStatus ("MTS-ESP Master - " + safeThis->project->getMTSScaleName());
        else
            safeThis->setStatus ("MTS-ESP: Failed to load keyboard mapping");
    };
    if (chooseFileToOpen)
        chooseFileToOpen ("Load Keyboard Mapping File", "*.kbm", std::move (onChosen));
    else
        chooseWithNativeDialog (mtsFileChooser, "Load Keyboard Mapping File", "*.kbm", std::move (onChosen));
}

void MainComponent::resetMTSTuning()
{
    if (project == nullptr)
        return;
    project->resetMTSTuning();
    setStatus ("MTS-ESP Master - 12-TET");
}
} // namespace zarpo
