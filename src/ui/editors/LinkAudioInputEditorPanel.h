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

    /** Reads again the Link Audio channels that can be subscribed. */
    void refreshList();
    /** How often the list was read; the channel list itself is not shown yet. */
    int getListRefreshCount() const noexcept { return listRefreshCount; }

    ZarpoProject* linkProject = nullptr;

private:
    int listRefreshCount = 0;
};
} // namespace zarpo
