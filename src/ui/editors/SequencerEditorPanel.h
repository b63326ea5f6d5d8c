#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a Sequencer node; until its controls arrive it shows the shared header. [msg] */
class SequencerEditorPanel : public NodeEditorPanel
{
public:
    explicit SequencerEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 220; }
};
} // namespace zarpo
