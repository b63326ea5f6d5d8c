#include "ui/dialogs/ShortcutEditorPanel.h"

namespace zarpo
{
void ShortcutEditorPanel::showAsDialog (KeyboardShortcutManager& shortcuts, juce::Component* parent)
{
    juce::ignoreUnused (shortcuts);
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
