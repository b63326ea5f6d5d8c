/*
 * Saves the chosen input device and the mono switch on top of what an input track node keeps; each
 * override runs the base class first.
 */
#include "composition/AudioInputNode.h"

namespace zarpo
{
AudioInputNode::AudioInputNode() : InputTrackNode (Type::AudioInput, "Audio Input") {}

AudioInputNode::~AudioInputNode() = default;

juce::ValueTree AudioInputNode::getState() const
{
    auto tree = InputTrackNode::getState();
    tree.setProperty ("monoInput", monoInput, nullptr);
    // An empty device is left out of the tree; setState reads the missing property back as empty.
    if (inputDevice.isNotEmpty())
        tree.setProperty ("inputDevice", inputDevice, nullptr);
    return tree;
}

void AudioInputNode::setState (const juce::ValueTree& tree)
{
    InputTrackNode::setState (tree);
    monoInput = (bool) tree.getProperty ("monoInput", false);
    inputDevice = tree.getProperty ("inputDevice", juce::String()).toString();
}
} // namespace zarpo
