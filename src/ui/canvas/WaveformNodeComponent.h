#pragma once

#include "ui/canvas/NodeComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>

namespace zarpo
{
class Waveform;

/** The box of a Waveform node: its audio thumbnail and the four lane playheads. [msg] */
class WaveformNodeComponent : public NodeComponent
{
public:
    explicit WaveformNodeComponent (Waveform* waveformToShow);

    juce::Point<float> getOutputPortPosition (int port) const override;
    int getNumInputPorts() const override { return 1; }
    /** 4 while the node gives each lane its own output, else 1. */
    int getNumOutputPorts() const override;
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The lane playheads. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The thumbnail. */
    std::optional<juce::uint64> getContentDigest() override;
    /** Adds what a thumbnail shows (its source, length and how much of it is loaded). */
    static void addThumbnail (BoxPicture::Digest&, juce::AudioThumbnail* thumbnail);

    /** Draws the thumbnail into the area, or "No Audio" when there is none; false without audio. */
    static bool paintThumbnail (juce::Graphics&, juce::AudioThumbnail* thumbnail, juce::Rectangle<float> area);
    /** The frame's thumbnail step: true when it repainted a thumbnail that is still loading. */
    static bool trackThumbnail (NodeComponent& box, juce::AudioThumbnail* thumbnail, bool& loaded);

private:
    Waveform* waveform = nullptr;
    bool thumbnailLoaded = false;
    std::array<double, 4> lanePositions {};
};
} // namespace zarpo
