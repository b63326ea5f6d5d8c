#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
class PluginNode;

/** The docked editor of a hosted plug-in node: the "Use as MIDI Effect" switch. [msg] */
class PluginEditorPanel : public NodeEditorPanel
{
public:
    explicit PluginEditorPanel (CompositionNode* node);

    int getPreferredHeight() const override { return 210; }
    void resized() override;

    /** After the node moved to or from its MIDI-effect holding track; the panel reports the edit
        (onNodeEdited with true) once this has returned. */
    std::function<void (PluginNode*)> onMidiEffectModeChanged;

    /** What the switch runs once the node's mode changed: the callback, then the edit. */
    void midiEffectModeSwitched();

    juce::ToggleButton useAsMidiEffectButton { "Use as MIDI Effect" };
};
} // namespace zarpo
