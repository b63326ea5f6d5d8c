#pragma once

#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/LinkAudioBus.h"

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

    /** Sends the block range as interleaved 16-bit samples (left first; a one-channel buffer as
        two identical channels), stamped with the session's beat now for the quantum. Nothing is
        sent or converted when the sink grants no buffer with room for the block. Never changes
        the buffer, never waits, allocates nothing. [audio] */
    virtual void processBlock (const juce::AudioBuffer<float>&, int startSample, int numSamples,
                               double sampleRate, double quantumBeats);

protected:
    /** A tap on no connection, for stand-ins that replace processBlock. */
    LinkAudioMasterTap (const juce::String& channelName, size_t maxNumSamples);

    LinkAudioController* controller = nullptr;
    std::unique_ptr<LinkAudioBus::Sink> sink;
    juce::String channelName;
    size_t maxNumSamples;
};
} // namespace zarpo
