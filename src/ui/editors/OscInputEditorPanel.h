#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of an OSC input node; until its controls arrive it shows the shared header. [msg] */
class OscInputEditorPanel : public NodeEditorPanel
{
public:
    explicit OscInputEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 140; }
};
} // namespace zarpo
