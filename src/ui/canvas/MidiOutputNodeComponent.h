#pragma once

#include "ui/canvas/InputOutputNodeComponent.h"

namespace zarpo
{
class MidiOutputNode;

/** The box of a MIDI output node: the device it plays (or the host) and its channel. [msg] */
class MidiOutputNodeComponent : public InputOutputNodeComponent
{
public:
    explicit MidiOutputNodeComponent (MidiOutputNode* nodeToShow);

    int getNumInputPorts() const override { return 1; }
    int getNumOutputPorts() const override { return 0; }
    juce::Colour getNodeColour() const override;
    Look getLook() const override;
    juce::String getMainText() const override;
    juce::String getDetailText() const override;

private:
    MidiOutputNode* output = nullptr;
};
} // namespace zarpo
