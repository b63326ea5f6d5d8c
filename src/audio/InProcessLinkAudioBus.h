#pragma once

#include <atomic>
#include <mutex>

#include "audio/LinkAudioBus.h"

namespace zarpo
{
/** A Link Audio bus inside one process: a scripted channel list, sinks whose buffers stay
    readable and go to the sources of the sink's own channel id, and a writer that hands buffers
    to the sources of any id. For tests and for rehearsing a set-up without peers. */
class InProcessLinkAudioBus : public LinkAudioBus
{
public:
    void enable (bool shouldBeEnabled) override { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled.load(); }
    std::vector<LinkAudioChannel> channels() const override;

    /** Scripts the channel list. [any] */
    void announce (const LinkAudioChannel& channel);
    void withdrawAll();

    /** Hands one buffer to every source of the id, as a peer's channel would. [any] */
    void deliver (std::uint64_t channelId, const std::int16_t* samples, std::size_t numFrames, int numChannels,
                  int sampleRate) noexcept;
    /** The id under which a sink's buffers are delivered to sources. */
    static std::uint64_t sinkChannelId (const juce::String& sinkName);
    int getNumSources() const;

    /** What the last sink committed; the samples are a copy of its buffer. [msg, after the
        audio thread stopped] */
    struct Published
    {
        std::vector<std::int16_t> samples;
        std::size_t numFrames = 0;
        int numChannels = 0, sampleRate = 0, commits = 0;
        double beat = 0.0, quantum = 0.0;
    };
    Published lastPublished() const;
    /** While false, sinks grant no buffer. */
    void setGrantBuffers (bool shouldGrant) noexcept { grantBuffers = shouldGrant; }
    /** The room the last sink's buffers have. */
    std::size_t sinkCapacity() const;

    std::unique_ptr<Sink> makeSink (const juce::String& name, std::size_t maxNumSamples) override;
    std::unique_ptr<Source> makeSource (std::uint64_t channelId, Receiver receiver) override;

private:
    class BusSink;
    class BusSource;
    struct Subscription
    {
        BusSource* source;
        std::uint64_t id;
        Receiver* receiver;
    };

    std::atomic<bool> enabled { false }, grantBuffers { true };
    mutable std::mutex lock;   // channels, subscriptions, published copy
    std::vector<LinkAudioChannel> announced;
    std::vector<Subscription> subscriptions;
    Published published;
    std::size_t lastSinkCapacity = 0;
};
} // namespace zarpo
