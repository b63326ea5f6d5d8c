#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
/** The aux buses of one block: 16 stereo buses that sends add into and returns read. [audio] */
struct AuxBusSet
{
    static constexpr int numBuses = 16;

    /** Starts a block of numSamples: every bus reads as silent until a send feeds it. Only the
        buses fed in a block are cleared in it. */
    void beginBlock (int numSamples) noexcept
    {
        for (auto& f : fed)
            f = false;
        blockSamples = numSamples;
        channels = buffer != nullptr ? buffer->getArrayOfWritePointers() : nullptr;
    }

    /** Readies the bus for a send to add into: cleared on its first feed in the block. False for
        a bus number outside 0..15 or a set without buffer. */
    bool feed (int bus) noexcept
    {
        if (channels == nullptr || bus < 0 || bus >= numBuses)
            return false;
        if (! fed[bus])
        {
            juce::FloatVectorOperations::clear (channels[firstChannel + bus * 2], blockSamples);
            juce::FloatVectorOperations::clear (channels[firstChannel + bus * 2 + 1], blockSamples);
            fed[bus] = true;
        }
        return true;
    }

    /** Whether a send fed the bus in this block; a bus outside 0..15 never is. */
    bool isFed (int bus) const noexcept
    {
        return bus >= 0 && bus < numBuses && fed[bus];
    }

    /** The bus's two channels, or null for a bus number outside 0..15. What they hold is this
        block's only after feed (or while isFed). */
    float* getChannel (int bus, int channel) const noexcept
    {
        if (channels == nullptr || bus < 0 || bus >= numBuses)
            return nullptr;
        return channels[firstChannel + bus * 2 + channel];
    }

    juce::AudioBuffer<float>* buffer = nullptr;
    int firstChannel = 0;
    int blockSamples = 0;
    bool fed[numBuses] {};          // bus b was fed in this block
    // The buffer's channels, taken once per block: the buffer itself is never touched while the
    // block's steps run on several threads.
    float* const* channels = nullptr;
};
} // namespace zarpo::engine
