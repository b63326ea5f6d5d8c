#pragma once

#include "ui/editors/NodeEditorPanel.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** The docked panel of a group: its header and the nodes the group holds, one row each; a click on
    a row asks to go into the group at that node. Only as tall as its rows. [msg] */
class GroupContentsPanel : public NodeEditorPanel
{
public:
    static constexpr int rowHeight = 24;
    static constexpr int rowsPerColumn = 4;
    static constexpr int columnWidth = 240;

    explicit GroupContentsPanel (CompositionNode* group);

    /** Reads the group's members again through the project (set before the main window calls this). */
    void setNode (CompositionNode* newNode) override;
    /** The header and the rows of the tallest column; one row for an empty group. */
    int getPreferredHeight() const override;
    int getMinimumHeight() const override { return getPreferredHeight(); }

    /** The shown names, in the group's order: display names where set; the group's pins are left out. */
    juce::StringArray getMemberNames() const;
    /** The row of the member at the index, in the panel's coordinates; empty past the last. */
    juce::Rectangle<int> getRowBounds (int index) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** A member's row was clicked; the node is a member of the shown group. */
    std::function<void (CompositionNode*)> onMemberChosen;

private:
    CompositionNode* memberAt (int index) const;
    int rowAt (juce::Point<int> position) const;
    void refreshMembers();

    std::vector<juce::Uuid> memberIds;
    int hoveredRow = -1;
};
} // namespace zarpo
