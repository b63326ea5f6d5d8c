/*
 * Maintains a group's list of member ids and carries it through saving and loading as a "Children"
 * branch next to the base node's own data. The ids are plain text here: nothing checks that a node
 * with such an id exists.
 */
#include "composition/GroupNode.h"

namespace zarpo
{
GroupNode::GroupNode() : CompositionNode (Type::Group)
{
    name = "Group";
}

GroupNode::~GroupNode() = default;

void GroupNode::addChild (const juce::String& childId)
{
    if (! childIds.contains (childId))
        childIds.add (childId);
}

void GroupNode::removeChild (const juce::String& childId)
{
    childIds.removeString (childId);
}

bool GroupNode::hasChild (const juce::String& childId) const
{
    return childIds.contains (childId);
}

juce::ValueTree GroupNode::getState() const
{
    auto tree = CompositionNode::getState();
    juce::ValueTree children ("Children");
    for (const auto& childId : childIds)
    {
        juce::ValueTree child ("Child");
        child.setProperty ("id", childId, nullptr);
        children.appendChild (child, nullptr);
    }
    tree.appendChild (children, nullptr);
    return tree;
}

void GroupNode::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);
    // Clearing first makes a load replace the list rather than extend it; a tree without
    // "Children" has nothing to iterate and leaves the group empty.
    childIds.clear();
    for (const auto& child : tree.getChildWithName ("Children"))
    {
        const auto childId = child.getProperty ("id", juce::String()).toString();
        if (childId.isNotEmpty())
            childIds.add (childId);
    }
}
} // namespace zarpo
