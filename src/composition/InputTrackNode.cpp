/*
 * Holds an input gain that is saved with the node and, once a track is attached, drives that
 * track's volume plugin. Without a track or plugin, setGainDb just stores the clamped value.
 */
#include "composition/InputTrackNode.h"
#include "engine/OutsideText.h"

#include "engine/AudioTrack.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo
{
InputTrackNode::InputTrackNode (Type nodeType, const juce::String& defaultName) : CompositionNode (nodeType)
{
    name = defaultName;
}

InputTrackNode::~InputTrackNode() = default;

void InputTrackNode::setGainDb (float dB)
{
    gainDb = juce::jlimit (minGainDb, maxGainDb, dB);
    if (track != nullptr)
        if (auto* volume = track->getVolumePlugin())
            volume->setVolumeDb (gainDb);
}

juce::ValueTree InputTrackNode::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("gainDb", (double) gainDb, nullptr);
    return tree;
}

void InputTrackNode::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);
    // A tree without "gainDb" gives 0 dB, so an earlier gain does not survive the load.
    gainDb = engine::outsidetext::readFiniteFloat (tree, "gainDb", 0.0);
}
} // namespace zarpo
