#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a MIDI input node; until its controls arrive it shows the shared header. [msg] */
class MidiInputEditorPanel : public NodeEditorPanel
{
public:
    explicit MidiInputEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 120; }
};
} // namespace zarpo
