#include "audio/ZelzelPresets.h"

#include "audio/ZelzelPlugin.h"
#include "core/Logger.h"

namespace zarpo
{
// Each row in block order: oscillator 1 (stack, morph, tune, fine, level, unison, detune, pan),
// oscillator 2 the same, filter (type, cutoff, resonance, envelope amount), amplitude and filter
// envelopes (attack, decay, sustain, release), LFO (wave, destination, rate, depth), chorus (on,
// speed, depth, mix), reverb (on, size, damping, mix), master level, voice mode, voice count.
//
// Levels: every row peaks at or below 0 dBFS at the instrument's own output when it plays the
// four-note chord root, major third, fifth, major seventh at velocity 100 on any root from C2 to C5
// (held 2 s, then released). A row that went over had only its master level scaled, so that its
// loudest chord peaks at -1 dBFS, rounded down to the editor knob's step of 0.01; its other values
// are as designed. FactoryLevelsTest renders every row this way.
const std::array<ZelzelPreset, 12> zelZelPresets { {
    { "Morphscape",
      { 0, 0.3f, 0.0f, 0.0f, 0.8f, 2, 0.3f, -0.2f, 6, 0.6f, 12.0f, 5.0f, 0.5f, 2, 0.4f, 0.2f, 1, 4000.0f, 0.2f, 0.4f, 0.8f, 0.5f, 0.7f, 1.2f, 0.3f, 0.8f, 0.4f, 0.6f, 0, 0, 1.5f, 0.3f, true, 0.4f, 0.3f, 0.25f, true, 0.6f, 0.5f, 0.25f, 0.36f, 2, 8 } },
    { "Digital Pluck",
      { 3, 0.4f, 0.0f, 0.0f, 1.0f, 1, 0.0f, 0.0f, 0, 0.6f, 0.0f, 0.0f, 0.4f, 1, 0.0f, 0.0f, 1, 6000.0f, 0.15f, 0.5f, 0.001f, 0.25f, 0.0f, 0.15f, 0.001f, 0.3f, 0.1f, 0.2f, 0, 0, 1.0f, 0.0f, false, 0.5f, 0.3f, 0.3f, false, 0.3f, 0.5f, 0.2f, 0.35f, 2, 8 } },
    { "Warm Bass",
      { 5, 0.3f, 0.0f, 0.0f, 1.0f, 2, 0.2f, 0.0f, 0, 0.5f, -12.0f, 0.0f, 0.6f, 1, 0.0f, 0.0f, 1, 800.0f, 0.3f, 0.3f, 0.001f, 0.15f, 0.7f, 0.1f, 0.001f, 0.2f, 0.2f, 0.1f, 0, 0, 1.0f, 0.0f, false, 0.5f, 0.3f, 0.3f, false, 0.3f, 0.5f, 0.2f, 0.4f, 0, 1 } },
    { "Crystal Bell",
      { 4, 0.2f, 0.0f, 0.0f, 0.9f, 1, 0.0f, 0.0f, 4, 0.5f, 12.0f, 0.0f, 0.4f, 1, 0.0f, 0.0f, 0, 8000.0f, 0.0f, 0.0f, 0.001f, 0.8f, 0.0f, 0.6f, 0.01f, 0.3f, 0.5f, 0.3f, 0, 0, 1.0f, 0.0f, false, 0.5f, 0.3f, 0.3f, true, 0.7f, 0.4f, 0.3f, 0.27f, 2, 8 } },
    { "Vocal Drift",
      { 7, 0.0f, 0.0f, 0.0f, 0.9f, 2, 0.25f, -0.15f, 7, 0.5f, 7.0f, 8.0f, 0.5f, 1, 0.0f, 0.15f, 1, 5000.0f, 0.15f, 0.2f, 0.6f, 0.4f, 0.8f, 1.0f, 0.3f, 0.5f, 0.5f, 0.4f, 0, 0, 0.3f, 0.5f, true, 0.3f, 0.4f, 0.3f, true, 0.65f, 0.5f, 0.3f, 0.37f, 2, 6 } },
    { "Glitch Lead",
      { 3, 0.5f, 0.0f, 0.0f, 1.0f, 1, 0.0f, 0.0f, 1, 0.3f, 0.0f, 7.0f, 0.6f, 1, 0.0f, 0.0f, 1, 3000.0f, 0.4f, 0.3f, 0.001f, 0.1f, 0.8f, 0.15f, 0.001f, 0.15f, 0.3f, 0.1f, 2, 0, 8.0f, 0.4f, false, 0.5f, 0.3f, 0.3f, false, 0.3f, 0.5f, 0.2f, 0.52f, 1, 1 } },
    { "Ethereal Strings",
      { 6, 0.4f, 0.0f, 0.0f, 0.7f, 3, 0.5f, -0.3f, 0, 0.5f, 0.0f, -8.0f, 0.6f, 3, 0.4f, 0.3f, 1, 6000.0f, 0.1f, 0.3f, 1.0f, 0.6f, 0.75f, 1.5f, 0.4f, 0.6f, 0.4f, 0.5f, 0, 3, 3.0f, 0.2f, true, 0.6f, 0.35f, 0.3f, true, 0.55f, 0.6f, 0.35f, 0.4f, 2, 6 } },
    { "PWM Lead",
      { 1, 0.5f, 0.0f, 0.0f, 1.0f, 2, 0.3f, 0.0f, 1, 0.3f, 12.0f, 0.0f, 0.3f, 1, 0.0f, 0.0f, 1, 4000.0f, 0.25f, 0.35f, 0.001f, 0.1f, 0.85f, 0.2f, 0.001f, 0.2f, 0.3f, 0.15f, 0, 0, 2.0f, 0.3f, false, 0.5f, 0.3f, 0.3f, false, 0.3f, 0.5f, 0.2f, 0.7f, 2, 4 } },
    { "Texture Wash",
      { 6, 0.8f, 0.0f, 0.0f, 0.6f, 4, 0.6f, -0.5f, 2, 0.7f, 0.0f, 12.0f, 0.5f, 4, 0.5f, 0.5f, 1, 3000.0f, 0.1f, 0.5f, 1.5f, 0.8f, 0.6f, 2.0f, 0.5f, 1.0f, 0.3f, 0.8f, 1, 1, 0.2f, 0.4f, true, 0.3f, 0.5f, 0.4f, true, 0.8f, 0.3f, 0.5f, 0.6f, 2, 6 } },
    { "Formant Stab",
      { 2, 0.5f, 0.0f, 0.0f, 1.0f, 1, 0.0f, 0.0f, 5, 0.4f, 0.0f, 0.0f, 0.5f, 1, 0.0f, 0.0f, 1, 5000.0f, 0.3f, 0.4f, 0.001f, 0.12f, 0.0f, 0.08f, 0.001f, 0.15f, 0.0f, 0.1f, 0, 0, 1.0f, 0.0f, false, 0.5f, 0.3f, 0.3f, false, 0.3f, 0.5f, 0.2f, 0.57f, 2, 8 } },
    { "Metal Pad",
      { 4, 0.6f, 0.0f, 0.0f, 0.8f, 2, 0.35f, -0.2f, 5, 0.5f, -12.0f, 0.0f, 0.5f, 2, 0.3f, 0.2f, 1, 2500.0f, 0.2f, 0.3f, 0.8f, 0.5f, 0.7f, 1.2f, 0.3f, 0.6f, 0.4f, 0.5f, 0, 0, 0.8f, 0.25f, true, 0.5f, 0.3f, 0.25f, true, 0.6f, 0.5f, 0.3f, 0.41f, 2, 6 } },
    { "Sub Wobble",
      { 0, 0.5f, 0.0f, 0.0f, 1.0f, 1, 0.0f, 0.0f, 5, 0.6f, 0.0f, 0.0f, 0.5f, 1, 0.0f, 0.0f, 1, 600.0f, 0.5f, 0.2f, 0.001f, 0.1f, 0.9f, 0.1f, 0.001f, 0.1f, 0.5f, 0.1f, 0, 3, 4.0f, 0.7f, false, 0.5f, 0.3f, 0.3f, false, 0.3f, 0.5f, 0.2f, 0.28f, 0, 1 } },
} };

void configureZelzelDefaults (ZelzelPlugin& plugin)
{
    juce::Random random;
    configureZelzelDefaults (plugin, random);
}

void configureZelzelDefaults (ZelzelPlugin& plugin, juce::Random& random)
{
    const auto& preset = zelZelPresets[(size_t) random.nextInt ((int) zelZelPresets.size())];
    plugin.storeSettings (preset.values);
    ZARPO_LOG (LogLevel::Info, "Zelzel: Loaded preset '%s'", preset.name);
}
} // namespace zarpo
