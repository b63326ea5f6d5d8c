/*
 * Holds the factory rows behind the effect presets, as constant tables with no code of their own.
 * Each row is filled by position, so its numbers follow the member order of the matching struct in
 * the header, and swapping two floats there or here would still compile. Readers index the tables
 * directly, without any call order or shared mutable state.
 */
#include "audio/InternalEffectPresets.h"

namespace zarpo
{
// The header's extern declaration gives these const arrays external linkage; without it each would
// be private to this source. The count is part of the type: a surplus row fails to compile, while
// a missing one leaves a last row with a null name and zeros.
const std::array<ReverbPreset, 8> reverbPresets { {
    { "Small Room", 0.3f, 0.5f, 0.2f, 0.8f, 0.5f },
    { "Large Hall", 0.8f, 0.3f, 0.4f, 0.6f, 0.9f },
    { "Cathedral", 0.95f, 0.2f, 0.5f, 0.5f, 1.0f },
    { "Plate", 0.5f, 0.7f, 0.35f, 0.65f, 0.8f },
    { "Dark Chamber", 0.6f, 0.85f, 0.3f, 0.7f, 0.6f },
    { "Bright Air", 0.7f, 0.1f, 0.25f, 0.75f, 1.0f },
    { "Tight Ambience", 0.15f, 0.6f, 0.15f, 0.85f, 0.4f },
    { "Wash", 0.85f, 0.4f, 0.65f, 0.35f, 0.95f },
} };

// Lengths are fixed milliseconds and follow no tempo. At 120 BPM a beat is 60000 / 120 = 500 ms,
// so 375 is three quarters of a beat and 250 half of one. Feedback is in decibels: -6 roughly
// halves each repeat, -20 leaves a tenth.
const std::array<DelayPreset, 8> delayPresets { {
    { "Slapback", -20.0f, 0.3f, 80 },
    { "Quarter Note", -6.0f, 0.25f, 500 },
    { "Dotted Eighth", -8.0f, 0.3f, 375 },
    { "Tape Echo", -4.0f, 0.35f, 333 },
    { "Long Ambient", -3.0f, 0.2f, 750 },
    { "Ping Pong", -6.0f, 0.3f, 250 },
    { "Dub", -2.0f, 0.4f, 500 },
    { "Short Rhythmic", -10.0f, 0.25f, 167 },
} };

// Bands are frequency, gain, Q in the fixed order of the struct. A band with 0 dB gain is neutral,
// yet still carries a frequency and Q.
const std::array<EqPreset, 8> eqPresets { {
    { "Bass Boost", { { { 100, 6, 0.7f }, { 500, 0, 1 }, { 2000, 0, 1 }, { 8000, 0, 1 } } } },
    { "Treble Boost", { { { 100, 0, 1 }, { 500, 0, 1 }, { 2000, 0, 1 }, { 8000, 5, 0.7f } } } },
    { "Mid Scoop", { { { 200, 2, 1 }, { 500, -4, 0.8f }, { 2000, -3, 0.8f }, { 8000, 2, 1 } } } },
    { "Presence", { { { 100, 0, 1 }, { 500, 0, 1 }, { 3000, 4, 1 }, { 10000, 3, 0.8f } } } },
    { "Warmth", { { { 150, 3, 0.7f }, { 400, 2, 1 }, { 2000, 0, 1 }, { 8000, -3, 0.8f } } } },
    { "Telephone", { { { 300, -12, 1 }, { 800, 2, 1 }, { 3000, 2, 1 }, { 4000, -12, 1 } } } },
    { "Air", { { { 100, 0, 1 }, { 500, 0, 1 }, { 6000, 2, 0.7f }, { 12000, 5, 0.5f } } } },
    { "Flat", { { { 100, 0, 1 }, { 500, 0, 1 }, { 2000, 0, 1 }, { 8000, 0, 1 } } } },
} };

const std::array<CompressorPreset, 8> compressorPresets { {
    { "Gentle Glue", 0.5f, 2, 30, 200, 0 },
    { "Bus Comp", 0.3f, 4, 10, 100, 3 },
    { "Drum Squash", 0.2f, 8, 1, 50, 4 },
    { "Vocal", 0.35f, 3, 15, 150, 2 },
    { "Limiter", 0.1f, 20, 0.3f, 50, 6 },
    { "Slow Squeeze", 0.4f, 3, 80, 500, 1 },
    { "Parallel Punch", 0.15f, 6, 5, 80, 5 },
    { "De-Peak", 0.25f, 10, 0.5f, 30, 3 },
} };

const std::array<ChorusPreset, 8> chorusPresets { {
    { "Subtle", 2, 0.3f, 0.5f, 0.2f },
    { "Classic", 5, 0.5f, 1.0f, 0.35f },
    { "Deep", 10, 0.8f, 0.3f, 0.4f },
    { "Vibrato", 3, 0.2f, 5.0f, 0.5f },
    { "Wide Stereo", 7, 1.0f, 0.8f, 0.3f },
    { "Vintage", 4, 0.6f, 1.5f, 0.35f },
    { "Shimmer", 6, 0.7f, 2.0f, 0.25f },
    { "Detune", 8, 0.4f, 0.15f, 0.45f },
} };

const std::array<PhaserPreset, 8> phaserPresets { {
    { "Gentle Sweep", 0.3f, 0.3f, 0.2f },
    { "Deep Phase", 0.8f, 0.5f, 0.5f },
    { "Fast Jet", 0.6f, 4.0f, 0.6f },
    { "Slow Swirl", 0.5f, 0.15f, 0.4f },
    { "Resonant", 0.7f, 0.8f, 0.85f },
    { "Subtle", 0.2f, 0.5f, 0.15f },
    { "Sci-Fi", 0.9f, 2.0f, 0.75f },
    { "Barber Pole", 0.6f, 0.1f, 0.6f },
} };

// Unlike the other tables this one has ten rows, so a loop must use its own size. The mode strings
// must match the spelling listed in the header.
const std::array<FilterPreset, 10> filterPresets { {
    { "Dark", 2000, "lowpass" },
    { "Muffled", 800, "lowpass" },
    { "Open", 12000, "lowpass" },
    { "Radio", 5000, "lowpass" },
    { "Sub Remove", 80, "highpass" },
    { "Thin", 500, "highpass" },
    { "Bright Pass", 2000, "highpass" },
    { "Rumble Cut", 150, "highpass" },
    { "Vocal Focus", 1200, "bandpass" },
    { "Mid Scoop", 3000, "bandpass" },
} };
} // namespace zarpo
