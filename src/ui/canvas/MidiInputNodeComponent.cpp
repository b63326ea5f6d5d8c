#include "ui/canvas/MidiInputNodeComponent.h"

#include "composition/MidiInputNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

MidiInputNodeComponent::MidiInputNodeComponent (MidiInputNode* nodeToShow) : InputOutputNodeComponent (nodeToShow, 140), input (nodeToShow)
{
}

juce::Colour MidiInputNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (10);
}

InputOutputNodeComponent::Look MidiInputNodeComponent::getLook() const
{
    return { "IN", LF::getNodeColour (10) };
}

juce::String MidiInputNodeComponent::getMainText() const
{
    if (input == nullptr)
        return {};
    const int channel = input->midiChannel.load();
    return channel == 0 ? juce::String ("All Channels") : "Ch " + juce::String (channel);
}

juce::String MidiInputNodeComponent::getDetailText() const
{
    return "MIDI Devices";
}
} // namespace zarpo
