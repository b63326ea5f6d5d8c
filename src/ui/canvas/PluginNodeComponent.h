#pragma once

#include "ui/canvas/NodeComponent.h"

namespace zarpo
{
class PluginNode;

/** The box of an instrument, effect or MIDI effect: its badge and, for a hosted plug-in, its name.
    A node whose plug-in is missing shows a "MISSING" badge and a frame in the error colour. [msg] */
class PluginNodeComponent : public NodeComponent
{
public:
    explicit PluginNodeComponent (PluginNode* pluginToShow);

    /** 1 for a MIDI effect; 2 when the node takes control input on port 1; else 1. */
    int getNumInputPorts() const override;
    /** Only hosted plug-ins pulse; the built-in ones keep still. */
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    juce::Colour getInputPortRingColour (int port) const override;
    juce::Colour getOutputPortRingColour (int port) const override;
    /** A box whose plug-in is missing names the plug-in it wants; any other the node's name. */
    juce::String getTooltip() override;

private:
    void paintMissing (juce::Graphics&, juce::Rectangle<float> content);

    PluginNode* plugin = nullptr;
    int lastActivity = 0;
};
} // namespace zarpo
