/*
 * Adds the chosen peer and channel names to the state of an input track node. An empty name is
 * left out when saving and a missing one loads as empty, so loading also clears an earlier choice.
 */
#include "composition/LinkAudioInputNode.h"

namespace zarpo
{
LinkAudioInputNode::LinkAudioInputNode() : InputTrackNode (Type::LinkAudioInput, "Link Audio Input") {}

LinkAudioInputNode::~LinkAudioInputNode() = default;

juce::ValueTree LinkAudioInputNode::getState() const
{
    auto tree = InputTrackNode::getState();
    if (linkPeer.isNotEmpty())
        tree.setProperty ("linkPeer", linkPeer, nullptr);
    if (linkChannel.isNotEmpty())
        tree.setProperty ("linkChannel", linkChannel, nullptr);
    return tree;
}

void LinkAudioInputNode::setState (const juce::ValueTree& tree)
{
    InputTrackNode::setState (tree);
    linkPeer = tree.getProperty ("linkPeer", juce::String()).toString();
    linkChannel = tree.getProperty ("linkChannel", juce::String()).toString();
}
} // namespace zarpo
