#include "ui/canvas/ConnectionComponent.h"

#include "ui/canvas/NodeComponent.h"

namespace zarpo
{
ConnectionComponent::ConnectionComponent (NodeComponent* sourceBox, int sourcePortIndex, NodeComponent* targetBox,
                                          int targetPortIndex, CompositionNode::SignalType type)
    : source (sourceBox), target (targetBox), sourcePort (sourcePortIndex), targetPort (targetPortIndex), signalType (type)
{
    setInterceptsMouseClicks (false, false);
}

void ConnectionComponent::setZoom (float newZoom) noexcept
{
    if (newZoom != zoom)
    {
        zoom = newZoom;
        pathDirty = true;
    }
}

void ConnectionComponent::updatePosition()
{
    if (source == nullptr || target == nullptr || getParentComponent() == nullptr)
        return;

    auto* parent = getParentComponent();
    const auto from = parent->getLocalPoint (source, source->getOutputPortPosition (sourcePort));
    const auto to = parent->getLocalPoint (target, target->getInputPortPosition (targetPort));
    setBounds (juce::Rectangle<float> (from, to).expanded (8.0f).getSmallestIntegerContainer());
    pathDirty = false;
}

bool ConnectionComponent::advanceAnimation (float frameSeconds) noexcept
{
    // The flow marks come with the cable's drawing; until then nothing visible moves.
    flowPhase = std::fmod (flowPhase + frameSeconds, 1.0f);
    return false;
}
} // namespace zarpo
