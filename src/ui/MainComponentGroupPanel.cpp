/*
 * Docks a group's panel after a short wait, so that a double click can open the group instead, and
 * moves the canvas if the panel would cover the box. Each request takes a new number, and a
 * delayed call acts only if its number is still the latest. It also opens a group at a chosen
 * member.
 */
#include "ui/MainComponent.h"

#include "composition/GroupNode.h"
#include "core/ZarpoProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/common/UiTime.h"

namespace zarpo
{
//==============================================================================
// A group's docked panel

void MainComponent::openGroupPanelSoon (CompositionNode* group)
{
    if (group == nullptr)
        return;
    // Whatever the bottom area showed goes now: the canvas only grows, so the box stays put.
    hidePresetBrowser();
    setMixerPageVisible (false);
    bottomPanelMode = noBottomPanel;
    closeDockedEditor();
    resized();
    setStatus ("Editing: " + group->name);

    // The wait is 50 ms longer than the double-click time. A second request raises the counter, so
    // the first timer finds a different number and does nothing.
    const int request = ++groupPanelRequests;
    juce::Component::SafePointer<MainComponent> self (this);
    const auto id = group->id;
    UiTime::callAfterDelay (juce::MouseEvent::getDoubleClickTimeout() + 50, [self, request, id]
    {
        if (self != nullptr && self->groupPanelRequests == request)
            self->dockGroupPanel (id);
    });
}

void MainComponent::dockGroupPanel (const juce::Uuid& groupId)
{
    auto* group = dynamic_cast<GroupNode*> (project->findNodeById (groupId));
    auto* box = canvas->getPrimarySelection();
    // Things may have changed during the wait. The panel docks only if this group is still the
    // sole selection and no group view is open.
    if (group == nullptr || box == nullptr || box->getNode() != group || canvas->getSelection().size() != 1
        || canvas->getOpenGroupId().isNotEmpty())
        return;
    hidePresetBrowser();
    setMixerPageVisible (false);
    bottomPanelMode = nodeEditorPanel;
    dockEditorFor (group);
    // The layout must be done before the box is checked, since docking the panel changes the
    // canvas height.
    resized();
    keepBoxOnCanvas (group);
}

void MainComponent::keepBoxOnCanvas (CompositionNode* node)
{
    auto* box = canvas->findNodeComponentForNode (node);
    if (box == nullptr || canvas->getHeight() <= 0)
        return;
    constexpr int margin = 12;
    const auto view = canvas->getLocalBounds().reduced (margin);
    const auto shown = box->getBoundsInParent();
    // Up (or left) by what falls off the bottom (right) edge, but never so far that the top
    // (left) edge goes off instead.
    const auto shift = [] (int low, int high, int viewLow, int viewHigh)
    {
        // With a view from 12 to 488, a box from 450 to 530 moves by min(42, 438) = 42. One from
        // 20 to 600 moves by only min(112, 8) = 8, which keeps its top edge in view.
        if (high > viewHigh)
            return juce::jmin (high - viewHigh, juce::jmax (0, low - viewLow));
        if (low < viewLow)
            return low - viewLow;
        return 0;
    };
    const juce::Point<int> by (shift (shown.getX(), shown.getRight(), view.getX(), view.getRight()),
                               shift (shown.getY(), shown.getBottom(), view.getY(), view.getBottom()));
    if (by.isOrigin())
        return;
    // The point that lies this far from the centre becomes the new centre, so the box moves the
    // opposite way on screen.
    const auto centre = canvas->getLocalBounds().getCentre().toFloat() + by.toFloat();
    canvas->panTo (canvas->screenToWorld (centre));
}

void MainComponent::enterGroupAt (const juce::Uuid& memberId)
{
    auto* member = project->findNodeById (memberId);
    auto* group = member != nullptr ? dynamic_cast<GroupNode*> (project->findNodeById (juce::Uuid (member->groupId))) : nullptr;
    if (group == nullptr)
        return;
    // The group has to be opened first, so that the member's box can be selected in the group's
    // own view.
    nodeDoubleClicked (group);
    if (auto* box = canvas->findNodeComponentForNode (member))
        canvas->selectNode (box);
}
} // namespace zarpo
