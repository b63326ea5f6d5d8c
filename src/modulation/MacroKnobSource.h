#pragma once

#include "modulation/ModSource.h"

#include <atomic>

namespace zarpo
{
/** A value set by hand: a knob, a MIDI CC binding or a host macro parameter. */
class MacroKnobSource : public ModSource
{
public:
    MacroKnobSource();

    /** value plus its modulation, clamped to 0..1. */
    float getValue() const noexcept override;
    void process (double) noexcept override {}
    void reset() noexcept override {}
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override { valueMod.store (0.0f, std::memory_order_relaxed); }
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    // written by msg (knob, bindings, host macros), read by clock
    std::atomic<float> value { 0.0f };          // 0..1
    std::atomic<float> valueMod { 0.0f };       // written by clock; read by msg too (the card's scope)
    std::atomic<int> midiCC { -1 };             // the controller last learned for this macro, -1 none; display only
};
} // namespace zarpo
