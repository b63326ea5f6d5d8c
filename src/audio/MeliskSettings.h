#pragma once

#include "audio/VoiceSettingsFields.h"

/** Every sound setting of the vocal instrument, in block order: (type, name, default). The name
    is also the setting's key in the "MeliskPatch" tree. voiceType to formantShift and
    phonemeSpeed are the settings each lyric state keeps its own copy of. */
#define ZARPO_MELISK_SETTINGS(X)        \
    X (int, voiceType, 0)               \
    X (float, breathiness, 0.1f)        \
    X (float, vibrato, 0.3f)            \
    X (float, vibratoRate, 5.0f)        \
    X (float, formantShift, 0.0f)       \
    ZARPO_VOICE_AMP_ENVELOPE_SETTINGS (X)  \
    X (float, phonemeSpeed, 1.0f)       \
    X (float, consonantSharpness, 0.5f) \
    X (float, vowelBlend, 0.5f)         \
    ZARPO_VOICE_OUTPUT_SETTINGS (X)

namespace zarpo
{
/** One plain copy of the vocal instrument's sound settings: a preset row or a test's set-up.
    Aggregate, in block order; value-initialised to the defaults. */
struct MeliskSettings
{
#define ZARPO_MELISK_PLAIN_FIELD(type, name, value) type name = value;
    ZARPO_MELISK_SETTINGS (ZARPO_MELISK_PLAIN_FIELD)
#undef ZARPO_MELISK_PLAIN_FIELD
};
} // namespace zarpo
