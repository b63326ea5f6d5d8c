#pragma once

#include "ui/canvas/NodeComponent.h"

namespace zarpo
{
class Sequencer;

/** The box of a state Sequencer: its end mode and its 32 steps as a 4 x 8 grid of state letters. [msg] */
class SequencerNodeComponent : public NodeComponent
{
public:
    explicit SequencerNodeComponent (Sequencer* sequencerToShow);

    int getNumInputPorts() const override { return 0; }
    int getNumOutputPorts() const override { return 1; }
    /** Pulses on every step change, and once on the first frame. */
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    std::optional<juce::uint64> getContentDigest() override;

private:
    Sequencer* sequencer = nullptr;
    int lastStep = -1;
};
} // namespace zarpo
