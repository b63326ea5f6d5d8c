/*
 * Plays a Link peer's audio channel on a track. The bus's thread converts incoming 16-bit frames
 * to stereo floats and writes them to a ring; the audio thread reads them out block by block.
 * Subscribing and unsubscribing happen under a spin lock that neither of those paths takes: they
 * are told of changes through atomics. Old audio is discarded by the reader, since only it may
 * move the read position.
 */
#include "audio/LinkAudioInputPlugin.h"

#include <algorithm>

#include "audio/LinkAudioController.h"

namespace zarpo
{
const char* LinkAudioInputPlugin::xmlTypeName = "linkAudioInput";

// The ring is allocated once with two floats per frame, so neither real-time path has to allocate.
LinkAudioInputPlugin::LinkAudioInputPlugin (engine::PluginCreationInfo info)
    : Plugin (info), ring ((size_t) fifoFrames * 2, 0.0f)
{
}

LinkAudioInputPlugin::~LinkAudioInputPlugin()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    source.reset();   // no buffer arrives after this
}

// Both callers already hold the lock, which isn't re-entrant, so it must not be taken here. The
// order matters: with the source gone no more frames arrive, so the mark covers all old audio, and
// the flag is raised only once the mark is stored.
void LinkAudioInputPlugin::endSubscription()
{
    source.reset();
    hasSource = false;
    receiving = false;
    discardMark = framesWritten.load();
    discardRequested = true;
    subscribedChannelName = {};
    subscribedPeerName = {};
}

void LinkAudioInputPlugin::setController (LinkAudioController* newController)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (newController == controller)
        return;
    // The source came from the old controller's bus, so it goes before the pointer changes.
    source.reset();
    hasSource = false;
    receiving = false;
    controller = newController;
}

LinkAudioController* LinkAudioInputPlugin::getController() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return controller;
}

void LinkAudioInputPlugin::subscribe (std::uint64_t channelId)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (controller == nullptr)
        return;
    endSubscription();

    // An id that no peer announces leaves both names empty, but a source is still made for it.
    for (const auto& channel : controller->channels())
        if (channel.id == channelId)
        {
            subscribedChannelName = channel.name;
            subscribedPeerName = channel.peerName;
            break;
        }

    // The receiver captures this, which holds because the destructor releases the source before
    // the members go.
    source = controller->link.audio().makeSource (channelId, [this] (const LinkAudioBus::Incoming& incoming)
                                                  { onIncomingBuffer (incoming); });
    hasSource = source != nullptr;
}

void LinkAudioInputPlugin::unsubscribe()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    endSubscription();
}

juce::String LinkAudioInputPlugin::getSubscribedChannelName() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return subscribedChannelName;
}

juce::String LinkAudioInputPlugin::getSubscribedPeerName() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return subscribedPeerName;
}

// Real-time: [Link thread] and [audio] ------------------------------------------------------------

void LinkAudioInputPlugin::onIncomingBuffer (const LinkAudioBus::Incoming& incoming) noexcept
{
    receiving = true;
    if (incoming.numChannels <= 0 || incoming.numFrames == 0 || incoming.samples == nullptr)
        return;

    // The fifo may grant less than wanted when it is nearly full; the frames beyond that are
    // dropped rather than waited for.
    const auto wanted = (int) std::min<std::size_t> (incoming.numFrames, (std::size_t) fifoFrames);
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (wanted, start1, size1, start2, size2);

    const auto stride = (std::size_t) incoming.numChannels;
    // A mono buffer feeds both sides from its one sample; channels after the second are ignored.
    const auto rightOffset = incoming.numChannels > 1 ? (std::size_t) 1 : (std::size_t) 0;
    std::size_t frame = 0;
    auto copy = [&] (int start, int size)
    {
        for (int i = 0; i < size; ++i, ++frame)
        {
            const auto* in = incoming.samples + frame * stride;
            // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5, while 32767 stays just below
            // 1.0.
            ring[(size_t) (start + i) * 2] = (float) in[0] / 32768.0f;
            ring[(size_t) (start + i) * 2 + 1] = (float) in[rightOffset] / 32768.0f;
        }
    };
    copy (start1, size1);
    copy (start2, size2);
    // Published only after both copies, so the reader can't see unfilled frames.
    fifo.finishedWrite (size1 + size2);
    framesWritten.fetch_add ((std::uint64_t) (size1 + size2));
}

void LinkAudioInputPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr || rc.bufferNumSamples < 1 || buffer->getNumChannels() < 1)
        return;

    if (discardRequested.exchange (false))
    {
        // Example: with the mark at 1000, 400 frames read and 800 ready, 600 are dropped and the
        // 200 from the new subscription remain.
        const auto mark = discardMark.load();
        if (mark > framesRead)
        {
            const auto drop = (int) std::min<std::uint64_t> (mark - framesRead, (std::uint64_t) fifo.getNumReady());
            fifo.finishedRead (drop);
            framesRead += (std::uint64_t) drop;
        }
    }

    // Clearing first turns a shortage into silence: 100 ready frames in a 256-sample block leave
    // 156 zeros.
    const int outChannels = std::min (buffer->getNumChannels(), 2);
    for (int ch = 0; ch < outChannels; ++ch)
        buffer->clear (ch, rc.bufferStartSample, rc.bufferNumSamples);

    if (! receiving.load())
        return;

    const int n = std::min (fifo.getNumReady(), rc.bufferNumSamples);
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (n, start1, size1, start2, size2);
    auto* left = buffer->getWritePointer (0, rc.bufferStartSample);
    auto* right = outChannels > 1 ? buffer->getWritePointer (1, rc.bufferStartSample) : nullptr;
    int out = 0;
    auto play = [&] (int start, int size)
    {
        for (int i = 0; i < size; ++i, ++out)
        {
            left[out] = ring[(size_t) (start + i) * 2];
            if (right != nullptr)
                right[out] = ring[(size_t) (start + i) * 2 + 1];
        }
    };
    play (start1, size1);
    play (start2, size2);
    // Space returns to the writer only after the frames have been copied out.
    fifo.finishedRead (size1 + size2);
    framesRead += (std::uint64_t) (size1 + size2);
}
} // namespace zarpo
