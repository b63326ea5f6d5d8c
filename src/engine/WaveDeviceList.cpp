/*
 * Turns a device's channel names and active-channel mask into the list of stereo and mono wave
 * devices, walking the channels in pairs and skipping a pair with no active channel.
 */
#include "engine/WaveDeviceList.h"

namespace zarpo::engine
{
std::vector<WaveDeviceList::Entry> WaveDeviceList::fromChannels (const juce::StringArray& channelNames,
                                                                 const juce::BigInteger& activeChannels, bool isInput)
{
    // An active channel beyond the named ones still counts: two names with channel 3 active give
    // four channels. StringArray returns an empty string past its end, so nameOf then makes up a
    // name.
    const int numChannels = std::max (channelNames.size(), activeChannels.getHighestBit() + 1);
    auto nameOf = [&] (int channel)
    {
        const auto given = channelNames[channel].trim();
        return given.isNotEmpty() ? given : juce::String (isInput ? "Input " : "Output ") + juce::String (channel + 1);
    };
    // The callback gets the active channels only, packed in order.
    auto packedIndex = [&] (int channel)
    {
        // Counts the active channels below this one: with 0, 2 and 3 active, channel 3 has index
        // 2.
        int index = 0;
        for (int c = 0; c < channel; ++c)
            if (activeChannels[c])
                ++index;
        return index;
    };

    std::vector<Entry> entries;
    for (int pair = 0; pair * 2 < numChannels; ++pair)
    {
        const int first = pair * 2, second = first + 1;
        const bool firstActive = activeChannels[first], secondActive = second < numChannels && activeChannels[second];
        Entry entry;
        // Numbered by pair, not by place in the list, so the ID holds when other pairs are
        // switched: with only channels 2 and 3 active, the one input is "in:1" with left 0 and
        // right 1.
        entry.deviceID = juce::String (isInput ? "in:" : "out:") + juce::String (pair);
        if (firstActive && secondActive)
        {
            entry.name = nameOf (first) + " + " + nameOf (second);
            entry.left = packedIndex (first);
            entry.right = packedIndex (second);
        }
        else if (firstActive || secondActive)
        {
            const int channel = firstActive ? first : second;
            entry.name = nameOf (channel);
            entry.left = packedIndex (channel);
        }
        else
        {
            continue;
        }
        entries.push_back (entry);
    }
    return entries;
}
} // namespace zarpo::engine
