/*
 * Holds a value set from outside and outputs it with its modulation added. Nothing changes with
 * time, so the output is computed afresh at each read from the two atomics.
 */
#include "modulation/MacroKnobSource.h"
#include "engine/OutsideText.h"

namespace zarpo
{
MacroKnobSource::MacroKnobSource() : ModSource (Type::MacroKnob)
{
    name = "Macro";
}

float MacroKnobSource::getValue() const noexcept
{
    // Only the sum is clamped, and the stored parts keep their size: 0.8 with an offset of 0.5
    // reads as 1, and returns to 0.8 once the offset is cleared.
    return clampTo (value.load (std::memory_order_relaxed) + valueMod.load (std::memory_order_relaxed), 0.0f, 1.0f);
}

void MacroKnobSource::applyParamModulation (const juce::String& paramId, float offset) noexcept
{
    if (paramId == "value")
        valueMod.store (valueMod.load (std::memory_order_relaxed) + offset, std::memory_order_relaxed); // one writer
}

std::vector<ModSource::SourceParamDescriptor> MacroKnobSource::getModulatableSourceParams()
{
    return { { "value", "Value", 0.0f, 1.0f, 0.0f, [this] { return value.load(); } } };
}

juce::ValueTree MacroKnobSource::getState() const
{
    auto tree = createBaseState();
    tree.setProperty ("value", (double) value.load(), nullptr);
    tree.setProperty ("midiCC", midiCC.load(), nullptr);
    return tree;
}

void MacroKnobSource::setState (const juce::ValueTree& state)
{
    ModSource::setState (state);
    value = engine::outsidetext::readFiniteFloat (state, "value", 0.0);
    midiCC = (int) state.getProperty ("midiCC", -1);
}
} // namespace zarpo
