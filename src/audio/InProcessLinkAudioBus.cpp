/*
 * Passes audio buffers from sinks to sources through a shared subscription list, matched by
 * channel id. A sink's commit first copies its buffer into the bus's published record, then
 * delivers it to the sources whose id equals the one derived from the sink's name. Receivers run
 * on the delivering thread while the bus's mutex is held, so they must not call anything on the
 * bus that takes it. Sinks and sources keep a reference to the bus, which has to outlive them.
 */
#include "audio/InProcessLinkAudioBus.h"

#include <algorithm>

namespace zarpo
{
class InProcessLinkAudioBus::BusSink : public LinkAudioBus::Sink
{
public:
    BusSink (InProcessLinkAudioBus& b, const juce::String& n, std::size_t maxSamples)
        : bus (b), id (sinkChannelId (n)), buffer (maxSamples)
    {
        // Clearing a vector keeps its capacity, so the copy made in commit fits without growing.
        // The published record is shared by all sinks of the bus and shows whichever committed
        // last.
        const std::lock_guard<std::mutex> sl (bus.lock);
        bus.published.samples.assign (maxSamples, 0);
        bus.published.samples.clear();
        bus.published.samples.reserve (maxSamples);
        bus.lastSinkCapacity = maxSamples;
    }

    // The id is atomic because commit reads it. After a rename, buffers go to sources of the new
    // name's id, and those subscribed to the old one get no more from this sink.
    void setName (const juce::String& n) override { id.store (sinkChannelId (n)); }
    void requestMaxSamples (std::size_t n) noexcept override { requested = n; }

    std::int16_t* retainBuffer (std::size_t& capacity) noexcept override
    {
        // On refusal the caller's capacity is left untouched, so the null result is what to test.
        if (! bus.grantBuffers.load())
            return nullptr;
        capacity = buffer.size();
        return buffer.data();
    }

    void commit (std::size_t frames, int channels, int rate, double beat, double quantum) noexcept override
    {
        // Limits the copy to the sink's buffer: with room for 1024 samples, 600 frames of 2
        // channels copy 1024, not 1200. A negative channel count copies nothing.
        const auto count = std::min (buffer.size(), frames * (std::size_t) std::max (channels, 0));
        {
            // Test bus: the copy has its room reserved ahead, so the audio thread allocates nothing.
            const std::lock_guard<std::mutex> sl (bus.lock);
            auto& p = bus.published;
            p.samples.assign (buffer.begin(), buffer.begin() + (std::ptrdiff_t) count);
            p.numFrames = frames;
            p.numChannels = channels;
            p.sampleRate = rate;
            p.beat = beat;
            p.quantum = quantum;
            ++p.commits;
        }
        // Has to stay outside the block above: deliver takes the same mutex, which can't be locked
        // twice by one thread.
        bus.deliver (id.load(), buffer.data(), frames, channels, rate);
    }

    void releaseBuffer() noexcept override {}

private:
    InProcessLinkAudioBus& bus;
    std::atomic<std::uint64_t> id;
    std::atomic<std::size_t> requested { 0 };
    std::vector<std::int16_t> buffer;
};

class InProcessLinkAudioBus::BusSource : public LinkAudioBus::Source
{
public:
    BusSource (InProcessLinkAudioBus& b, std::uint64_t channelId, Receiver r) : bus (b), receiver (std::move (r))
    {
        const std::lock_guard<std::mutex> sl (bus.lock);
        // The list holds the address of this object's receiver, so the entry must be gone before
        // the object is; the destructor sees to that.
        bus.subscriptions.push_back ({ this, channelId, &receiver });
    }

    ~BusSource() override
    {
        // Under the lock a delivery in progress finishes first; none reaches this source after.
        const std::lock_guard<std::mutex> sl (bus.lock);
        // Entries are matched by source, not by id, so other sources on the same channel stay
        // subscribed. Destroying a source from inside a receiver would block on the mutex that the
        // delivery holds.
        auto& subs = bus.subscriptions;
        subs.erase (std::remove_if (subs.begin(), subs.end(), [this] (const Subscription& s) { return s.source == this; }),
                    subs.end());
    }

private:
    InProcessLinkAudioBus& bus;
    Receiver receiver;
};

std::vector<LinkAudioChannel> InProcessLinkAudioBus::channels() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return announced;
}

void InProcessLinkAudioBus::announce (const LinkAudioChannel& channel)
{
    const std::lock_guard<std::mutex> sl (lock);
    announced.push_back (channel);
}

void InProcessLinkAudioBus::withdrawAll()
{
    const std::lock_guard<std::mutex> sl (lock);
    // Empties only the list of channels; subscriptions stay, and deliver doesn't consult that
    // list.
    announced.clear();
}

void InProcessLinkAudioBus::deliver (std::uint64_t channelId, const std::int16_t* samples, std::size_t numFrames,
                                     int numChannels, int sampleRate) noexcept
{
    // Only points at the caller's samples, so a receiver that needs them after it returns must
    // copy them.
    const Incoming incoming { samples, numFrames, numChannels, sampleRate };
    const std::lock_guard<std::mutex> sl (lock);
    for (const auto& s : subscriptions)
        if (s.id == channelId && *s.receiver)
            (*s.receiver) (incoming);
}

std::uint64_t InProcessLinkAudioBus::sinkChannelId (const juce::String& sinkName)
{
    // Equal names give equal ids, so two sinks with the same name reach the same sources.
    return 0x5a00000000000000ull ^ (std::uint64_t) sinkName.hashCode64();
}

int InProcessLinkAudioBus::getNumSources() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return (int) subscriptions.size();
}

InProcessLinkAudioBus::Published InProcessLinkAudioBus::lastPublished() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return published;
}

std::size_t InProcessLinkAudioBus::sinkCapacity() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return lastSinkCapacity;
}

std::unique_ptr<LinkAudioBus::Sink> InProcessLinkAudioBus::makeSink (const juce::String& name, std::size_t maxNumSamples)
{
    return std::make_unique<BusSink> (*this, name, maxNumSamples);
}

std::unique_ptr<LinkAudioBus::Source> InProcessLinkAudioBus::makeSource (std::uint64_t channelId, Receiver receiver)
{
    return std::make_unique<BusSource> (*this, channelId, std::move (receiver));
}
} // namespace zarpo
