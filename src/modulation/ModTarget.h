#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace zarpo
{
/** Something modulation can drive: a base value plus the sum of the routes reaching it, kept in its range.
    The base value and the modulation sum are written on the clock thread and read anywhere. */
class ModTarget
{
public:
    ModTarget (const juce::String& targetId, const juce::String& targetDisplayName,
               float minimum, float maximum, float defaultValue);
    virtual ~ModTarget() = default;

    const juce::String& getId() const noexcept { return id; }
    const juce::String& getDisplayName() const noexcept { return displayName; }
    float getMinimum() const noexcept { return minValue; }
    float getMaximum() const noexcept { return maxValue; }
    float getDefaultValue() const noexcept { return defaultValue; }

    /** Base value plus modulation sum, clamped to the range. [any] */
    float getValue() const noexcept;
    float getBaseValue() const noexcept { return baseValue.load (std::memory_order_relaxed); }
    float getModulationSum() const noexcept { return modulationSum.load (std::memory_order_relaxed); }

    /** Stores the value clamped to the range, then calls onValueChanged with getValue(). */
    void setBaseValue (float newBaseValue);
    void setModulationSum (float sum) noexcept { modulationSum.store (sum, std::memory_order_relaxed); }

    /** Called with the new value after setBaseValue; set before the target is shared. */
    std::function<void (float)> onValueChanged;

private:
    const juce::String id, displayName;
    const float minValue, maxValue, defaultValue;
    std::atomic<float> baseValue;
    std::atomic<float> modulationSum { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (ModTarget)
};
} // namespace zarpo
