#include "audio/LinkAudioMasterTap.h"

#include <cstring>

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
    while (end > 0 && (static_cast<unsigned char> (utf8[end]) & 0xc0) == 0x80)
        --end;
    return juce::String::fromUTF8 (utf8, (int) end);
}
} // namespace

LinkAudioMasterTap::LinkAudioMasterTap (LinkAudioController& c, const juce::String& name, size_t maxSamples)
    : controller (&c), channelName (cutTo256Bytes (name)), maxNumSamples (maxSamples)
{
    ZARPO_LOG (LogLevel::Info, "LinkAudioMasterTap: sink constructed name='%s' maxNumSamples=%zu",
               channelName.toRawUTF8(), maxNumSamples);
}

LinkAudioMasterTap::LinkAudioMasterTap (const juce::String& name, size_t maxSamples)
    : channelName (cutTo256Bytes (name)), maxNumSamples (maxSamples)
{
}

LinkAudioMasterTap::~LinkAudioMasterTap() = default;

void LinkAudioMasterTap::setChannelName (const juce::String& name)
{
    channelName = cutTo256Bytes (name);
}

void LinkAudioMasterTap::processBlock (const juce::AudioBuffer<float>&, int, int, double, double)
{
}
} // namespace zarpo
