#include "ui/editors/PluginEditorPanel.h"

#include "composition/PluginNode.h"

namespace zarpo
{
PluginEditorPanel::PluginEditorPanel (CompositionNode* node) : NodeEditorPanel (node)
{
    addAndMakeVisible (useAsMidiEffectButton);
    if (auto* plugin = dynamic_cast<PluginNode*> (node))
        useAsMidiEffectButton.setToggleState (plugin->isMidiEffect, juce::dontSendNotification);
    useAsMidiEffectButton.onClick = [this] { midiEffectModeSwitched(); };
}

void PluginEditorPanel::resized()
{
    useAsMidiEffectButton.setBounds (8, 36, 160, 24);
}

void PluginEditorPanel::midiEffectModeSwitched()
{
    auto* plugin = dynamic_cast<PluginNode*> (node);
    // The main window may replace this panel from the callback; it does so only once this
    // handler has returned, so the edit is still reported from here.
    if (onMidiEffectModeChanged && plugin != nullptr)
        onMidiEffectModeChanged (plugin);
    if (onNodeEdited)
        onNodeEdited (true);
}
} // namespace zarpo
