#include "modulation/ModTarget.h"

namespace zarpo
{
ModTarget::ModTarget (const juce::String& targetId, const juce::String& targetDisplayName,
                      float minimum, float maximum, float defaultVal)
    : id (targetId), displayName (targetDisplayName), minValue (minimum), maxValue (maximum),
      defaultValue (defaultVal), baseValue (defaultVal)
{
}

float ModTarget::getValue() const noexcept
{
    const auto sum = getBaseValue() + getModulationSum();
    return sum < minValue ? minValue : (sum > maxValue ? maxValue : sum);
}

void ModTarget::setBaseValue (float newBaseValue)
{
    baseValue.store (newBaseValue < minValue ? minValue : (newBaseValue > maxValue ? maxValue : newBaseValue),
                     std::memory_order_relaxed);
    if (onValueChanged)
        onValueChanged (getValue());
}
} // namespace zarpo
