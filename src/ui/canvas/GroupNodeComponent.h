#pragma once

#include "ui/canvas/NodeComponent.h"

#include <vector>

namespace zarpo
{
class GroupNode;
class ZarpoProject;

/** The collapsed box of a group: a badge, the member count, and one port per connection that
    crosses the group's boundary. [msg] */
class GroupNodeComponent : public NodeComponent
{
public:
    /** One connection that crosses the boundary. The pointers are the project's nodes, valid
        until the next rebuild. */
    struct ExternalPort
    {
        CompositionNode* externalNode = nullptr;
        CompositionNode* innerNode = nullptr;   // the pin node, or the child it touches
        int externalPort = 0;
        CompositionNode::SignalType signalType = CompositionNode::SignalType::Midi;
    };

    /** No ports and 160 x 70 until the first rebuild. */
    explicit GroupNodeComponent (GroupNode* groupToShow);

    int getNumInputPorts() const override { return numInputPorts; }
    int getNumOutputPorts() const override { return numOutputPorts; }
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    std::optional<juce::uint64> getContentDigest() override;
    juce::Colour getInputPortRingColour (int port) const override;
    juce::Colour getOutputPortRingColour (int port) const override;

    /** Recomputes the crossing connections, port counts, port kinds and the size. Without a
        project (or a group) the box has no ports and keeps its size. */
    void rebuildExternalPorts (ZarpoProject* project);
    /** Midi for a port outside the lists. */
    CompositionNode::SignalType getInputPortSignalType (int port) const;
    CompositionNode::SignalType getOutputPortSignalType (int port) const;

    const std::vector<ExternalPort>& getExternalInputs() const noexcept { return externalInputs; }
    const std::vector<ExternalPort>& getExternalOutputs() const noexcept { return externalOutputs; }
    /** The members the box counts: the group's nodes without its input and output pins (every
        listed id until the first rebuild). */
    int getMemberCount() const noexcept;

private:
    GroupNode* group = nullptr;
    int numInputPorts = 0, numOutputPorts = 0;
    int countedMembers = -1; // -1 until a rebuild has looked the members up
    std::vector<ExternalPort> externalInputs, externalOutputs;
    std::vector<CompositionNode::SignalType> inputTypes, outputTypes;
};
} // namespace zarpo
