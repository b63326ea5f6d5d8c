#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo
{
class LinkAudioController;

/** Publishes the master output as a Link Audio channel while it is installed in the mastering
    chain. The tap must be destroyed before its controller. */
class LinkAudioMasterTap
{
public:
    /** A name longer than 256 bytes is cut to 256. [msg] */
    LinkAudioMasterTap (LinkAudioController&, const juce::String& channelName, size_t maxNumSamples);
    virtual ~LinkAudioMasterTap();

    void setChannelName (const juce::String&);
    juce::String getChannelName() const { return channelName; }

    /** Sends the block range as interleaved 16-bit samples stamped with the block's beat time for
        the quantum. Never changes the buffer, never waits. The Link library in use offers no audio
        channels, so there is no sink buffer to fill and nothing is sent. [audio] */
    virtual void processBlock (const juce::AudioBuffer<float>&, int startSample, int numSamples,
                               double sampleRate, double quantumBeats);

protected:
    /** A tap on no connection, for stand-ins that replace processBlock. */
    LinkAudioMasterTap (const juce::String& channelName, size_t maxNumSamples);

    LinkAudioController* controller = nullptr;
    juce::String channelName;
    size_t maxNumSamples;
};
} // namespace zarpo
