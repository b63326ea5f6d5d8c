#pragma once

#include "modulation/ModSource.h"

#include <atomic>

namespace zarpo
{
/** Follows the float values sent to one OSC address, mapped from an input range. */
class OscSource : public ModSource
{
public:
    OscSource();

    float getValue() const noexcept override { return currentValue.load (std::memory_order_relaxed); }
    void process (double seconds) noexcept override;
    /** Output to 0 and learning off. */
    void reset() noexcept override;
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override { smoothingMod = 0.0f; }
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    void startLearning() noexcept { learning = true; }
    void stopLearning() noexcept { learning = false; }
    /** While learning takes the address instead of the value. [msg] */
    void receiveOscValue (const juce::String& messageAddress, float value) noexcept;

    juce::String address;                       // msg only; empty follows nothing
    // written by msg, read by clock
    std::atomic<float> rangeMin { 0.0f }, rangeMax { 1.0f };
    std::atomic<bool> bipolar { false };
    std::atomic<float> smoothing { 0.0f };
    float smoothingMod = 0.0f;                  // clock only
    std::atomic<bool> learning { false };
    std::atomic<float> currentValue { 0.0f };
    std::atomic<float> targetValue { 0.0f };
};
} // namespace zarpo
