#pragma once

#include "composition/InputTrackNode.h"

namespace zarpo
{
/** An audio channel that a Link peer publishes, in the graph; the project subscribes its track. [msg] */
class LinkAudioInputNode : public InputTrackNode
{
public:
    LinkAudioInputNode();
    ~LinkAudioInputNode() override;

    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    juce::String linkPeer;                  // the peer's name, empty when none is chosen
    juce::String linkChannel;               // that peer's audio channel
};
} // namespace zarpo
