#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <juce_events/juce_events.h>

namespace zarpo
{
class PluginNode;

/** The docked editor of a hosted plug-in node: gain and pan, its own window, and the switch that
    makes a MIDI-producing plug-in a MIDI effect and back. [msg] */
class PluginEditorPanel : public NodeEditorPanel, public juce::Timer
{
public:
    explicit PluginEditorPanel (CompositionNode* node);
    ~PluginEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 210; }
    /** The open button keeps its row. */
    int getMinimumHeight() const override { return 176; }
    void resized() override;
    /** Keeps the switch's visibility in line (laying out again on a change), then mirrors
        modulated gain and pan. */
    void timerCallback() override;

    /** Gain, pan, the switch's state and visibility from the node, without notification. */
    void updateFromPlugin();
    /** A node without a built-in word that is no effect, or whose plug-in produces MIDI. */
    bool shouldShowMidiEffectToggle() const;
    /** Asks the engine for a hosted plug-in's own window; nothing for any other plug-in. */
    void openPluginWindow();
    /** What a click on "Use as MIDI Effect" does, the toggle already showing the new state. */
    void midiEffectModeSwitched();

    /** After the node's MIDI-effect mode was set; the panel then reports the edit (onNodeEdited
        with true). */
    std::function<void (PluginNode*)> onMidiEffectModeChanged;

    PluginNode* pluginNode = nullptr;
    juce::Label gainLabel { {}, "Gain" }, panLabel { {}, "Pan" };
    juce::Slider gainSlider, panSlider;
    juce::TextButton openButton { "Open Plugin" };
    juce::ToggleButton useAsMidiEffectButton { "Use as MIDI Effect" };

private:
    void setupControls();
    void showToggle (bool visible);
};
} // namespace zarpo
