#pragma once

#include "modulation/ModSource.h"

#include <array>
#include <atomic>

namespace zarpo
{
/** A list of up to 256 step values played at a rate in steps per beat, optionally gliding. */
class StepSequencerSource : public ModSource
{
public:
    static constexpr int maxSteps = 256;

    /** numSteps is clamped to 1..256. */
    explicit StepSequencerSource (int numSteps);

    float getValue() const noexcept override;
    float getValueWithRateMultiplier (float multiplier) const noexcept override;
    void process (double seconds) noexcept override;
    void reset() noexcept override;
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override;
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    /** Clamps n to 1..256; new steps are 0, kept steps stay. Takes the matrix lock when owned. [msg] */
    void setNumSteps (int n);
    int getNumSteps() const noexcept { return numSteps.load (std::memory_order_relaxed); }
    /** Stores the value clamped to -1..1; an index outside the steps does nothing. [msg] */
    void setStepValue (int index, float value) noexcept;
    /** 0 outside the steps. */
    float getStepValue (int index) const noexcept;

    /** Takes the tempo and puts the step and its phase where the beat falls. [clock, msg] */
    void syncToPosition (double beatPosition, double bpm) noexcept;

    // parameters: written by msg, read by clock
    std::atomic<float> rate { 1.0f };           // steps per beat, used clamped to 0.25..16
    float rateMod = 0.0f;                       // clock only
    std::atomic<bool> smooth { false };
    // runtime: written by clock, read anywhere
    std::atomic<int> currentStep { 0 };
    std::atomic<double> stepPhase { 0.0 };      // [0, 1)
    std::atomic<double> tempoBpm { 120.0 };

private:
    float glide (int index, float fraction, int count) const noexcept;

    // Storage for every possible step, so a count change never reallocates what the clock reads.
    std::array<std::atomic<float>, maxSteps> steps {};
    std::atomic<int> numSteps { 1 };
};
} // namespace zarpo
