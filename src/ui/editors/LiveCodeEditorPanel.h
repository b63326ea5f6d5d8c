#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a LiveCode node; until its controls arrive it shows the shared header. [msg] */
class LiveCodeEditorPanel : public NodeEditorPanel
{
public:
    explicit LiveCodeEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 280; }
};
} // namespace zarpo
