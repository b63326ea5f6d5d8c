/*
 * Turns note events into OSC messages and queues them on the service it was given. The addresses
 * are shared between the clock, which sends with them, and the message thread, which replaces them
 * through setNoteAddresses under the clock lock.
 */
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

    // Queued without building a framework message: this runs on the clock thread.
    using Argument = OscSendQueue::Argument;
    // Both arguments are filled in every time, and the count passed to queueMessage decides
    // whether the velocity goes along. A velocity of 1.2 is sent as 1.0; zero and below need no
    // limit, since they go out as note-offs without a velocity.
    const Argument arguments[] { { Argument::Type::Int32, (juce::int32) event.note.pitch, 0.0f },
                                 { Argument::Type::Float32, 0, juce::jmin (1.0f, event.note.velocity) } };
    const bool isNoteOn = event.noteOn && event.note.velocity > 0.0f;
    // A reference and no String copy, so the clock lock must be held until the message is queued.
    const auto& address = isNoteOn ? noteAddress : noteOffAddress;
    if (! OscSendQueue::isSendableAddress (address.toRawUTF8()))
        return;     // an address that is no OSC address pattern: nothing sent, nothing counted
    oscService->queueMessage (address.toRawUTF8(), arguments, isNoteOn ? 2 : 1);

    ++activityCounter;
}

void OscOutputNode::setNoteAddresses (const juce::String& noteOn, const juce::String& noteOff)
{
    // The strings' old texts are released after the lock.
    auto previousOn = noteOn, previousOff = noteOff;
    {
        // One lock covers both swaps, so no event is sent while one address is new and the other
        // still old.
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
    // Goes through the setter for its lock; the host and port above are assigned directly because
    // the clock does not read them.
    setNoteAddresses (tree.getProperty ("noteAddress", "/note").toString(),
                      tree.getProperty ("noteOffAddress", "/noteoff").toString());
}
} // namespace zarpo
