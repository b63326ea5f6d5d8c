#pragma once

#include "ui/modulation/SourcePanelDeps.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::audioinput
{
/** Fills the box with "(none)" (id 1) and one item per audio node (id 2 + i, kept in entries),
    selecting the followed node (the last match) or "(none)", without notification. */
void fill (juce::ComboBox& box, SourcePanelDeps::NodeList& entries, const SourcePanelDeps& deps, const juce::String& followedId);

/** The node id the box's selection stands for; empty for "(none)" and for an index past the entries. */
juce::String chosenId (const juce::ComboBox& box, const SourcePanelDeps::NodeList& entries);

/** Stores a changed choice in the source and, when the measurer provider is set, moves the source
    to the chosen node's measurer (detached when the node has none). The same choice does nothing. */
template <typename FollowingSource>
void apply (const juce::String& id, const SourcePanelDeps& deps, FollowingSource& source)
{
    if (id == source.inputNodeId)
        return;
    source.inputNodeId = id;
    if (! deps.getLevelMeasurer)
        return;
    source.detachFromMeasurer();
    if (auto* measurer = deps.getLevelMeasurer (id))
        source.attachToMeasurer (measurer);
}
} // namespace zarpo::audioinput
