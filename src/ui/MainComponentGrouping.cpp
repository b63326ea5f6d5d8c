/*
 * Turns a selection into a group and a group back into loose nodes. Grouping cuts each connection
 * that crosses the boundary in two and joins the halves at a pin node, using the same port number
 * on both sides of the pin. Ungrouping matches those port numbers to rebuild the direct
 * connections, then deletes the pins and the group. Both change the nodes' connection lists along
 * with the canvas cables, and finish by updating visibility and selection and taking one undo
 * snapshot.
 */
#include "ui/MainComponent.h"

#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/GroupOutputNode.h"
#include "core/ZarpoProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/canvas/NodeComponent.h"

#include <limits>
#include <set>

namespace zarpo
{
namespace
{
bool isGroupKind (const CompositionNode* node)
{
    // Null gives false. Only the group node itself counts, not its input and output pins.
    return node != nullptr && node->getType() == CompositionNode::Type::Group;
}
} // namespace

void MainComponent::groupSelectedNodes()
{
    // Grouping inside a group view would list the members in two groups at once.
    if (canvas->getOpenGroupId().isNotEmpty())
    {
        setStatus ("Leave the group view to group nodes");
        return;
    }

    // Mixers and existing groups are dropped before counting, so a selection of one ordinary node
    // and the mixer counts as 1 and is refused.
    std::vector<CompositionNode*> members;
    for (auto* box : canvas->getSelection())
        if (auto* node = box->getNode(); node != nullptr && node->getType() != CompositionNode::Type::Mixer && ! isGroupKind (node))
            members.push_back (node);
    if (members.size() < 2)
    {
        setStatus ("Select 2+ nodes to group");
        return;
    }

    // The ids tell inside from outside in the loops below. The positions give the layout: members
    // at x 100 and 300, each 160 wide, put the group at 200, the input pin at 100 - 200 = -100 and
    // the output pin at 460 + 40 = 500.
    std::set<juce::Uuid> memberIds;
    float sumX = 0.0f, sumY = 0.0f, leftX = std::numeric_limits<float>::max(), rightX = std::numeric_limits<float>::lowest();
    for (auto* member : members)
    {
        memberIds.insert (member->id);
        sumX += member->posX;
        sumY += member->posY;
        leftX = juce::jmin (leftX, member->posX);
        const auto* box = canvas->findNodeComponentForNode (member);
        rightX = juce::jmax (rightX, member->posX + (box != nullptr ? (float) box->getWidth() : 0.0f));
    }
    const auto meanX = sumX / (float) members.size(), meanY = sumY / (float) members.size();

    auto group = std::make_unique<GroupNode>();
    group->name = getNumberedName ("Group");
    group->posX = meanX;
    group->posY = meanY;
    // Membership is stored on both sides: each member carries this id and the group lists the
    // member's id. Change one only together with the other.
    const auto groupId = group->id.toString();
    for (auto* member : members)
    {
        member->groupId = groupId;
        group->addChild (member->id.toString());
    }

    // One connection with an outside end is enough to need a pin on that side. A selection with no
    // outside connections gets no pins.
    bool entering = false, leaving = false;
    for (auto* member : members)
    {
        for (const auto& input : member->getInputs())
            entering = entering || memberIds.count (input.sourceId) == 0;
        for (const auto& output : member->getOutputs())
            leaving = leaving || memberIds.count (output.targetId) == 0;
    }

    // Draws a cable only when both nodes have a box, so a missing end is skipped.
    auto cableBetween = [this] (CompositionNode* from, CompositionNode* to, const NodeConnection& connection)
    {
        auto* a = canvas->findNodeComponentForNode (from);
        auto* b = canvas->findNodeComponentForNode (to);
        if (a != nullptr && b != nullptr)
            canvas->createVisualConnection (a, b, connection.targetPort, connection.sourcePort);
    };
    auto removeCables = [this] (CompositionNode* from, CompositionNode* to)
    {
        auto* a = canvas->findNodeComponentForNode (from);
        auto* b = canvas->findNodeComponentForNode (to);
        if (a != nullptr && b != nullptr)
            canvas->removeVisualConnectionsFrom (a, b);
    };

    CompositionNode* inputPin = nullptr;
    CompositionNode* outputPin = nullptr;

    if (entering)
    {
        auto pin = std::make_unique<GroupInputNode>();
        pin->posX = leftX - 200.0f;
        pin->posY = meanY;
        pin->groupId = groupId;
        group->addChild (pin->id.toString());
        for (auto* member : members)
        {
            // A copy, because the loop adds to and removes from the member's own input list.
            const auto inputs = member->getInputs();
            for (const auto& input : inputs)
            {
                if (memberIds.count (input.sourceId) != 0)
                    continue;
                auto* source = project->findNodeById (input.sourceId);
                if (source == nullptr)
                    continue;
                // The next free port is the number of outputs the pin already has. If that is 2, a
                // connection from source port 1 to member port 0 becomes source 1 to pin 2 and pin
                // 2 to member 0.
                const int k = (int) pin->getOutputs().size();
                const NodeConnection in { source->id, pin->id, input.sourcePort, k };
                const NodeConnection out { pin->id, member->id, k, input.targetPort };
                source->addOutput (in);
                pin->addInput (in);
                pin->addOutput (out);
                member->addInput (out);
                // The old connection is removed by the other node's id. The new ones name the pin
                // instead, so they are not caught by this.
                source->removeOutput (member->id);
                member->removeInput (source->id);
                removeCables (source, member);
            }
        }
        // The canvas gets the raw pointer while the pin is still owned here. The move below passes
        // on ownership without changing the address, so the box's pointer stays valid.
        canvas->addNode (pin.get());
        inputPin = project->addNode (std::move (pin));
        // Cables need a box at each end, so they are drawn only after the pin has been added to
        // the canvas.
        for (const auto& output : inputPin->getOutputs())
            cableBetween (inputPin, project->findNodeById (output.targetId), output);
    }

    if (leaving)
    {
        // Mirrors the input side, with the pin placed to the right of the widest reach. Here the
        // port number counts the pin's inputs, so two members feeding the same target still get a
        // port each.
        auto pin = std::make_unique<GroupOutputNode>();
        pin->posX = rightX + 40.0f;
        pin->posY = meanY;
        pin->groupId = groupId;
        group->addChild (pin->id.toString());
        for (auto* member : members)
        {
            const auto outputs = member->getOutputs();
            for (const auto& output : outputs)
            {
                if (memberIds.count (output.targetId) != 0)
                    continue;
                auto* target = project->findNodeById (output.targetId);
                if (target == nullptr)
                    continue;
                const int k = (int) pin->getInputs().size();
                const NodeConnection in { member->id, pin->id, output.sourcePort, k };
                const NodeConnection out { pin->id, target->id, k, output.targetPort };
                member->addOutput (in);
                pin->addInput (in);
                pin->addOutput (out);
                target->addInput (out);
                member->removeOutput (target->id);
                target->removeInput (member->id);
                removeCables (member, target);
            }
        }
        canvas->addNode (pin.get());
        outputPin = project->addNode (std::move (pin));
        for (const auto& input : outputPin->getInputs())
            cableBetween (project->findNodeById (input.sourceId), outputPin, input);
    }

    canvas->addNode (group.get());
    auto* groupNode = project->addNode (std::move (group));

    // Wiring waits until the pins and the group are in the project, since both ends are given as
    // project nodes.
    if (inputPin != nullptr)
        for (const auto& input : inputPin->getInputs())
            project->wireConnection (project->findNodeById (input.sourceId), inputPin);
    if (outputPin != nullptr)
        for (const auto& output : outputPin->getOutputs())
            project->wireConnection (outputPin, project->findNodeById (output.targetId));

    // Visibility is applied once every member has its group id and all the new boxes exist. The
    // group's box is selected after that.
    canvas->applyGroupVisibility();
    canvas->deselectAll();
    if (auto* box = canvas->findNodeComponentForNode (groupNode))
        canvas->selectNode (box);
    pushUndoSnapshot();
    setStatus ("Grouped " + juce::String ((int) members.size()) + " nodes");
    resized();
}

void MainComponent::ungroupSelectedNode()
{
    auto* primary = canvas->getPrimarySelection();
    if (primary == nullptr || primary->getNode() == nullptr)
        return;
    // The node is looked up by id again, so a box whose node has left the project ends here
    // without a message. A node of another kind gets the hint below.
    auto* group = dynamic_cast<GroupNode*> (project->findNodeById (primary->getNode()->id));
    if (group == nullptr)
    {
        if (project->findNodeById (primary->getNode()->id) != nullptr)
            setStatus ("Select a Group node to ungroup");
        return;
    }

    auto cable = [this] (CompositionNode* from, CompositionNode* to, const NodeConnection& connection)
    {
        auto* a = canvas->findNodeComponentForNode (from);
        auto* b = canvas->findNodeComponentForNode (to);
        if (a != nullptr && b != nullptr)
            canvas->createVisualConnection (a, b, connection.targetPort, connection.sourcePort);
    };

    // A copy, because the same ids are walked again after the pins have been removed, and the
    // group itself is deleted before the end.
    const auto childIds = group->childIds;
    std::vector<CompositionNode*> pins, freed;
    for (const auto& childId : childIds)
    {
        auto* member = project->findNodeById (juce::Uuid (childId));
        if (member == nullptr)
            continue;

        // The source side of the pin is joined to its member side. Source 1 to pin 2 and pin 2 to
        // member 0 become source 1 to member 0 again.
        if (member->getType() == CompositionNode::Type::GroupInput)
        {
            const auto inputs = member->getInputs();
            const auto outputs = member->getOutputs();
            for (const auto& input : inputs)
            {
                auto* source = project->findNodeById (input.sourceId);
                if (source == nullptr)
                    continue;
                for (const auto& output : outputs)
                {
                    // A different port belongs to another connection through the same pin. Without
                    // this test every source would be joined to every member behind the pin.
                    if (output.sourcePort != input.targetPort)
                        continue;
                    auto* target = project->findNodeById (output.targetId);
                    if (target == nullptr)
                        continue;
                    const NodeConnection direct { source->id, target->id, input.sourcePort, output.targetPort };
                    source->addOutput (direct);
                    target->addInput (direct);
                    cable (source, target, direct);
                }
                // Removed only after all matching outputs have been handled, so a pin port that
                // feeds several members gives one direct connection for each.
                source->removeOutput (member->id);
            }
            // The members' links to the pin go in a separate pass, after the pairing, which has
            // been working from the copied lists.
            for (const auto& output : outputs)
                if (auto* target = project->findNodeById (output.targetId))
                    target->removeInput (member->id);
            pins.push_back (member);
        }
        else if (member->getType() == CompositionNode::Type::GroupOutput)
        {
            // The same pairing seen from the other end: the outer loop walks the outside targets,
            // and the inner one finds the members feeding the same pin port.
            const auto inputs = member->getInputs();
            const auto outputs = member->getOutputs();
            for (const auto& output : outputs)
            {
                auto* target = project->findNodeById (output.targetId);
                if (target == nullptr)
                    continue;
                for (const auto& input : inputs)
                {
                    if (input.targetPort != output.sourcePort)
                        continue;
                    auto* source = project->findNodeById (input.sourceId);
                    if (source == nullptr)
                        continue;
                    const NodeConnection direct { source->id, target->id, input.sourcePort, output.targetPort };
                    source->addOutput (direct);
                    target->addInput (direct);
                    cable (source, target, direct);
                }
                target->removeInput (member->id);
            }
            // The pin is still in the project at this point, so its id is taken out of each
            // member's outputs before the pin is deleted below.
            for (const auto& input : inputs)
                if (auto* source = project->findNodeById (input.sourceId))
                    source->removeOutput (member->id);
            pins.push_back (member);
        }
    }

    for (auto* pin : pins)
    {
        // The box goes before the node, so the canvas never shows a node that the project has
        // already dropped.
        canvas->removeNode (pin);
        project->removeNode (pin);
    }

    // The pins can no longer be found by now, so this collects only real members. Four child ids
    // of which two were pins give two freed nodes, and the status says 2.
    for (const auto& childId : childIds)
        if (auto* member = project->findNodeById (juce::Uuid (childId)))
        {
            member->groupId = {};
            freed.push_back (member);
        }

    canvas->removeNode (group);
    project->removeNode (group);

    // Runs after the group ids are cleared, so the freed boxes can show again before they are
    // selected.
    canvas->applyGroupVisibility();
    canvas->deselectAll();
    for (auto* member : freed)
        if (auto* box = canvas->findNodeComponentForNode (member))
            canvas->addToSelection (box);
    // The snapshot is taken once the pins and the group are gone and the direct connections are
    // back, so the whole ungrouping is a single undo step.
    pushUndoSnapshot();
    setStatus ("Ungrouped " + juce::String ((int) freed.size()) + " nodes");
    resized();
}
} // namespace zarpo
