#include "audio/MeliskPresets.h"

#include "audio/MeliskPlugin.h"
#include "core/Logger.h"

namespace zarpo
{
// Each row in block order: voice type, breathiness, vibrato depth and rate, formant shift,
// envelope (attack, decay, sustain, release), phoneme speed, consonant sharpness, vowel blend,
// chorus (on, speed, depth, mix), reverb (on, size, damping, mix), master level, voice mode,
// voice count; then the lyric.
//
// Levels: every row peaks at or below 0 dBFS at the instrument's own output when it plays the
// four-note chord root, major third, fifth, major seventh at velocity 100 on any root from C2 to C5
// (held 2 s, then released). A row that went over had only its master level scaled, so that its
// loudest chord peaks at -1 dBFS, rounded down to the editor knob's step of 0.01; its other values
// are as designed. FactoryLevelsTest renders every row this way.
const std::array<MeliskPreset, 12> meliskPresets { {
    { "Soprano",
      { 0, 0.05f, 0.4f, 5.5f, 0.3f, 0.01f, 0.1f, 0.85f, 0.4f, 1.0f, 0.5f, 0.5f, true, 0.4f, 0.3f, 0.25f, true, 0.5f, 0.4f, 0.25f, 0.08f, 2, 6 },
      "la la la do re mi" },
    { "Alto",
      { 1, 0.1f, 0.3f, 5.0f, 0.1f, 0.02f, 0.15f, 0.8f, 0.35f, 0.9f, 0.5f, 0.6f, true, 0.35f, 0.25f, 0.2f, true, 0.55f, 0.5f, 0.2f, 0.09f, 2, 6 },
      "ah oh ah oh" },
    { "Tenor",
      { 2, 0.1f, 0.35f, 5.5f, -0.1f, 0.01f, 0.12f, 0.82f, 0.3f, 1.0f, 0.55f, 0.5f, false, 0.5f, 0.3f, 0.3f, true, 0.5f, 0.45f, 0.25f, 0.08f, 2, 6 },
      "do re mi fa sol la" },
    { "Bass",
      { 3, 0.15f, 0.25f, 4.5f, -0.3f, 0.02f, 0.2f, 0.75f, 0.4f, 0.8f, 0.6f, 0.6f, false, 0.5f, 0.3f, 0.3f, true, 0.6f, 0.5f, 0.2f, 0.11f, 2, 4 },
      "da da da" },
    { "Whisper",
      { 4, 0.8f, 0.0f, 0.0f, 0.0f, 0.05f, 0.3f, 0.6f, 0.5f, 0.7f, 0.3f, 0.4f, false, 0.5f, 0.3f, 0.3f, true, 0.7f, 0.3f, 0.35f, 0.44f, 2, 4 },
      "[sh] [s] [h aa] [sh]" },
    { "Robot",
      { 5, 0.0f, 0.0f, 0.0f, 0.0f, 0.001f, 0.05f, 0.9f, 0.05f, 2.0f, 0.8f, 0.1f, false, 0.5f, 0.3f, 0.3f, false, 0.3f, 0.5f, 0.2f, 0.15f, 2, 8 },
      "[aa] [iy] [uw] [eh] [ao]" },
    { "Choir Pad",
      { 0, 0.12f, 0.45f, 5.2f, 0.05f, 0.8f, 0.5f, 0.7f, 1.2f, 0.4f, 0.3f, 0.8f, true, 0.3f, 0.4f, 0.35f, true, 0.65f, 0.45f, 0.35f, 0.11f, 2, 8 },
      "[aa>ow] [ow>iy] [iy>aa]" },
    { "Gregorian",
      { 3, 0.08f, 0.2f, 4.8f, -0.15f, 0.3f, 0.4f, 0.75f, 0.8f, 0.5f, 0.4f, 0.7f, false, 0.5f, 0.3f, 0.3f, true, 0.8f, 0.3f, 0.4f, 0.1f, 1, 4 },
      "do mi sol do" },
    { "Ethereal",
      { 0, 0.35f, 0.5f, 5.8f, 0.2f, 1.0f, 0.6f, 0.65f, 1.5f, 0.3f, 0.2f, 0.9f, true, 0.25f, 0.5f, 0.3f, true, 0.75f, 0.35f, 0.4f, 0.12f, 2, 6 },
      "[iy>aa] [aa>uw] [uw>iy]" },
    { "Beatbox",
      { 2, 0.05f, 0.0f, 0.0f, 0.0f, 0.001f, 0.08f, 0.0f, 0.05f, 2.5f, 0.9f, 0.1f, false, 0.5f, 0.3f, 0.3f, false, 0.3f, 0.5f, 0.2f, 0.54f, 2, 8 },
      "[b ah] [t s] [k ah] [t s]" },
    { "Vowel Drone",
      { 1, 0.08f, 0.35f, 5.0f, 0.0f, 0.5f, 0.3f, 0.9f, 1.0f, 0.2f, 0.3f, 0.5f, true, 0.5f, 0.3f, 0.25f, true, 0.6f, 0.5f, 0.3f, 0.08f, 2, 6 },
      "ah_" },
    { "Chant",
      { 2, 0.1f, 0.15f, 5.5f, -0.05f, 0.01f, 0.1f, 0.7f, 0.15f, 1.2f, 0.6f, 0.4f, false, 0.5f, 0.3f, 0.3f, true, 0.45f, 0.5f, 0.2f, 0.08f, 2, 8 },
      "na ma na ma na" },
} };

void configureMeliskDefaults (MeliskPlugin& plugin)
{
    juce::Random random;
    configureMeliskDefaults (plugin, random);
}

void configureMeliskDefaults (MeliskPlugin& plugin, juce::Random& random)
{
    const auto& preset = meliskPresets[(size_t) random.nextInt ((int) meliskPresets.size())];
    plugin.storeSettings (preset.values);
    if (preset.lyric != nullptr && *preset.lyric != 0)
        plugin.setLyricText (0, preset.lyric);
    ZARPO_LOG (LogLevel::Info, "Melisk: Loaded preset '%s'", preset.name);
}
} // namespace zarpo
