#pragma once

#include "ui/canvas/NodeComponent.h"

#include <optional>

namespace zarpo
{
class Granular;

/** The box of a Granular node: its audio thumbnail, the position it plays from and a dot per
    grain sounding now. [msg] */
class GranularNodeComponent : public NodeComponent
{
public:
    explicit GranularNodeComponent (Granular* granularToShow);

    int getNumInputPorts() const override { return 1; }
    int getNumOutputPorts() const override { return 1; }
    /** Repaints every frame while a grain sounds; pulses on every new note. */
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The play position and the grain dots. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The thumbnail. */
    std::optional<juce::uint64> getContentDigest() override;

    /** More sounding grains than this still show this many dots. */
    static constexpr int maxGrainDots = 8;

private:
    Granular* granular = nullptr;
    bool thumbnailLoaded = false;
    int lastActivity = 0;
    int shownDots = 0;
    std::optional<float> shownPosition;   // as a fraction of the width
    /** The effective play position; none without one or when it is not a number. */
    std::optional<float> currentPosition() const;
    static juce::Rectangle<float> dotsArea (juce::Rectangle<float> content);
};
} // namespace zarpo
