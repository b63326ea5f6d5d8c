#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

namespace zarpo
{
/** One audio channel a Link peer announces. */
struct LinkAudioChannel
{
    std::uint64_t id = 0;
    juce::String peerName, name;
};

/** The audio side of a Link Audio session: announced channels, a sink publishing our channel
    and sources receiving a peer's channel, all as interleaved 16-bit samples. */
class LinkAudioBus
{
public:
    virtual ~LinkAudioBus() = default;

    /** [msg] */
    virtual void enable (bool shouldBeEnabled) = 0;
    /** A copy of the announced channels, taken under the bus's channel lock. [msg, or under a
        plug-in's spin lock] */
    virtual std::vector<LinkAudioChannel> channels() const = 0;

    /** Publishes one channel. Every call but the constructor and setName is [audio] and neither
        allocates nor waits. */
    class Sink
    {
    public:
        virtual ~Sink() = default;
        /** [msg] */
        virtual void setName (const juce::String& name) = 0;
        /** The number of samples the next buffers must hold. */
        virtual void requestMaxSamples (std::size_t numSamples) noexcept = 0;
        /** A buffer to fill and its room in samples, or null when none is granted. */
        virtual std::int16_t* retainBuffer (std::size_t& capacitySamples) noexcept = 0;
        /** Sends the retained buffer, stamped with the beat of its first frame. */
        virtual void commit (std::size_t numFrames, int numChannels, int sampleRate, double beat, double quantum) noexcept = 0;
        /** Gives the retained buffer back unsent. */
        virtual void releaseBuffer() noexcept = 0;
    };

    /** One received buffer, valid during the receiver call only. */
    struct Incoming
    {
        const std::int16_t* samples = nullptr;
        std::size_t numFrames = 0;
        int numChannels = 0;
        int sampleRate = 0;
    };
    /** Called on the bus's own thread; must not allocate or wait. */
    using Receiver = std::function<void (const Incoming&)>;

    /** Receives one channel while it lives; once destroyed its receiver is never called again. */
    class Source
    {
    public:
        virtual ~Source() = default;
    };

    /** [msg] */
    virtual std::unique_ptr<Sink> makeSink (const juce::String& name, std::size_t maxNumSamples) = 0;
    /** A source for the id, whether or not a peer announces it. [msg] */
    virtual std::unique_ptr<Source> makeSource (std::uint64_t channelId, Receiver receiver) = 0;
};
} // namespace zarpo
