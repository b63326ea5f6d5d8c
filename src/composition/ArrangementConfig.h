#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zarpo
{
/** The options of one song generation, as the song-structure dialog starts them. */
struct ArrangementConfig
{
    int templateIndex = 0;              // into the built-in templates
    float targetDurationMin = 5.0f;     // wanted song length in minutes
    float variationIntensity = 1.0f;    // 0 to 2: scales every section's variation (1 as the roles give it)
    std::uint64_t seed = 0;             // 0 draws one from the system's random device
    bool autoCreateMissing = true;      // may add a bass and a pad
    juce::String scaleName;             // empty: the detected scale
    int rootNote = -1;                  // pitch class 0 to 11; anything else: the detected root
    bool keepUserScenes = false;        // put the role scenes beside the user's captured or renamed ones
};
} // namespace zarpo
