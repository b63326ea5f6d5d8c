#pragma once

#include "ui/canvas/InputOutputNodeComponent.h"

namespace zarpo
{
class MidiInputNode;

/** The box of a MIDI input node: the channel it listens to. [msg] */
class MidiInputNodeComponent : public InputOutputNodeComponent
{
public:
    explicit MidiInputNodeComponent (MidiInputNode* nodeToShow);

    int getNumInputPorts() const override { return 0; }
    int getNumOutputPorts() const override { return 1; }
    juce::Colour getNodeColour() const override;
    Look getLook() const override;
    juce::String getMainText() const override;
    juce::String getDetailText() const override;

private:
    MidiInputNode* input = nullptr;
};
} // namespace zarpo
