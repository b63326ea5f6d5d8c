#pragma once

#include "ui/canvas/NodeComponent.h"

namespace zarpo
{
/** The box of a group's input or output pin inside the group view; it grows with its ports. [msg] */
class GroupIONodeComponent : public NodeComponent
{
public:
    /** An input pin for a GroupInput node; any other node, or none, makes an output pin. */
    explicit GroupIONodeComponent (CompositionNode* pinToShow);

    int getNumInputPorts() const override { return isInput ? 0 : getPortCount(); }
    int getNumOutputPorts() const override { return isInput ? getPortCount() : 0; }
    /** Follows the port count with its height. */
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    std::optional<juce::uint64> getContentDigest() override;

    /** The widest port the pin's connections use, at least 1. */
    int getPortCount() const;
    bool isInputPin() const noexcept { return isInput; }

private:
    bool isInput = false;
};
} // namespace zarpo
