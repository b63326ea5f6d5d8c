#pragma once

#include "ui/canvas/NodeComponent.h"

namespace zarpo
{
/** The shared box of the nodes through which notes and audio enter or leave the graph: a
    coloured badge, a main line and a detail line, and a glow while the node is active. [msg] */
class InputOutputNodeComponent : public NodeComponent
{
public:
    struct Look
    {
        juce::String badge;
        juce::Colour badgeBase;
        bool osc = false;           // the OSC boxes use a wider badge and their own fonts
        bool linkAudio = false;     // glows in the audio colour, with a taller detail line
    };

    void updateVisualState() override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The glow behind the badge. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The badge and both lines. */
    std::optional<juce::uint64> getContentDigest() override;

    virtual Look getLook() const = 0;
    virtual juce::String getMainText() const = 0;
    virtual juce::String getDetailText() const = 0;

protected:
    InputOutputNodeComponent (CompositionNode* nodeToShow, int width);

    int lastActivity = 0;

private:
    /** The badge's box in the content. */
    juce::Rectangle<float> badgeBox (juce::Rectangle<float> content) const;
    void repaintPulse() override;
};
} // namespace zarpo
