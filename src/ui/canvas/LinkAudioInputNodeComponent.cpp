#include "ui/canvas/LinkAudioInputNodeComponent.h"

#include "composition/LinkAudioInputNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

LinkAudioInputNodeComponent::LinkAudioInputNodeComponent (LinkAudioInputNode* nodeToShow) : InputOutputNodeComponent (nodeToShow, 150), input (nodeToShow)
{
}

juce::Colour LinkAudioInputNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (12).interpolatedWith (LF::getAccentColour(), 0.35f);
}

InputOutputNodeComponent::Look LinkAudioInputNodeComponent::getLook() const
{
    return { "LA", getNodeColour(), false, true };
}

juce::String LinkAudioInputNodeComponent::getMainText() const
{
    return input != nullptr ? "Gain: " + juce::String (input->gainDb, 1) + " dB" : juce::String();
}

juce::String LinkAudioInputNodeComponent::getDetailText() const
{
    if (input == nullptr)
        return {};
    return input->linkChannel.isNotEmpty() ? input->linkPeer + " / " + input->linkChannel : juce::String ("No LinkAudio source");
}
} // namespace zarpo
