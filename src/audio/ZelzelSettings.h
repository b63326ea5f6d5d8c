#pragma once

#include <juce_core/juce_core.h>

#include "audio/VoiceSettingsFields.h"

/** Every sound setting of the wavetable instrument, in block order: (type, name, default). The
    name is also the setting's key in the "ZelzelPatch" tree. */
#define ZARPO_ZELZEL_SETTINGS(X) \
    X (int, osc1Wavetable, 0)    \
    X (float, osc1Morph, 0.0f)   \
    X (float, osc1Tune, 0.0f)    \
    X (float, osc1Fine, 0.0f)    \
    X (float, osc1Level, 1.0f)   \
    X (int, osc1Unison, 1)       \
    X (float, osc1Detune, 0.0f)  \
    X (float, osc1Pan, 0.0f)     \
    X (int, osc2Wavetable, 0)    \
    X (float, osc2Morph, 0.5f)   \
    X (float, osc2Tune, 0.0f)    \
    X (float, osc2Fine, 0.0f)    \
    X (float, osc2Level, 0.0f)   \
    X (int, osc2Unison, 1)       \
    X (float, osc2Detune, 0.0f)  \
    X (float, osc2Pan, 0.0f)     \
    X (int, filterType, 1)       \
    X (float, filterFreq, 8000.0f) \
    X (float, filterReso, 0.0f)  \
    X (float, filterEnvAmount, 0.3f) \
    ZARPO_VOICE_AMP_ENVELOPE_SETTINGS (X)  \
    X (float, filtAttack, 0.01f) \
    X (float, filtDecay, 0.3f)   \
    X (float, filtSustain, 0.5f) \
    X (float, filtRelease, 0.3f) \
    X (int, lfoWave, 0)          \
    X (int, lfoDest, 0)          \
    X (float, lfoRate, 2.0f)     \
    X (float, lfoDepth, 0.0f)    \
    ZARPO_VOICE_OUTPUT_SETTINGS (X)

namespace zarpo
{
/** One plain copy of the wavetable instrument's sound settings: a preset row, or what a voice
    reads once per render call. Aggregate, in block order; value-initialised to the defaults. */
struct ZelzelSettings
{
#define ZARPO_ZELZEL_PLAIN_FIELD(type, name, value) type name = value;
    ZARPO_ZELZEL_SETTINGS (ZARPO_ZELZEL_PLAIN_FIELD)
#undef ZARPO_ZELZEL_PLAIN_FIELD
};
} // namespace zarpo
