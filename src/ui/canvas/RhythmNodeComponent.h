#pragma once

#include "ui/canvas/NodeComponent.h"

namespace zarpo
{
class Rhythm;

/** The box of a Rhythm: its eight drum lanes as dots, lane 0 at the bottom, and the playhead. [msg] */
class RhythmNodeComponent : public NodeComponent
{
public:
    explicit RhythmNodeComponent (Rhythm* rhythmToShow);

    juce::Point<float> getOutputPortPosition (int port) const override;
    int getNumInputPorts() const override { return 1; }
    /** 8 while the active state routes each lane to its own output, else 1. */
    int getNumOutputPorts() const override;
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The playhead. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    std::optional<juce::uint64> getContentDigest() override;

private:
    Rhythm* rhythm = nullptr;
    double position = 0.0;
    int soundingNotes = 0;
};
} // namespace zarpo
