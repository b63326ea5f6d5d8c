#include "composition/AudioInputNode.h"

#include "engine/AudioTrack.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo
{
AudioInputNode::AudioInputNode() : CompositionNode (Type::AudioInput)
{
    name = "Audio Input";
}

AudioInputNode::~AudioInputNode() = default;

void AudioInputNode::setGainDb (float dB)
{
    gainDb = juce::jlimit (minGainDb, maxGainDb, dB);
    if (track != nullptr)
        if (auto* volume = track->getVolumePlugin())
            volume->setVolumeDb (gainDb);
}

juce::ValueTree AudioInputNode::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("gainDb", (double) gainDb, nullptr);
    tree.setProperty ("monoInput", monoInput, nullptr);
    if (inputDevice.isNotEmpty())
        tree.setProperty ("inputDevice", inputDevice, nullptr);
    return tree;
}

void AudioInputNode::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);
    gainDb = (float) (double) tree.getProperty ("gainDb", 0.0);
    monoInput = (bool) tree.getProperty ("monoInput", false);
    inputDevice = tree.getProperty ("inputDevice", juce::String()).toString();
}
} // namespace zarpo
