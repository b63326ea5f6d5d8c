#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a Pattern node: the routing and record-arm callbacks the main window
    wires. [msg] */
class PatternEditorPanel : public NodeEditorPanel
{
public:
    class PianoRollGrid;

    explicit PatternEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 400; }

    /** After the merged or per-lane output routing changed. */
    std::function<void (CompositionNode*)> onRoutingChanged;
    /** The user toggled the record button. */
    std::function<void (CompositionNode*, bool)> onRecordArmChanged;
};
} // namespace zarpo
