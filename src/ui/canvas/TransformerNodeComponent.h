#pragma once

#include "ui/canvas/NodeComponent.h"

#include <vector>

namespace zarpo
{
class Transformer;

/** The box of a note transformer: its kind badge, bypass state and the live steps of the
    arpeggiator and the Euclidean rhythm. [msg] */
class TransformerNodeComponent : public NodeComponent
{
public:
    explicit TransformerNodeComponent (Transformer* transformerToShow);

    /** The transformer's own input count (the style learner's port 1 is its learning input). */
    int getNumInputPorts() const override;
    void updateVisualState() override;
    /** Desaturated and darker while the transformer is bypassed. */
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The activity bar and the step dots. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The badge and the bypass state. */
    std::optional<juce::uint64> getContentDigest() override;

    /** The short label of the transformer's kind; empty for the learning kinds. */
    static juce::String badgeFor (const Transformer& transformer);

private:
    void paintStepDots (juce::Graphics&, float left, float width, float centreY);
    /** The content below the badge row, where the bar and the dots go. */
    static juce::Rectangle<float> restOf (juce::Rectangle<float> content);
    static juce::Rectangle<float> barArea (juce::Rectangle<float> content);
    static juce::Rectangle<float> dotsArea (juce::Rectangle<float> content);
    /** What the dots show now: the steps, the current one and the hits. */
    juce::uint64 stepsDigest();
    void repaintPulse() override;
    juce::uint64 shownSteps = 0;

    Transformer* transformer = nullptr;
    int lastActivity = 0;
    bool lastEnabled = true;
    // The arpeggiator's sequence as last copied; kept while the clock holds its lock.
    std::vector<int> sequenceCopy;
};
} // namespace zarpo
