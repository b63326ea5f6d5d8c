/*
 * Filters MIDI notes by channel and saves that filter; the channel is one atomic, so a note can be
 * tested on one thread while another changes it.
 */
#include "composition/MidiInputNode.h"

namespace zarpo
{
MidiInputNode::MidiInputNode() : CompositionNode (Type::MidiInput)
{
}

MidiInputNode::~MidiInputNode() = default;

bool MidiInputNode::acceptsChannel (int channel) const noexcept
{
    // Read once, so both comparisons see the same value.
    const auto filter = midiChannel.load();
    return filter == 0 || filter == channel;
}

juce::ValueTree MidiInputNode::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("midiChannel", midiChannel.load(), nullptr);
    return tree;
}

void MidiInputNode::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);
    midiChannel = (int) tree.getProperty ("midiChannel", 0);
}
} // namespace zarpo
