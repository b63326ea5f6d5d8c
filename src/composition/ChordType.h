#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** A chord shape: semitones above its root, in voicing order. */
struct ChordType
{
    juce::String name;              // for example "triad"
    std::vector<int> intervals;
};
} // namespace zarpo
