#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of an OSC output node; until its controls arrive it shows the shared header. [msg] */
class OscOutputEditorPanel : public NodeEditorPanel
{
public:
    explicit OscOutputEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 180; }
};
} // namespace zarpo
