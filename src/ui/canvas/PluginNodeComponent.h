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
    /** The activity glow behind the icon. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The badge or the missing plug-in's name, and the hosted plug-in's name. */
    std::optional<juce::uint64> getContentDigest() override;
    juce::Colour getInputPortRingColour (int port) const override;
    juce::Colour getOutputPortRingColour (int port) const override;
    /** A box whose plug-in is missing names the plug-in it wants; any other the node's name. */
    juce::String getTooltip() override;

private:
    void paintMissing (juce::Graphics&, juce::Rectangle<float> content);
    /** The kind's badge, or the instrument's play icon. */
    void paintIcon (juce::Graphics&, juce::Rectangle<float> content) const;
    /** The hosted plug-in's name below the icon. */
    void paintName (juce::Graphics&, juce::Rectangle<float> content, const juce::Font&) const;
    /** Where the activity glow lights, around the icon. */
    static juce::Rectangle<float> glowArea (juce::Rectangle<float> content);
    void repaintPulse() override;

    PluginNode* plugin = nullptr;
    int lastActivity = 0;
};
} // namespace zarpo
