#include "ui/canvas/MidiOutputNodeComponent.h"

#include "composition/MidiOutputNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

MidiOutputNodeComponent::MidiOutputNodeComponent (MidiOutputNode* nodeToShow) : InputOutputNodeComponent (nodeToShow, 140), output (nodeToShow)
{
}

juce::Colour MidiOutputNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (9);
}

InputOutputNodeComponent::Look MidiOutputNodeComponent::getLook() const
{
    return { "OUT", LF::getMinimapAccent() };
}

juce::String MidiOutputNodeComponent::getMainText() const
{
    if (output == nullptr)
        return {};
    juce::String text = "No Device";
    if (output->getDeviceIdentifier() == MidiOutputNode::hostIdentifier)
        text = "Host (DAW)";
    else if (output->isOutputAvailable())
        text = output->getDeviceIdentifier();
    return text.length() > 18 ? text.substring (0, 16) + ".." : text;
}

juce::String MidiOutputNodeComponent::getDetailText() const
{
    return output != nullptr ? "Ch " + juce::String (output->midiChannel.load()) : juce::String();
}
} // namespace zarpo
