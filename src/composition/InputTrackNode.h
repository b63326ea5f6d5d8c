#pragma once

#include "composition/CompositionNode.h"

namespace zarpo
{
namespace engine
{
class AudioTrack;
}

/** A node that brings outside audio into the graph on a track of its own, with an input gain. [msg] */
class InputTrackNode : public CompositionNode
{
public:
    static constexpr float minGainDb = -60.0f;
    static constexpr float maxGainDb = 6.0f;

    ~InputTrackNode() override;

    SignalType getOutputSignalType() const override { return SignalType::Audio; }
    SignalType getInputSignalType() const override { return SignalType::Audio; }

    /** Stores dB clamped to -60 to +6 and sets the track's volume to it when the node is wired. */
    void setGainDb (float dB);

    int getActivityCounter() const override { return 0; }
    void process (double) override {}
    void reset() override {}

    /** The base tree plus "gainDb". */
    juce::ValueTree getState() const override;
    /** Reads the settings as stored; a restored gain is not pushed to the track. */
    void setState (const juce::ValueTree& tree) override;

    engine::AudioTrack* track = nullptr;    // the edit owns it; set by the project's wiring
    float gainDb = 0.0f;

protected:
    InputTrackNode (Type nodeType, const juce::String& defaultName);
};
} // namespace zarpo
