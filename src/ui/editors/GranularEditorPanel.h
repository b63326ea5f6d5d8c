#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a Granular node: it tells the main window before it rebuilds the node's
    tracks. [msg] */
class GranularEditorPanel : public NodeEditorPanel
{
public:
    explicit GranularEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 230; }

    /** Before the panel removes and rebuilds the node's tracks: the mixer strips let go of them. */
    std::function<void()> onBeforeTracksRebuilt;
};
} // namespace zarpo
