#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zarpo
{
/** One learnt controller: which controller and channel drive which target, and how to apply a value. */
struct MidiCCBinding
{
    int ccNumber = -1;             // 0..127 once learnt; -1 never matches
    int channel = 0;               // 1..16, or 0 for any channel
    juce::String targetType;       // "volume", "pan" or "macro_knob"
    juce::String targetId;         // the target within its type
    juce::String displayName;      // shown in lists and logs
    /** Applies a value 0..1 to the target; never saved. Whoever installs it keeps what it refers
        to alive, or replaces it before the target goes away. */
    std::function<void (float)> callback;
};
} // namespace zarpo
