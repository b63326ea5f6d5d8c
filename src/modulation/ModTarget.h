#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace zarpo
{
/** Something modulation can drive: a base value plus the sum of the routes reaching it, kept in its range.
    The base value and the modulation sum are written on the clock thread and read anywhere (relaxed
    atomics: a reader may see a sum still being accumulated within a tick). No operation takes a lock. */
class ModTarget
{
public:
    /** baseValue starts at defaultValue, the modulation sum at 0. */
    ModTarget (const juce::String& targetId, const juce::String& displayName,
               float minimum, float maximum, float defaultValue);
    virtual ~ModTarget() = default;

    const juce::String& getId() const noexcept { return id; }
    const juce::String& getDisplayName() const noexcept { return name; }
    float getMinimum() const noexcept { return minValue; }
    float getMaximum() const noexcept { return maxValue; }
    float getDefaultValue() const noexcept { return defaultValue; }

    /** Base value plus modulation sum, clamped to the range (never stored clamped). [any] */
    float getValue() const noexcept;
    float getBaseValue() const noexcept { return baseValue.load (std::memory_order_relaxed); }
    float getModulationSum() const noexcept { return modulation.load (std::memory_order_relaxed); }

    /** Stores the value clamped to the range, then notifies. */
    void setBaseValue (float newBaseValue);
    /** Adds to the modulation sum, then notifies. [clock] */
    void addModulation (float amount);
    /** Sets the modulation sum to 0, then notifies. [clock] */
    void clearModulation();
    /** Replaces the modulation sum without notifying. */
    void setModulationSum (float sum) noexcept { modulation.store (sum, std::memory_order_relaxed); }
    /** Calls onValueChanged with getValue() when one is set. */
    void notifyValueChanged();

    /** Called with the effective value after every change; set before the target is shared. */
    std::function<void (float)> onValueChanged;

    const juce::String id, name;
    const float minValue, maxValue, defaultValue;

private:
    float clampToRange (float v) const noexcept { return v < minValue ? minValue : (v > maxValue ? maxValue : v); }

    std::atomic<float> baseValue;
    std::atomic<float> modulation { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (ModTarget)
};
} // namespace zarpo
