/*
 * Supplies the canvas box of an audio input node with its colour, badge and two lines of text. The
 * gain and device are read from the node on each call, so the text follows the node without a copy
 * to keep in step.
 */
#include "ui/canvas/AudioInputNodeComponent.h"

#include "composition/AudioInputNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

AudioInputNodeComponent::AudioInputNodeComponent (AudioInputNode* nodeToShow) : InputOutputNodeComponent (nodeToShow, 140), input (nodeToShow)
{
}

juce::Colour AudioInputNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (12);
}

InputOutputNodeComponent::Look AudioInputNodeComponent::getLook() const
{
    return { "IN", LF::getNodeColour (12) };
}

juce::String AudioInputNodeComponent::getMainText() const
{
    return input != nullptr ? "Gain: " + juce::String (input->gainDb, 1) + " dB" : juce::String();
}

juce::String AudioInputNodeComponent::getDetailText() const
{
    if (input == nullptr)
        return {};
    // An empty device name shows as host audio, and the mono suffix goes on either form, as in
    // "Host Audio (Mono)".
    auto text = input->inputDevice.isEmpty() ? juce::String ("Host Audio") : input->inputDevice;
    return input->monoInput ? text + " (Mono)" : text;
}
} // namespace zarpo
