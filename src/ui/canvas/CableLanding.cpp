/*
 * Works out on which ports a dropped cable ends, or refuses it. The steps in land build on each
 * other: collapsed groups are swapped for their pins, pins get free ports, the signal types are
 * matched, a Mixer channel is chosen, and only then are repeats and note loops looked for, on the
 * final nodes and ports. The first refusal ends the search. The graph is only read, so making the
 * connection and growing the Mixer are left to the caller.
 */
#include "ui/canvas/CableLanding.h"

#include "composition/MixerNode.h"
#include "core/ZarpoProject.h"
#include "ui/canvas/GroupNodeComponent.h"

#include <algorithm>
#include <vector>

namespace zarpo
{
using T = CompositionNode::Type;
using Signal = CompositionNode::SignalType;

bool CableLanding::isGroupKind (const CompositionNode* n) noexcept
{
    return n != nullptr && (n->getType() == T::Group || n->getType() == T::GroupInput || n->getType() == T::GroupOutput);
}

int CableLanding::firstFreeInputPort (const CompositionNode& n) noexcept
{
    // The loop needs no upper bound: n connections use at most n ports, so it returns by port n.
    // With 0, 1 and 3 used it returns 2.
    for (int port = 0;; ++port)
        if (std::none_of (n.getInputs().begin(), n.getInputs().end(), [port] (auto& c) { return c.targetPort == port; }))
            return port;
}

int CableLanding::firstFreeOutputPort (const CompositionNode& n) noexcept
{
    for (int port = 0;; ++port)
        if (std::none_of (n.getOutputs().begin(), n.getOutputs().end(), [port] (auto& c) { return c.sourcePort == port; }))
            return port;
}

namespace
{
juce::String signalName (Signal signal)
{
    switch (signal)
    {
        case Signal::Audio: return "audio";
        case Signal::Control: return "control";
        case Signal::Midi: break;
    }
    return "MIDI";
}

CableLanding::Result refusedBecause (const juce::String& reason)
{
    CableLanding::Result refused;
    refused.reason = reason;
    return refused;
}
} // namespace

CableLanding::Result CableLanding::land (ZarpoProject* project, const BoxFinder& boxOf, NodeComponent* source, int sourcePort,
                                         NodeComponent* target, int targetPort)
{
    Result refused;
    // Result starts out refused, so this returns a refusal with an empty reason.
    if (source == nullptr || target == nullptr || source == target || source->getNode() == nullptr || target->getNode() == nullptr)
        return refused;
    bool touchesGroup = false;

    // A collapsed group stands for its pins: the cable goes to the pin's first free port.
    if (project != nullptr)
    {
        const auto findPin = [project] (const NodeComponent& groupBox, T pinKind) -> CompositionNode* {
            // A pin names its group by the text form of the group node's id; the first match in
            // the project's node order is taken.
            const auto groupIdText = groupBox.getNode()->id.toString();
            for (auto& n : project->getNodes())
                if (n->getType() == pinKind && n->groupId == groupIdText)
                    return n.get();
            return nullptr;
        };
        // If the group has no input pin, or the pin has no box, the group's own box and the
        // dropped port stay.
        if (dynamic_cast<GroupNodeComponent*> (target) != nullptr)
            if (auto* pin = findPin (*target, T::GroupInput))
                if (auto* pinBox = boxOf (pin))
                {
                    target = pinBox;
                    targetPort = firstFreeInputPort (*pin);
                    touchesGroup = true;
                }
        if (dynamic_cast<GroupNodeComponent*> (source) != nullptr)
            if (auto* pin = findPin (*source, T::GroupOutput))
                if (auto* pinBox = boxOf (pin))
                {
                    source = pinBox;
                    sourcePort = firstFreeOutputPort (*pin);
                    touchesGroup = true;
                }
    }

    auto* sourceNode = source->getNode();
    auto* targetNode = target->getNode();
    // Read after the swap, so a pin that replaced a group box counts too. One group end is enough
    // to waive the signal check below.
    const bool groupEnd = isGroupKind (sourceNode) || isGroupKind (targetNode);
    if (groupEnd)
    {
        // A pin used directly as an end also takes its next free port, whatever port the cable was
        // dragged from or dropped on.
        if (sourceNode->getType() == T::GroupInput)
            sourcePort = firstFreeOutputPort (*sourceNode);
        if (targetNode->getType() == T::GroupOutput)
            targetPort = firstFreeInputPort (*targetNode);
        touchesGroup = true;
    }

    const auto u = sourceNode->getOutputSignalType();
    const auto t = targetNode->getInputSignalType();
    if (u != t && ! groupEnd)
    {
        // Only control and audio may enter a node of another input type, and only if it accepts
        // them; MIDI into an audio input is refused unless a group end is involved.
        const bool fits = (u == Signal::Control && targetNode->acceptsControlInput())
                       || (u == Signal::Audio && targetNode->acceptsAudioInput());
        if (! fits)
        {
            const auto& shown = targetNode->displayName.isNotEmpty() ? targetNode->displayName : targetNode->name;
            return refusedBecause (shown + " takes " + signalName (t) + ", not " + signalName (u));
        }
    }
    // Control goes to the second port where the box has one; with fewer than two ports the dropped
    // port stays.
    if (u == Signal::Control && targetNode->acceptsControlInput() && target->getNumInputPorts() >= 2)
        targetPort = 1;
    // The dropped port is overruled here: audio enters a Slicer on port 1 and other nodes that
    // accept it on port 0.
    if (u == Signal::Audio && targetNode->acceptsAudioInput())
        targetPort = targetNode->getType() == T::Slicer ? 1 : 0;
    // A cable that leaves a group or pin takes the type its target expects, any other cable that
    // of its source.
    const auto cableType = isGroupKind (sourceNode) ? t : u;

    // Mixer channels: a used or missing channel takes the lowest free one; a full Mixer of 8
    // grows to 16. Ports from the channel count up are the bus returns and stay.
    bool growsMixer = false;
    if (auto* mixer = dynamic_cast<MixerNode*> (targetNode); mixer != nullptr && targetPort < mixer->getChannelCount())
    {
        const int channels = mixer->getChannelCount();
        std::vector<bool> used ((size_t) channels, false);
        for (auto& c : mixer->getInputs())
            if (c.targetPort >= 0 && c.targetPort < channels)
                used[(size_t) c.targetPort] = true;
        // With channels 0, 1 and 3 used, a drop on 1 moves to 2, while a drop on 5 stays. A
        // negative port counts as missing and is moved as well.
        if (targetPort < 0 || used[(size_t) targetPort])
        {
            const auto freeChannel = std::find (used.begin(), used.end(), false);
            if (freeChannel != used.end())
                targetPort = (int) (freeChannel - used.begin());
            else if (channels > 15 || project == nullptr)
                return refusedBecause ("The Mixer is full (" + juce::String (channels) + " channels)");
            else
            {
                // With 8 channels in use this is port 8, the first channel that growth adds. Until
                // the caller has grown the Mixer, that number still belongs to a bus return.
                targetPort = channels;
                growsMixer = true;
            }
        }
    }

    // A grown Mixer's new channel cannot repeat anything: what sat on that port moves up first.
    const NodeConnection connection { sourceNode->id, targetNode->id, sourcePort, targetPort };
    // Equality takes in both ports, so two nodes may be joined more than once on different ports.
    // A drop on a used Mixer channel has already moved to a free one and is no repeat.
    const auto& outputs = sourceNode->getOutputs();
    if (! growsMixer && std::find (outputs.begin(), outputs.end(), connection) != outputs.end())
        return refusedBecause ("Already connected");
    // Audio cables carry no notes and skip the search.
    if (cableType != Signal::Audio && project != nullptr && project->wouldCloseNoteCycle (sourceNode, targetNode))
        return refusedBecause ("That would feed the notes back in a loop");

    // The values follow the member order of Result; the first one clears the refusal and the
    // reason stays empty.
    return { false, source, sourcePort, target, targetPort, cableType, touchesGroup, growsMixer };
}
} // namespace zarpo
