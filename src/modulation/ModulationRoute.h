#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace zarpo
{
/** The shaping curve of a route; saved as its number. Any other stored number shapes like Linear. */
enum class CurveType : std::int32_t
{
    Linear = 0,
    Exponential = 1,
    Logarithmic = 2,
    SCurve = 3
};

/** One connection from a modulation source to a target, by ids. */
struct ModulationRoute
{
    juce::Uuid sourceId = juce::Uuid::null();
    juce::String targetId;
    float depth = 1.0f;             // -1..1 when set through the matrix
    bool bipolar = true;            // false: the source value is mapped from -1..1 to 0..1 first
    float rateMultiplier = 1.0f;    // 0.25..4 when set through the matrix
    CurveType curveType = CurveType::Linear;
    bool bypassed = false;
    juce::Uuid id = juce::Uuid::null();

    /** v shaped by the curve: Exponential v|v|, Logarithmic sign(v)·sqrt|v|, SCurve sign(v)·v²(3−2|v|). */
    static float applyCurve (CurveType curve, float v) noexcept;

    /** The "Route" tree with the eight keys; reading supplies the defaults and clamps nothing. */
    juce::ValueTree toValueTree() const;
    static ModulationRoute fromValueTree (const juce::ValueTree& tree);
};
} // namespace zarpo
