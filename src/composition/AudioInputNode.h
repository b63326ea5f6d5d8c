#pragma once

#include "composition/InputTrackNode.h"

namespace zarpo
{
/** An audio interface input in the graph; the project gives it a track and binds the device. [msg] */
class AudioInputNode : public InputTrackNode
{
public:
    AudioInputNode();
    ~AudioInputNode() override;

    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    juce::String inputDevice;               // empty: the project takes the first input device
    bool monoInput = false;                 // one input channel feeds both sides
};
} // namespace zarpo
