#pragma once

#include "composition/CompositionNode.h"

#include <functional>

namespace zarpo
{
class NodeComponent;
class ZarpoProject;

/** Where a cable dragged from one box onto another lands, by the group, signal and Mixer rules,
    or why it is refused; it changes nothing itself. [msg] */
class CableLanding
{
public:
    using BoxFinder = std::function<NodeComponent* (const CompositionNode*)>;

    struct Result
    {
        bool refused = true;
        NodeComponent* source = nullptr;
        int sourcePort = 0;
        NodeComponent* target = nullptr;
        int targetPort = 0;
        CompositionNode::SignalType cableType = CompositionNode::SignalType::Midi;
        bool touchesGroup = false;   // a pin took an end: group looks and proxies need refreshing
        bool growsMixer = false;     // the target Mixer must grow to 16 channels first
        juce::String reason;         // why a drop between two nodes was refused, for the user
    };

    /** The project may be null: then a collapsed group keeps its own box, no loop of notes is
        looked for and a full Mixer of 8 refuses, since only the project may grow it. Boxes without
        a node are refused. A repeat of an existing connection (same nodes and ports) and a MIDI
        or control cable that would close a loop of notes are refused like incompatible ones.
        A refusal between two nodes says why in a few words. */
    static Result land (ZarpoProject* project, const BoxFinder& boxOf, NodeComponent* source, int sourcePort,
                        NodeComponent* target, int targetPort);

    /** Group, GroupInput or GroupOutput. */
    static bool isGroupKind (const CompositionNode* node) noexcept;
    /** The smallest port no input (output) connection of the node uses; 0 without any. */
    static int firstFreeInputPort (const CompositionNode& node) noexcept;
    static int firstFreeOutputPort (const CompositionNode& node) noexcept;
};
} // namespace zarpo
