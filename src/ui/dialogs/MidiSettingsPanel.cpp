#include "ui/dialogs/MidiSettingsPanel.h"

namespace zarpo
{
void MidiSettingsPanel::showAsDialog (MidiInputManager* inputManager, MidiCCBindingManager* bindings, juce::Component* parent)
{
    juce::ignoreUnused (inputManager, bindings);
    auto* text = new juce::Label ({}, "These settings are not available yet.");
    text->setJustificationType (juce::Justification::centred);
    text->setSize (360, 120);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (text);
    options.dialogTitle = dialogTitle;
    options.componentToCentreAround = parent;
    options.resizable = false;
    options.launchAsync();
}
} // namespace zarpo
