/*
 * Answers the engine's calls for plug-in windows and message boxes. Windows are built by
 * PluginWindow, and a request to rebuild an editor goes to the plug-in's open PluginWindow if it
 * has one, otherwise to the base class. Each alert method tests showsAlerts first, so with alerts
 * off it returns at once without opening a box.
 */
#include "ui/windows/ExtendedUIBehaviour.h"

#include "engine/Plugin.h"
#include "ui/windows/PluginWindow.h"

namespace zarpo
{
ExtendedUIBehaviour::ExtendedUIBehaviour (bool showsAlertsToUse) : showsAlerts (showsAlertsToUse) {}
ExtendedUIBehaviour::~ExtendedUIBehaviour() = default;

std::unique_ptr<juce::Component> ExtendedUIBehaviour::createPluginWindow (engine::PluginWindowState& state)
{
    return PluginWindow::create (state.plugin);
}

void ExtendedUIBehaviour::recreatePluginWindowContentAsync (engine::Plugin& plugin)
{
    // The window state may be missing, hold no window, or hold another kind of component; all
    // three cases fall through to the base class.
    if (plugin.windowState != nullptr)
        if (auto* window = dynamic_cast<PluginWindow*> (plugin.windowState->pluginWindow.get()))
        {
            window->recreateEditorAsync();
            return;
        }
    engine::UIBehaviour::recreatePluginWindowContentAsync (plugin);
}

void ExtendedUIBehaviour::showWarningAlert (const juce::String& title, const juce::String& message)
{
    if (! showsAlerts)
        return;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message, {},
                                            juce::TopLevelWindow::getActiveTopLevelWindow());
}

bool ExtendedUIBehaviour::showOkCancelAlertBox (const juce::String& title, const juce::String& message,
                                                const juce::String& ok, const juce::String& cancel)
{
    if (! showsAlerts)
        return true;
    // With no callback given, JUCE runs the box modally, so the caller waits here for the answer.
    // Empty button texts are replaced by translated defaults.
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, message,
                                               ok.isEmpty() ? TRANS ("OK") : ok, cancel.isEmpty() ? TRANS ("Cancel") : cancel,
                                               juce::TopLevelWindow::getActiveTopLevelWindow(), nullptr);
}

int ExtendedUIBehaviour::showYesNoCancelAlertBox (const juce::String& title, const juce::String& message,
                                                  const juce::String& yes, const juce::String& no, const juce::String& cancel)
{
    // JUCE numbers the answers of this box 1 for Yes, 2 for No and 0 for Cancel, so the silent
    // answer is Yes.
    if (! showsAlerts)
        return 1;
    return juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::NoIcon, title, message,
                                                  yes.isEmpty() ? TRANS ("Yes") : yes, no.isEmpty() ? TRANS ("No") : no,
                                                  cancel.isEmpty() ? TRANS ("Cancel") : cancel,
                                                  juce::TopLevelWindow::getActiveTopLevelWindow(), nullptr);
}
} // namespace zarpo
