#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a MIDI output node; until its controls arrive it shows the shared header. [msg] */
class MidiOutputEditorPanel : public NodeEditorPanel
{
public:
    explicit MidiOutputEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 160; }
};
} // namespace zarpo
