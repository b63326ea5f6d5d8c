#pragma once

#include "modulation/ModSource.h"

#include <atomic>

namespace zarpo
{
/** Random values at a rate in values per beat: held, glided towards, or as smoothed noise. */
class RandomSource : public ModSource
{
public:
    enum Mode : int { sampleAndHold = 0, smoothMode = 1, noise = 2 };

    /** Starts at a random level. */
    RandomSource();

    float getValue() const noexcept override { return currentValue.load (std::memory_order_relaxed); }
    void process (double seconds) noexcept override;
    /** Phase to 0 and a new value; the generator continues its sequence. */
    void reset() noexcept override;
    /** Reseeds, then takes a new value at once; the phase stays. */
    void setSeed (std::uint64_t seed) noexcept override;
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override;
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    /** One new value in [-1, 1). [clock] */
    float generateNewValue() noexcept { return drawBipolar (rng); }
    /** Takes the tempo and sets the phase from the beat. [clock, msg] */
    void syncToPosition (double beatPosition, double bpm) noexcept;

    // parameters: written by msg, read by clock
    std::atomic<int> mode { sampleAndHold };
    std::atomic<float> rate { 1.0f };           // values per beat, used clamped to 0.25..16
    std::atomic<float> smoothness { 0.0f };     // used clamped to 0..1
    float rateMod = 0.0f, smoothnessMod = 0.0f; // clock only
    // runtime: written by clock, read anywhere
    std::atomic<double> tempoBpm { 120.0 };
    std::atomic<float> currentValue { 0.0f };
    std::atomic<float> targetValue { 0.0f };
    std::atomic<double> phase { 0.0 };

private:
    void takeNewValue() noexcept;
    bool advancePhase (double seconds, float r) noexcept;

    std::mt19937_64 rng;
};
} // namespace zarpo
