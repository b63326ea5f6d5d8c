#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a Transformer node; until its controls arrive it shows the shared header. [msg] */
class TransformerEditorPanel : public NodeEditorPanel
{
public:
    explicit TransformerEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 180; }
};
} // namespace zarpo
