#pragma once

#include "ui/canvas/NodeComponent.h"

#include <cstdint>

namespace zarpo
{
class Slicer;

/** The box of a Slicer node: its audio thumbnail, the slice markers and the slices sounding now. [msg] */
class SlicerNodeComponent : public NodeComponent
{
public:
    explicit SlicerNodeComponent (Slicer* slicerToShow);

    /** Port 0 takes notes, port 1 the audio to slice. */
    int getNumInputPorts() const override { return 2; }
    int getNumOutputPorts() const override { return 1; }
    /** Repaints every frame while a slice sounds; pulses on every new note. */
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The shading of the slices sounding now. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The thumbnail and the slice markers. */
    std::optional<juce::uint64> getContentDigest() override;
    juce::Colour getInputPortRingColour (int port) const override;

    /** Slices beyond this many are never shaded (the sounding set has one bit per slice). */
    static constexpr int maxShadedSlices = 64;

private:
    Slicer* slicer = nullptr;
    bool thumbnailLoaded = false;
    int lastActivity = 0;
    std::uint64_t shownSlices = 0;
    /** Where slice j spans in the content, empty where it has no width. */
    juce::Rectangle<float> sliceArea (juce::Rectangle<float> content, int slice) const;
};
} // namespace zarpo
