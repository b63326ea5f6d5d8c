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
    /** The loop position bar. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The scale, the rhythm and the degree weights. */
    std::optional<juce::uint64> getContentDigest() override;

private:
    /** The rows of the content: the scale, the rhythm, the weights and the position bar. */
    struct Rows
    {
        juce::Rectangle<float> scale, rhythm, bars, rest, bar;
    };
    static Rows rowsOf (juce::Rectangle<float> content);
    Generator* generator = nullptr;
    double position = 0.0;
    int soundingNotes = 0;
    int previousSoundingNotes = 0;
};
} // namespace zarpo
