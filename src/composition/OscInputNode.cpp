/*
 * Passes notes from an OSC service on to the onOscNote callback when their address matches this
 * node's. The node registers itself as a listener on attaching and has to leave before it dies,
 * while the weak reference covers a service that dies first.
 */
#include "composition/OscInputNode.h"

namespace zarpo
{
OscInputNode::OscInputNode() : CompositionNode (Type::OscInput)
{
}

OscInputNode::~OscInputNode()
{
    detachFromService();
}

void OscInputNode::attachToService (OscService* service)
{
    // Leaving first also means that attaching the same service again leaves the node registered
    // once.
    detachFromService();
    oscService = service;
    if (service != nullptr)
        service->addListener (this);
}

void OscInputNode::detachFromService()
{
    if (auto* service = oscService.get())
        service->removeListener (this);

    oscService = nullptr;
}

void OscInputNode::oscNoteReceived (const juce::String& address, int note, float velocity, bool isNoteOn)
{
    // The kind of note picks the address, so a note-on arriving at the note-off address is
    // ignored.
    if (address != (isNoteOn ? noteAddress : noteOffAddress))
        return;

    // Counts matching notes even when no callback is set.
    ++activityCounter;
    if (onOscNote != nullptr)
        onOscNote (*this, note, velocity, isNoteOn);
}

juce::ValueTree OscInputNode::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("noteAddress", noteAddress, nullptr);
    tree.setProperty ("noteOffAddress", noteOffAddress, nullptr);
    return tree;
}

void OscInputNode::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);
    noteAddress = tree.getProperty ("noteAddress", "/note").toString();
    noteOffAddress = tree.getProperty ("noteOffAddress", "/noteoff").toString();
}
} // namespace zarpo
