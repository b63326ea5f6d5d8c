#pragma once

#include <array>

#include <juce_core/juce_core.h>

#include "audio/MeliskSettings.h"

namespace zarpo
{
class MeliskPlugin;

/** One factory sound of the vocal instrument: its name, a value for every setting and the lyric
    it sings. */
struct MeliskPreset
{
    const char* name;
    MeliskSettings values;
    const char* lyric;
};

/** The twelve factory sounds, "Soprano" to "Chant", in the editor's order. */
extern const std::array<MeliskPreset, 12> meliskPresets;

/** Stores a random factory sound (drawn with nextInt (12) from a freshly seeded generator) into
    a new instrument, gives lyric state 0 its lyric and logs its name. The states' own copies of
    the per-state settings are left as they are. [msg] */
void configureMeliskDefaults (MeliskPlugin&);
/** The same with the caller's generator. [msg] */
void configureMeliskDefaults (MeliskPlugin&, juce::Random&);
} // namespace zarpo
