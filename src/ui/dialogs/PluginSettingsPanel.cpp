#include "ui/dialogs/PluginSettingsPanel.h"

namespace zarpo
{
void PluginSettingsPanel::showAsDialog (juce::AudioPluginFormatManager& formats, juce::PropertiesFile* settings, juce::Component* parent)
{
    juce::ignoreUnused (formats, settings);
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
