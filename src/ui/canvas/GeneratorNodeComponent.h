#pragma once

#include "ui/canvas/NodeComponent.h"

namespace zarpo
{
class Generator;

/** The box of a Generator: its scale, rhythm pattern, degree weights and loop position. [msg] */
class GeneratorNodeComponent : public NodeComponent
{
public:
    explicit GeneratorNodeComponent (Generator* generatorToShow);

    int getNumInputPorts() const override { return 1; }
    /** Pulses once per onset after silence. */
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;

private:
    Generator* generator = nullptr;
    double position = 0.0;
    int soundingNotes = 0;
    int previousSoundingNotes = 0;
};
} // namespace zarpo
