#pragma once

#include "engine/plugins/LevelMeasurer.h"
#include "ui/canvas/NodeComponent.h"

#include <memory>
#include <vector>

namespace zarpo
{
class MixerNode;
class ZarpoProject;

/** The box of the project's Mixer: a port per channel, the bus ports and a live level bar for
    every connected channel. [msg] */
class MixerNodeComponent : public NodeComponent
{
public:
    /** One channel's bar: smoothed level and held peak on the meter scale, and the client that
        follows the level meter at the end of the channel's source track. */
    struct ChannelMeter
    {
        float level = 0.0f;
        float peak = 0.0f;
        engine::LevelMeasurer::Client client;
        engine::LevelMeasurer* attached = nullptr;   // not owned
    };

    /** Either pointer may be null. */
    MixerNodeComponent (MixerNode* mixerToShow, ZarpoProject* project);
    ~MixerNodeComponent() override;

    juce::Point<float> getInputPortPosition (int port) const override;
    juce::Point<float> getOutputPortPosition (int port) const override;
    /** The channels, then the two bus returns. */
    int getNumInputPorts() const override { return getChannelCount() + 2; }
    int getNumOutputPorts() const override { return 2; }
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The level bars. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The connected channels and the bus labels. */
    std::optional<juce::uint64> getContentDigest() override;
    juce::Colour getInputPortRingColour (int port) const override;
    juce::Colour getOutputPortRingColour (int port) const override;

    /** New size and fresh meters after the channel count or the connections changed. */
    void updatePortCount();
    void rebuildMeters();
    /** Unregisters every client from a measurer that still exists, and forgets every attachment. */
    void detachAllMeters();
    /** The measurer at the end of the track of the first source connected to the channel, or null. */
    engine::LevelMeasurer* resolveCurrentMeasurer (int channel) const;

    /** 8 without a mixer. */
    int getChannelCount() const noexcept;
    const std::vector<std::unique_ptr<ChannelMeter>>& getMeters() const noexcept { return meters; }

private:
    void applySize();
    bool measurerExists (const engine::LevelMeasurer* measurer) const;
    /** The channels with a connection, in order, into connectedPorts. */
    void collectConnectedPorts();
    /** Where the bars of connectedPorts stand in the content; empty without any. */
    juce::Rectangle<float> barsArea (juce::Rectangle<float> content) const;
    std::vector<int> connectedPorts;
    bool metersLive = false;

    MixerNode* mixer = nullptr;
    ZarpoProject* project = nullptr;
    std::vector<std::unique_ptr<ChannelMeter>> meters;
};
} // namespace zarpo
