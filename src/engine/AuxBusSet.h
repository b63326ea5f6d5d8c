#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/AuxRouting.h"

namespace zarpo::engine
{
/** One step's way into the aux buses of its block: the send or return that runs now finds its
    channels here. [audio, the step's thread] */
struct AuxBusSet
{
    static constexpr int numBuses = AuxRouting::numBuses;

    /** For the send running now: its two channels, cleared, and the send marked as fed in this
        block. False when the plug-in is no send of the plan (or sends to a bus outside 0..15). */
    bool beginSend (float* (&sendChannels)[2]) noexcept;

    /** For the return running now: adds the sum of the fed sends before it in plan order into the
        buffer from startSample. False, adding nothing, when none of them was fed in this block. */
    bool addReturn (juce::AudioBuffer<float>&, int startSample) noexcept;

    AuxRouting* routing = nullptr;
    float* const* channels = nullptr;   // the pool's, at this block's part of it
    int block = 0;                      // within its run
    int numSamples = 0;
    int plugin = -1;                    // the plan's index of the plug-in running now
};
} // namespace zarpo::engine
