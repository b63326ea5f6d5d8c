#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
class OscInputNode;

/** The docked editor of an OSC input node: the addresses its notes arrive under. [msg] */
class OscInputEditorPanel : public NodeEditorPanel
{
public:
    explicit OscInputEditorPanel (CompositionNode* node);
    ~OscInputEditorPanel() override;

    void resized() override;
    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 140; }

    /** Copies the node's addresses into the editors; nothing without a node. */
    void updateFromNode();

    juce::Label noteAddressLabel { {}, "Note Address" }, noteOffAddressLabel { {}, "Note Off Address" };
    juce::TextEditor noteAddressEditor, noteOffAddressEditor;
    juce::Label infoLabel;

private:
    OscInputNode* inputNode = nullptr;
};
} // namespace zarpo
