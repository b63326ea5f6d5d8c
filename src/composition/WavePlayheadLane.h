#pragma once

#include "core/RelaxedAtomic.h"

namespace zarpo
{
/** One playhead of a Waveform node, in beats over the node's loop region.

    The settings, enabled and pendingCommand are written by the editor on the message thread; the
    clock moves position and reads the rest. Every field is written whole, so relaxed order is
    enough: a later step only has to see what the editor wrote.
*/
struct WavePlayheadLane
{
    enum Command
    {
        noCommand = 0,
        startAtNextBeat = 1,
        stopAtNextBeat = 2
    };

    RelaxedAtomic<bool> enabled { false };
    RelaxedAtomic<int> pendingCommand { noCommand };
    RelaxedAtomic<float> speedRatio { 1.0f };   // lane beats per clock beat
    RelaxedAtomic<int> direction { 0 };         // 0 forward, 1 reverse, any other value holds
    RelaxedAtomic<float> gainScale { 1.0f };    // linear; the lane's track plays at 20 log10 of it
    RelaxedAtomic<bool> looping { true };
    RelaxedAtomic<double> position { 0.0 };     // beats
};
} // namespace zarpo
