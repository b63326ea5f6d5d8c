/*
 * Fills in an OSC output's canvas box with fixed labels and a colour, and reads the detail line
 * from the node on each call.
 */
#include "ui/canvas/OscOutputNodeComponent.h"

#include "composition/OscOutputNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

OscOutputNodeComponent::OscOutputNodeComponent (OscOutputNode* nodeToShow) : InputOutputNodeComponent (nodeToShow, 140), output (nodeToShow)
{
}

juce::Colour OscOutputNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (11);
}

InputOutputNodeComponent::Look OscOutputNodeComponent::getLook() const
{
    return { "OSC", LF::getNodeColour (11), true };
}

juce::String OscOutputNodeComponent::getMainText() const
{
    return "OUT";
}

juce::String OscOutputNodeComponent::getDetailText() const
{
    // Tested before targetHost is read: no node gives a blank line, while a node with an empty
    // host gives "Global Sender".
    if (output == nullptr)
        return {};
    return output->targetHost.isEmpty() ? juce::String ("Global Sender") : output->targetHost;
}
} // namespace zarpo
