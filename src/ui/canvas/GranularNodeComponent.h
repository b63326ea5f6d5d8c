#pragma once

#include "ui/canvas/NodeComponent.h"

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

    /** More sounding grains than this still show this many dots. */
    static constexpr int maxGrainDots = 8;

private:
    Granular* granular = nullptr;
    bool thumbnailLoaded = false;
    int lastActivity = 0;
};
} // namespace zarpo
