#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
/** The aux buses of one block: 16 stereo buses that sends add into and returns read. [audio] */
struct AuxBusSet
{
    static constexpr int numBuses = 16;

    /** The bus's two channels, or null for a bus number outside 0..15. */
    float* getChannel (int bus, int channel) const noexcept
    {
        if (buffer == nullptr || bus < 0 || bus >= numBuses)
            return nullptr;
        return buffer->getWritePointer (firstChannel + bus * 2 + channel);
    }

    juce::AudioBuffer<float>* buffer = nullptr;
    int firstChannel = 0;
};
} // namespace zarpo::engine
