#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
/** A node parameter that modulation can reach; registered as a modulation target by the project. */
struct ModulatableParameter
{
    juce::String name;          // display name ("Transpose")
    juce::String id;            // key of every lookup within the node ("transpose")
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float value = 0.0f;         // the user's value, kept within [minValue, maxValue] by the setters
    float modulation = 0.0f;    // offset written by the modulation system each clock step, unclamped

    /** value plus modulation, clamped to [minValue, maxValue]. [any] */
    float getEffectiveValue() const noexcept
    {
        const auto sum = value + modulation;
        return sum < minValue ? minValue : (sum > maxValue ? maxValue : sum);
    }

    /** v clamped to [minValue, maxValue]. */
    float clampToRange (float v) const noexcept
    {
        return v < minValue ? minValue : (v > maxValue ? maxValue : v);
    }
};
} // namespace zarpo
