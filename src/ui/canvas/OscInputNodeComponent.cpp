/*
 * Fills in an OSC input's canvas box with fixed labels and a colour, and reads the detail line
 * from the node on each call.
 */
#include "ui/canvas/OscInputNodeComponent.h"

#include "composition/OscInputNode.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

OscInputNodeComponent::OscInputNodeComponent (OscInputNode* nodeToShow) : InputOutputNodeComponent (nodeToShow, 140), input (nodeToShow)
{
}

juce::Colour OscInputNodeComponent::getNodeColour() const
{
    return LF::getNodeColour (11);
}

InputOutputNodeComponent::Look OscInputNodeComponent::getLook() const
{
    return { "OSC", LF::getNodeColour (11), true };
}

juce::String OscInputNodeComponent::getMainText() const
{
    return "IN";
}

juce::String OscInputNodeComponent::getDetailText() const
{
    // Without a node the line is blank; an empty address is passed on unchanged.
    return input != nullptr ? input->noteAddress : juce::String();
}
} // namespace zarpo
