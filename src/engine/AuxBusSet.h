#pragma once

#include <cstdint>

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
        fedBuses = 0;
        blockSamples = numSamples;
    }

    /** Readies the bus for a send to add into: cleared on its first feed in the block. False for
        a bus number outside 0..15 or a set without buffer. */
    bool feed (int bus) noexcept
    {
        if (buffer == nullptr || bus < 0 || bus >= numBuses)
            return false;
        const auto bit = (std::uint32_t) 1 << bus;
        if ((fedBuses & bit) == 0)
        {
            buffer->clear (firstChannel + bus * 2, 0, blockSamples);
            buffer->clear (firstChannel + bus * 2 + 1, 0, blockSamples);
            fedBuses |= bit;
        }
        return true;
    }

    /** Whether a send fed the bus in this block; a bus outside 0..15 never is. */
    bool isFed (int bus) const noexcept
    {
        return bus >= 0 && bus < numBuses && (fedBuses & ((std::uint32_t) 1 << bus)) != 0;
    }

    /** The bus's two channels, or null for a bus number outside 0..15. What they hold is this
        block's only after feed (or while isFed). */
    float* getChannel (int bus, int channel) const noexcept
    {
        if (buffer == nullptr || bus < 0 || bus >= numBuses)
            return nullptr;
        return buffer->getWritePointer (firstChannel + bus * 2 + channel);
    }

    juce::AudioBuffer<float>* buffer = nullptr;
    int firstChannel = 0;
    int blockSamples = 0;
    std::uint32_t fedBuses = 0;   // bit b: bus b was fed in this block
};
} // namespace zarpo::engine
