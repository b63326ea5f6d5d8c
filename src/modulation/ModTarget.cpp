/*
 * Keeps a clamped base value and an unclamped modulation sum in separate atomics; they are added
 * and clamped only on reading, and the setters here then notify the listener.
 */
#include "modulation/ModTarget.h"

namespace zarpo
{
ModTarget::ModTarget (const juce::String& targetId, const juce::String& displayName,
                      float minimum, float maximum, float defaultVal)
    : id (targetId), name (displayName), minValue (minimum), maxValue (maximum),
      defaultValue (defaultVal), baseValue (defaultVal)
{
}

float ModTarget::getValue() const noexcept
{
    return clampToRange (getBaseValue() + getModulationSum());
}

void ModTarget::setBaseValue (float newBaseValue)
{
    baseValue.store (clampToRange (newBaseValue), std::memory_order_relaxed);
    notifyValueChanged();
}

void ModTarget::addModulation (float amount)
{
    // Load and store are two separate steps, so only one thread may add at a time.
    modulation.store (getModulationSum() + amount, std::memory_order_relaxed);
    notifyValueChanged();
}

void ModTarget::clearModulation()
{
    modulation.store (0.0f, std::memory_order_relaxed);
    notifyValueChanged();
}

void ModTarget::notifyValueChanged()
{
    if (onValueChanged)
        onValueChanged (getValue());
}
} // namespace zarpo
