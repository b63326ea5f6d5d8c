#pragma once

#include <array>

#include <juce_core/juce_core.h>

#include "audio/ZelzelSettings.h"

namespace zarpo
{
class ZelzelPlugin;

/** One factory sound of the wavetable instrument: its name and a value for every setting. */
struct ZelzelPreset
{
    const char* name;
    ZelzelSettings values;
};

/** The twelve factory sounds, "Morphscape" to "Sub Wobble". */
extern const std::array<ZelzelPreset, 12> zelZelPresets;

/** Stores a random factory sound (one of zelZelPresets, drawn with nextInt (12) from a freshly
    seeded generator) into a new instrument and logs its name. [msg] */
void configureZelzelDefaults (ZelzelPlugin&);
/** The same with the caller's generator. [msg] */
void configureZelzelDefaults (ZelzelPlugin&, juce::Random&);
} // namespace zarpo
