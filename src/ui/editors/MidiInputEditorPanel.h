#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
class MidiInputNode;

/** The docked editor of a MIDI input node: the channel it lets through. [msg] */
class MidiInputEditorPanel : public NodeEditorPanel
{
public:
    explicit MidiInputEditorPanel (CompositionNode* node);

    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 120; }
    void resized() override;

    /** Shows the node's channel ("All" for 0) without reporting an edit. */
    void updateFromNode();

    juce::Label channelLabel { {}, "Channel" };
    juce::ComboBox channelBox;
    juce::Label infoLabel { {}, "Receives from all enabled MIDI input devices" };

private:
    MidiInputNode* inputNode = nullptr;
};
} // namespace zarpo
