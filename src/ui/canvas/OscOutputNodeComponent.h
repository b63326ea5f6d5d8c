#pragma once

#include "ui/canvas/InputOutputNodeComponent.h"

namespace zarpo
{
class OscOutputNode;

/** The box of an OSC output node: the host it sends to. [msg] */
class OscOutputNodeComponent : public InputOutputNodeComponent
{
public:
    explicit OscOutputNodeComponent (OscOutputNode* nodeToShow);

    int getNumInputPorts() const override { return 1; }
    int getNumOutputPorts() const override { return 0; }
    juce::Colour getNodeColour() const override;
    Look getLook() const override;
    juce::String getMainText() const override;
    juce::String getDetailText() const override;

private:
    OscOutputNode* output = nullptr;
};
} // namespace zarpo
