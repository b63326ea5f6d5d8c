#include "ui/canvas/GroupIONodeComponent.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;

namespace
{
/** Tall enough for the name row, the pin's title and its port-count line below it. */
constexpr int minimumHeight = 72;
} // namespace

GroupIONodeComponent::GroupIONodeComponent (CompositionNode* pinToShow)
    : NodeComponent (pinToShow), isInput (pinToShow != nullptr && pinToShow->getType() == CompositionNode::Type::GroupInput)
{
    setSize (140, minimumHeight);
}

int GroupIONodeComponent::getPortCount() const
{
    if (node == nullptr)
        return 1;
    int span = 0;
    for (auto& c : node->getInputs())
        span = std::max (span, c.targetPort + 1);
    for (auto& c : node->getOutputs())
        span = std::max (span, c.sourcePort + 1);
    return span > 0 ? span : 1;
}

juce::Colour GroupIONodeComponent::getNodeColour() const
{
    return isInput ? LF::getGroupInputColour() : LF::getGroupOutputColour();
}

void GroupIONodeComponent::updateVisualState()
{
    const int height = std::max (minimumHeight, 30 + 18 * getPortCount());
    if (height != getHeight())
        setSize (140, height);
}

void GroupIONodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    auto a = juce::Rectangle<float> (r.getX() + 6.0f, r.getY() + 4.0f, std::max (0.0f, r.getWidth() - 12.0f), std::max (0.0f, r.getHeight() - 8.0f));
    g.setColour (LF::getDimTextColour());
    g.setFont (LF::getInterStatic (8.0f, LF::FontWeight::Bold));
    g.drawText (isInput ? "GROUP INPUT" : "GROUP OUTPUT", a.removeFromTop (std::min (12.0f, a.getHeight())), juce::Justification::centred, true);
    a.removeFromTop (std::min (2.0f, a.getHeight()));

    const int count = getPortCount();
    const auto ports = juce::String (count) + (count == 1 ? " port" : " ports");
    g.setColour (LF::getTextColour());
    g.setFont (juce::Font (12.0f));
    g.drawText (isInput ? juce::String::fromUTF8 ("\xe2\x86\x92 ") + ports : ports + juce::String::fromUTF8 (" \xe2\x86\x92"), a,
                juce::Justification::centred, true);
}

std::optional<juce::uint64> GroupIONodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    d.add (isInput).add (getPortCount()).add (LF::getTextColour()).add (LF::getDimTextColour());
    return d.get();
}
} // namespace zarpo
