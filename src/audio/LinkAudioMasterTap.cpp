/*
 * Sends the mastered audio to Link Audio peers through a sink that the public constructor makes
 * from the controller's link. Names go through cutTo256Bytes on construction and on renaming, so
 * the sink and channelName hold the same text. On the audio thread a block borrows a buffer from
 * the sink, fills it with interleaved 16-bit samples and commits it with a beat position, or hands
 * it back unsent when it is too small.
 */
#include "audio/LinkAudioMasterTap.h"

#include <cmath>
#include <cstring>

#include "audio/LinkAudioController.h"

#include "core/Logger.h"

namespace zarpo
{
namespace
{
juce::String cutTo256Bytes (const juce::String& name)
{
    const auto* utf8 = name.toRawUTF8();
    const auto bytes = std::strlen (utf8);
    if (bytes <= 256)
        return name;

    // Cut on a character boundary so the name stays valid text.
    size_t end = 256;
    // utf8[end] is the first byte left out. If a two-byte character fills bytes 255 and 256, byte
    // 256 is a continuation byte, so end steps back to 255 and the whole character is dropped.
    while (end > 0 && (static_cast<unsigned char> (utf8[end]) & 0xc0) == 0x80)
        --end;
    return juce::String::fromUTF8 (utf8, (int) end);
}
} // namespace

LinkAudioMasterTap::LinkAudioMasterTap (LinkAudioController& c, const juce::String& name, size_t maxSamples)
    : controller (&c), channelName (cutTo256Bytes (name)), maxNumSamples (maxSamples)
{
    sink = c.link.audio().makeSink (channelName, maxNumSamples);
    ZARPO_LOG (LogLevel::Info, "LinkAudioMasterTap: sink constructed name='%s' maxNumSamples=%zu",
               channelName.toRawUTF8(), maxNumSamples);
}

// Leaves sink and controller null, so the base processBlock returns at once and renaming changes
// channelName alone.
LinkAudioMasterTap::LinkAudioMasterTap (const juce::String& name, size_t maxSamples)
    : channelName (cutTo256Bytes (name)), maxNumSamples (maxSamples)
{
}

LinkAudioMasterTap::~LinkAudioMasterTap() = default;

void LinkAudioMasterTap::setChannelName (const juce::String& name)
{
    channelName = cutTo256Bytes (name);
    if (sink != nullptr)
        sink->setName (channelName);
}

// Real-time: [audio] -----------------------------------------------------------------------------

void LinkAudioMasterTap::processBlock (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                       double sampleRate, double quantumBeats)
{
    if (numSamples < 1 || buffer.getNumChannels() < 1 || sink == nullptr || controller == nullptr)
        return;

    // A one-channel master goes out as two identical channels, so peers always get stereo.
    constexpr int channels = 2;
    // Counted in samples, not frames: a block of 512 frames needs 1024.
    const auto needed = (std::size_t) numSamples * channels;
    sink->requestMaxSamples (needed);

    std::size_t capacity = 0;
    auto* out = sink->retainBuffer (capacity);
    if (out == nullptr)
        return;
    if (capacity < needed)
    {
        // The buffer was retained, so it has to be given back even though nothing was written to
        // it.
        sink->releaseBuffer();
        return;
    }

    const auto* left = buffer.getReadPointer (0, startSample);
    const auto* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1, startSample) : left;
    auto toShort = [] (float v) noexcept
    {
        // Round to nearest with ties to even (the default rounding mode), so -32768 never occurs.
        if (! std::isfinite (v))
            v = std::isinf (v) ? std::copysign (1.0f, v) : 0.0f;
        // 1.0 gives 32767, and 0.5 gives 16383.5, which rounds to the even 16384.
        return (std::int16_t) std::nearbyint (juce::jlimit (-1.0f, 1.0f, v) * 32767.0f);
    };
    for (int i = 0; i < numSamples; ++i)
    {
        out[(size_t) i * 2] = toShort (left[i]);
        out[(size_t) i * 2 + 1] = toShort (right[i]);
    }

    auto& session = controller->link.session();
    const auto beat = session.beatAtTime (session.now(), quantumBeats);
    sink->commit ((std::size_t) numSamples, channels, (int) sampleRate, beat, quantumBeats);
}
} // namespace zarpo
