#pragma once

/** The amplitude envelope settings both voice synths share, in block order: (type, name,
    default). Each name is also the setting's key in the synth's patch tree. */
#define ZARPO_VOICE_AMP_ENVELOPE_SETTINGS(X) \
    X (float, ampAttack, 0.01f)              \
    X (float, ampDecay, 0.1f)                \
    X (float, ampSustain, 0.8f)              \
    X (float, ampRelease, 0.3f)

/** The chorus, reverb, level and voice settings that close both voice synths' blocks, in block
    order: (type, name, default). */
#define ZARPO_VOICE_OUTPUT_SETTINGS(X) \
    X (bool, chorusEnabled, false)     \
    X (float, chorusSpeed, 0.5f)       \
    X (float, chorusDepth, 0.3f)       \
    X (float, chorusMix, 0.3f)         \
    X (bool, reverbEnabled, false)     \
    X (float, reverbSize, 0.5f)        \
    X (float, reverbDamping, 0.5f)     \
    X (float, reverbMix, 0.3f)         \
    X (float, masterLevel, 0.7f)       \
    X (int, voiceMode, 2)              \
    X (int, numVoices, 8)
