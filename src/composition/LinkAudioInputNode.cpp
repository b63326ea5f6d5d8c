#include "composition/LinkAudioInputNode.h"

#include "engine/AudioTrack.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo
{
LinkAudioInputNode::LinkAudioInputNode() : CompositionNode (Type::LinkAudioInput)
{
    name = "Link Audio Input";
}

LinkAudioInputNode::~LinkAudioInputNode() = default;

void LinkAudioInputNode::setGainDb (float dB)
{
    gainDb = juce::jlimit (minGainDb, maxGainDb, dB);
    if (track != nullptr)
        if (auto* volume = track->getVolumePlugin())
            volume->setVolumeDb (gainDb);
}

juce::ValueTree LinkAudioInputNode::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("gainDb", (double) gainDb, nullptr);
    if (linkPeer.isNotEmpty())
        tree.setProperty ("linkPeer", linkPeer, nullptr);
    if (linkChannel.isNotEmpty())
        tree.setProperty ("linkChannel", linkChannel, nullptr);
    return tree;
}

void LinkAudioInputNode::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);
    gainDb = (float) (double) tree.getProperty ("gainDb", 0.0);
    linkPeer = tree.getProperty ("linkPeer", juce::String()).toString();
    linkChannel = tree.getProperty ("linkChannel", juce::String()).toString();
}
} // namespace zarpo
