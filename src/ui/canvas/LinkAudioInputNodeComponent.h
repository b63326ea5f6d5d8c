#pragma once

#include "ui/canvas/InputOutputNodeComponent.h"

namespace zarpo
{
class LinkAudioInputNode;

/** The box of a Link Audio input node: its gain and the peer channel it takes. [msg] */
class LinkAudioInputNodeComponent : public InputOutputNodeComponent
{
public:
    explicit LinkAudioInputNodeComponent (LinkAudioInputNode* nodeToShow);

    int getNumInputPorts() const override { return 0; }
    int getNumOutputPorts() const override { return 1; }
    juce::Colour getNodeColour() const override;
    Look getLook() const override;
    juce::String getMainText() const override;
    juce::String getDetailText() const override;

private:
    LinkAudioInputNode* input = nullptr;
};
} // namespace zarpo
