#pragma once

#include "ui/canvas/InputOutputNodeComponent.h"

namespace zarpo
{
class OscInputNode;

/** The box of an OSC input node: the note address it answers. [msg] */
class OscInputNodeComponent : public InputOutputNodeComponent
{
public:
    explicit OscInputNodeComponent (OscInputNode* nodeToShow);

    int getNumInputPorts() const override { return 0; }
    int getNumOutputPorts() const override { return 1; }
    juce::Colour getNodeColour() const override;
    Look getLook() const override;
    juce::String getMainText() const override;
    juce::String getDetailText() const override;

private:
    OscInputNode* input = nullptr;
};
} // namespace zarpo
