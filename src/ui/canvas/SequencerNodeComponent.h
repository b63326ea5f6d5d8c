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
    /** The current step's cell. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The mode and the steps, without which one is current. */
    std::optional<juce::uint64> getContentDigest() override;

private:
    static constexpr int numSteps = 32;
    /** Where a step's cell sits in the content. */
    static juce::Rectangle<float> cellArea (juce::Rectangle<float> content, int step);
    void paintCell (juce::Graphics&, juce::Rectangle<float> cell, int step, bool isCurrent) const;
    Sequencer* sequencer = nullptr;
    int lastStep = -1;
};
} // namespace zarpo
