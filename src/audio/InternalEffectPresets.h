#pragma once

#include <array>

namespace zarpo
{
// The factory rows of the seven built-in effects, in the engine plug-ins' own units.

struct ReverbPreset
{
    const char* name;
    float roomSize, damping, wetLevel, dryLevel, width;
};

struct DelayPreset
{
    const char* name;
    float feedbackDb, mixProportion;
    int lengthMs;
};

struct EqPreset
{
    struct Band
    {
        float frequency, gainDb, q;
    };

    const char* name;
    std::array<Band, 4> bands;   // low shelf, first mid, second mid, high shelf
};

struct CompressorPreset
{
    const char* name;
    float threshold, ratio, attackMs, releaseMs, outputDb;
};

struct ChorusPreset
{
    const char* name;
    float depthMs, width, speedHz, mixProportion;
};

struct PhaserPreset
{
    const char* name;
    float depth, rateHz, feedback;
};

struct FilterPreset
{
    const char* name;
    float frequency;
    const char* mode;   // "lowpass", "highpass" or "bandpass"
};

extern const std::array<ReverbPreset, 8> reverbPresets;
extern const std::array<DelayPreset, 8> delayPresets;
extern const std::array<EqPreset, 8> eqPresets;
extern const std::array<CompressorPreset, 8> compressorPresets;
extern const std::array<ChorusPreset, 8> chorusPresets;
extern const std::array<PhaserPreset, 8> phaserPresets;
extern const std::array<FilterPreset, 10> filterPresets;
} // namespace zarpo
