#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
class OscOutputNode;

/** The docked editor of an OSC output node: target host and port and the addresses its notes
    leave under. [msg] */
class OscOutputEditorPanel : public NodeEditorPanel
{
public:
    explicit OscOutputEditorPanel (CompositionNode* node);
    ~OscOutputEditorPanel() override;

    void resized() override;
    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 180; }

    /** Copies the node's fields into the controls without reporting an edit; nothing without a node. */
    void updateFromNode();

    static constexpr int minPort = 1024;
    static constexpr int maxPort = 65535;

    juce::Label hostLabel { {}, "Target Host" }, portLabel { {}, "Target Port" }, noteAddressLabel { {}, "Note Address" },
        noteOffAddressLabel { {}, "Note Off Addr" };
    juce::TextEditor hostEditor;
    juce::Slider portSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::TextEditor noteAddressEditor, noteOffAddressEditor;
    juce::Label infoLabel;

private:
    void commitAddresses();

    OscOutputNode* outputNode = nullptr;
    bool portDragging = false;
};
} // namespace zarpo
