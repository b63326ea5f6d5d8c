#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a Link Audio input node, with a project pointer of its own for the
    channel list. [msg] */
class LinkAudioInputEditorPanel : public NodeEditorPanel
{
public:
    explicit LinkAudioInputEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 180; }

    /** Reads again the Link Audio channels that can be subscribed (none are listed yet). */
    void refreshList();

    ZarpoProject* linkProject = nullptr;
};
} // namespace zarpo
