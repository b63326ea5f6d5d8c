/*
 * Shows the nodes held by a group as clickable rows and passes a clicked node to onMemberChosen.
 * refreshMembers copies the ids to show out of the group, and painting, height and hit testing all
 * work from that copied list. Ids are kept instead of pointers: memberAt looks the node up in the
 * project at each use, so a node that has gone gives null. getRowBounds is the one source of row
 * geometry, shared by paint and rowAt, which keeps the drawn and the clickable areas the same.
 */
#include "ui/editors/GroupContentsPanel.h"

#include "composition/CompositionNode.h"
#include "composition/GroupNode.h"
#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;
constexpr int padding = 6;

// Marks the group's input and output nodes, which refreshMembers leaves out of the rows.
bool isPin (const CompositionNode& node)
{
    const auto type = node.getType();
    return type == CompositionNode::Type::GroupInput || type == CompositionNode::Type::GroupOutput;
}
} // namespace

GroupContentsPanel::GroupContentsPanel (CompositionNode* group) : NodeEditorPanel (group)
{
    setTitle ("Group contents");
}

void GroupContentsPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    refreshMembers();
}

// Ids that the project can't resolve are dropped as well as pins. Without a group or a project the
// list stays empty, and paint shows its message instead.
void GroupContentsPanel::refreshMembers()
{
    memberIds.clear();
    // The hovered index belongs to the old list and could light up an unrelated row in the new
    // one.
    hoveredRow = -1;
    if (auto* group = dynamic_cast<GroupNode*> (node); group != nullptr && project != nullptr)
        for (const auto& idText : group->childIds)
            if (auto* member = project->findNodeById (juce::Uuid (idText)); member != nullptr && ! isPin (*member))
                memberIds.push_back (member->id);
    repaint();
}

// Null for an index out of range and for a node removed since the last refresh, so callers check
// the result.
CompositionNode* GroupContentsPanel::memberAt (int index) const
{
    if (project == nullptr || index < 0 || index >= (int) memberIds.size())
        return nullptr;
    return project->findNodeById (memberIds[(size_t) index]);
}

// A member that no longer resolves is skipped, so an index into the result need not be a row
// number.
juce::StringArray GroupContentsPanel::getMemberNames() const
{
    juce::StringArray names;
    for (int i = 0; i < (int) memberIds.size(); ++i)
        if (auto* member = memberAt (i))
            names.add (member->displayName.isNotEmpty() ? member->displayName : member->name);
    return names;
}

int GroupContentsPanel::getPreferredHeight() const
{
    // Members past the fourth open a new column instead of adding height: six members still need
    // four rows, which gives headerHeight + 6 + 96 + 6.
    const int rows = juce::jlimit (1, rowsPerColumn, (int) memberIds.size());
    return headerHeight + padding + rows * rowHeight + padding;
}

juce::Rectangle<int> GroupContentsPanel::getRowBounds (int index) const
{
    if (index < 0 || index >= (int) memberIds.size())
        return {};
    // Columns fill from top to bottom. Index 5 is column 1, row 1, so x is 248 and y is
    // headerHeight + 30; the width of 232 leaves 8 pixels before the next column.
    const int column = index / rowsPerColumn, row = index % rowsPerColumn;
    return { 8 + column * columnWidth, headerHeight + padding + row * rowHeight, columnWidth - 8, rowHeight };
}

int GroupContentsPanel::rowAt (juce::Point<int> position) const
{
    for (int i = 0; i < (int) memberIds.size(); ++i)
        if (getRowBounds (i).contains (position))
            return i;
    return -1;
}

void GroupContentsPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    const auto font = LF::getInterStatic (13.0f);
    g.setFont (font);
    if (memberIds.empty())
    {
        g.setColour (LF::getDimTextColour());
        g.drawText ("This group holds no nodes", juce::Rectangle<int> (16, headerHeight + padding, juce::jmax (0, getWidth() - 24), rowHeight),
                    juce::Justification::centredLeft, true);
        return;
    }
    for (int i = 0; i < (int) memberIds.size(); ++i)
    {
        auto* member = memberAt (i);
        const auto row = getRowBounds (i);
        // A column that starts past the right edge is skipped, while one that is partly visible is
        // still drawn.
        if (member == nullptr || row.getX() >= getWidth())
            continue;
        if (i == hoveredRow)
        {
            g.setColour (LF::getAccentColour().withAlpha (0.15f));
            g.fillRoundedRectangle (row.toFloat().reduced (0.0f, 1.0f), 4.0f);
        }
        g.setColour (LF::getGroupNodeColour());
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre ({ (float) row.getX() + 10.0f, (float) row.getCentreY() }));
        g.setColour (LF::getTextColour());
        const auto name = member->displayName.isNotEmpty() ? member->displayName : member->name;
        g.drawText (name, row.withTrimmedLeft (22), juce::Justification::centredLeft, true);
    }
}

void GroupContentsPanel::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    if (row < 0)
    {
        NodeEditorPanel::mouseDown (e);
        return;
    }
    if (auto* member = memberAt (row); member != nullptr && onMemberChosen)
        onMemberChosen (member);
}

void GroupContentsPanel::mouseMove (const juce::MouseEvent& e)
{
    NodeEditorPanel::mouseMove (e);
    const int row = rowAt (e.getPosition());
    // Repaints and changes the cursor only when the row changes, not on each mouse movement.
    if (row != hoveredRow)
    {
        hoveredRow = row;
        setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }
}

void GroupContentsPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRow >= 0)
    {
        hoveredRow = -1;
        repaint();
    }
}
} // namespace zarpo
