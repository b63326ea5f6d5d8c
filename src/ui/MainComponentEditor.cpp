#include "ui/MainComponent.h"

#include "composition/PluginNode.h"
#include "core/ZarpoProject.h"

namespace zarpo
{
void MainComponent::closeDockedEditor() {}

bool MainComponent::dockedEditorShows (const CompositionNode*) const { return false; }

void MainComponent::dockEditorFor (CompositionNode*) {}

void MainComponent::setMixerPageVisible (bool visible)
{
    mixerButton.setToggleState (visible, juce::dontSendNotification);
}

void MainComponent::hidePresetBrowser()
{
    presetsButton.setToggleState (false, juce::dontSendNotification);
}

void MainComponent::invalidateMixerStrips() {}

void MainComponent::bridgeIntoMixer (PluginNode*) {}
} // namespace zarpo
