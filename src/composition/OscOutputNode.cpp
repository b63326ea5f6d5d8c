#include "composition/OscOutputNode.h"

#include "core/OscService.h"

namespace zarpo
{
OscOutputNode::OscOutputNode() : CompositionNode (Type::OscOutput)
{
}

OscOutputNode::~OscOutputNode() = default;

void OscOutputNode::receiveNoteEvent (const NoteEvent& event)
{
    if (oscService == nullptr)
        return;

    const auto pitch = (juce::int32) event.note.pitch;
    try
    {
        if (event.noteOn && event.note.velocity > 0.0f)
            oscService->sendMessage (juce::OSCMessage (juce::OSCAddressPattern (noteAddress), pitch,
                                                       juce::jmin (1.0f, event.note.velocity)));
        else
            oscService->sendMessage (juce::OSCMessage (juce::OSCAddressPattern (noteOffAddress), pitch));
    }
    catch (const juce::OSCFormatError&)
    {
        return;     // an address that is no OSC address pattern: nothing sent, nothing counted
    }

    ++activityCounter;
}

void OscOutputNode::setNoteAddresses (const juce::String& noteOn, const juce::String& noteOff)
{
    // The strings' old texts are released after the lock.
    auto previousOn = noteOn, previousOff = noteOff;
    {
        const ScopedConnectionLock sl (*this);
        std::swap (noteAddress, previousOn);
        std::swap (noteOffAddress, previousOff);
    }
}

juce::ValueTree OscOutputNode::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("targetHost", targetHost, nullptr);
    tree.setProperty ("oscTargetPort", oscTargetPort, nullptr);
    tree.setProperty ("noteAddress", noteAddress, nullptr);
    tree.setProperty ("noteOffAddress", noteOffAddress, nullptr);
    return tree;
}

void OscOutputNode::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);
    targetHost = tree.getProperty ("targetHost", juce::String()).toString();
    oscTargetPort = tree.getProperty ("oscTargetPort", 9001);
    setNoteAddresses (tree.getProperty ("noteAddress", "/note").toString(),
                      tree.getProperty ("noteOffAddress", "/noteoff").toString());
}
} // namespace zarpo
