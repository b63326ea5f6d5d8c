#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a Generator node; until its controls arrive it shows the shared header. [msg] */
class GeneratorEditorPanel : public NodeEditorPanel
{
public:
    explicit GeneratorEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 360; }
};
} // namespace zarpo
