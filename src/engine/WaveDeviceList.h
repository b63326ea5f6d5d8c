#pragma once

#include <vector>

#include <juce_core/juce_core.h>

namespace zarpo::engine
{
/** How a device's channels become the engine's wave devices: channels 1+2, 3+4, ... as stereo pairs
    where both are active, a single active channel of a pair as a mono device. */
struct WaveDeviceList
{
    struct Entry
    {
        juce::String name;       // "<left name> + <right name>", or the one channel's name
        juce::String deviceID;   // "in:<pair>" or "out:<pair>", the pair counted from 0
        int left = -1;           // index among the active channels, as the device callback sees them
        int right = -1;          // -1 for a mono device

        bool operator== (const Entry&) const = default;
    };

    /** Channels without a name are called "Input <n>" or "Output <n>", counted from 1. */
    static std::vector<Entry> fromChannels (const juce::StringArray& channelNames, const juce::BigInteger& activeChannels,
                                            bool isInput);
};
} // namespace zarpo::engine
