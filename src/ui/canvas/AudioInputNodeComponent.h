#pragma once

#include "ui/canvas/InputOutputNodeComponent.h"

namespace zarpo
{
class AudioInputNode;

/** The box of an audio input node: its gain and the device it takes. [msg] */
class AudioInputNodeComponent : public InputOutputNodeComponent
{
public:
    explicit AudioInputNodeComponent (AudioInputNode* nodeToShow);

    int getNumInputPorts() const override { return 0; }
    int getNumOutputPorts() const override { return 1; }
    juce::Colour getNodeColour() const override;
    Look getLook() const override;
    juce::String getMainText() const override;
    juce::String getDetailText() const override;

private:
    AudioInputNode* input = nullptr;
};
} // namespace zarpo
