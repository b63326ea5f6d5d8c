#include "ui/canvas/GroupNodeComponent.h"

#include "composition/GroupNode.h"
#include "core/ZarpoProject.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
using LF = ZarpoLookAndFeel;
using Signal = CompositionNode::SignalType;

namespace
{
Signal typeAt (const std::vector<Signal>& types, int port)
{
    return port >= 0 && port < (int) types.size() ? types[(size_t) port] : Signal::Midi;
}

/** The largest of 1 + every input's target port and 1 + every output's source port. */
int portSpan (const CompositionNode& pin)
{
    int span = 0;
    for (auto& c : pin.getInputs())
        span = std::max (span, c.targetPort + 1);
    for (auto& c : pin.getOutputs())
        span = std::max (span, c.sourcePort + 1);
    return span;
}
} // namespace

GroupNodeComponent::GroupNodeComponent (GroupNode* groupToShow) : NodeComponent (groupToShow), group (groupToShow)
{
    setSize (160, 70);
}

juce::Colour GroupNodeComponent::getNodeColour() const
{
    return LF::getGroupNodeColour();
}

Signal GroupNodeComponent::getInputPortSignalType (int port) const { return typeAt (inputTypes, port); }
Signal GroupNodeComponent::getOutputPortSignalType (int port) const { return typeAt (outputTypes, port); }
juce::Colour GroupNodeComponent::getInputPortRingColour (int port) const { return signalTypeToColour (getInputPortSignalType (port)); }
juce::Colour GroupNodeComponent::getOutputPortRingColour (int port) const { return signalTypeToColour (getOutputPortSignalType (port)); }

void GroupNodeComponent::rebuildExternalPorts (ZarpoProject* projectToSearch)
{
    externalInputs.clear();
    externalOutputs.clear();
    countedMembers = -1;
    if (group == nullptr || projectToSearch == nullptr)
    {
        numInputPorts = numOutputPorts = 0;
        return;
    }
    auto& project = *projectToSearch;

    auto find = [&project] (const juce::String& idText) { return project.findNodeById (juce::Uuid (idText)); };
    CompositionNode *inputPin = nullptr, *outputPin = nullptr;
    countedMembers = 0;
    for (auto& childId : group->childIds)
        if (auto* child = find (childId))
        {
            if (child->getType() == CompositionNode::Type::GroupInput)
                inputPin = child;
            else if (child->getType() == CompositionNode::Type::GroupOutput)
                outputPin = child;
            else
                ++countedMembers;
        }

    if (inputPin != nullptr)
        for (auto& c : inputPin->getInputs())
            if (auto* source = project.findNodeById (c.sourceId))
                externalInputs.push_back ({ source, inputPin, c.sourcePort, source->getOutputSignalType() });

    if (outputPin != nullptr)
        for (auto& c : outputPin->getOutputs())
            if (auto* target = project.findNodeById (c.targetId))
            {
                auto type = Signal::Midi;
                for (auto& in : outputPin->getInputs())
                    if (in.targetPort == c.sourcePort)
                    {
                        if (auto* feeder = project.findNodeById (in.sourceId))
                            type = feeder->getOutputSignalType();
                        break;
                    }
                externalOutputs.push_back ({ target, outputPin, c.targetPort, type });
            }

    if (inputPin == nullptr && outputPin == nullptr)
        for (auto& childId : group->childIds)
            if (auto* child = find (childId))
            {
                for (auto& c : child->getInputs())
                    if (! group->hasChild (c.sourceId.toString()))
                        if (auto* source = project.findNodeById (c.sourceId))
                            externalInputs.push_back ({ source, child, c.sourcePort, source->getOutputSignalType() });
                for (auto& c : child->getOutputs())
                    if (! group->hasChild (c.targetId.toString()))
                        if (auto* target = project.findNodeById (c.targetId))
                            externalOutputs.push_back ({ target, child, c.targetPort, child->getOutputSignalType() });
            }

    numInputPorts = (int) externalInputs.size();
    if (inputPin != nullptr)
        numInputPorts = std::max (numInputPorts, portSpan (*inputPin));
    numOutputPorts = (int) externalOutputs.size();
    if (outputPin != nullptr)
        numOutputPorts = std::max (numOutputPorts, portSpan (*outputPin));

    inputTypes.assign ((size_t) numInputPorts, Signal::Midi);
    outputTypes.assign ((size_t) numOutputPorts, Signal::Midi);
    for (size_t i = 0; i < externalInputs.size() && i < inputTypes.size(); ++i)
        inputTypes[i] = externalInputs[i].signalType;
    for (size_t i = 0; i < externalOutputs.size() && i < outputTypes.size(); ++i)
        outputTypes[i] = externalOutputs[i].signalType;

    if (outputPin != nullptr)
        for (auto& c : outputPin->getInputs())
            if (c.targetPort >= (int) externalOutputs.size() && c.targetPort < numOutputPorts)
                if (auto* source = project.findNodeById (c.sourceId))
                    outputTypes[(size_t) c.targetPort] = source->getOutputSignalType();
    if (inputPin != nullptr)
        for (auto& c : inputPin->getOutputs())
            if (c.sourcePort >= (int) externalInputs.size() && c.sourcePort < numInputPorts)
                if (auto* target = project.findNodeById (c.targetId))
                    inputTypes[(size_t) c.sourcePort] = target->getInputSignalType();

    setSize (160, std::max (70, 30 + 18 * std::max (numInputPorts, numOutputPorts)));
}

int GroupNodeComponent::getMemberCount() const noexcept
{
    if (countedMembers >= 0)
        return countedMembers;
    return group != nullptr ? group->childIds.size() : 0;
}

void GroupNodeComponent::paintNode (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (group == nullptr)
        return;

    auto a = juce::Rectangle<float> (r.getX() + 8.0f, r.getY() + 4.0f, std::max (0.0f, r.getWidth() - 16.0f), std::max (0.0f, r.getHeight() - 8.0f));
    const auto row = a.removeFromTop (std::min (20.0f, a.getHeight()));
    const juce::Rectangle<float> badge (a.getX() + (a.getWidth() - 18.0f) / 2.0f - 2.0f, row.getY() + (row.getHeight() - 16.0f) / 2.0f, 22.0f, 16.0f);
    const auto k = getNodeColour().brighter (0.2f);
    g.setColour (k);
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (LF::contrastingTextFor (k));
    g.setFont (LF::getInterStatic (9.0f, LF::FontWeight::Bold));
    drawCentredWhole (g, "GRP", badge);

    a.removeFromTop (std::min (2.0f, a.getHeight()));
    const int count = getMemberCount();
    g.setColour (LF::getTextColour().withAlpha (0.8f));
    g.setFont (juce::Font (11.0f));
    g.drawText (juce::String (count) + (count == 1 ? " node" : " nodes"), a.removeFromTop (std::min (14.0f, a.getHeight())), juce::Justification::centred, true);
    g.setColour (LF::getDimTextColour());
    g.setFont (juce::Font (9.0f));
    g.drawText ("double-click to enter", a.removeFromTop (std::min (12.0f, a.getHeight())), juce::Justification::centred, true);
}

std::optional<juce::uint64> GroupNodeComponent::getContentDigest()
{
    BoxPicture::Digest d;
    d.add (group != nullptr).add (getMemberCount()).add (LF::getTextColour()).add (LF::getDimTextColour());
    return d.get();
}
} // namespace zarpo
