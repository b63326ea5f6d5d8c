#pragma once

#include "modulation/ModSource.h"

#include <atomic>

namespace zarpo
{
/** A low-frequency oscillator, free-running in Hz or synced to the tempo by a note division. */
class LFOSource : public ModSource
{
public:
    /** Index 0..11 into the division table ("1/1" .. "1/32"). */
    using NoteDivision = int;

    LFOSource();

    float getValue() const noexcept override;
    float getValueWithRateMultiplier (float multiplier) const noexcept override;
    void process (double seconds) noexcept override;
    /** Phase and held random value to 0; the generator keeps its state. */
    void reset() noexcept override;
    /** Reseeds the random waveform's generator; the held value stays until the next draw. */
    void setSeed (std::uint64_t seed) noexcept override;
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override;
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    /** Takes the tempo; under tempo sync also sets the phase from the beat. [clock, msg] */
    void syncToPosition (double beatPosition, double bpm) noexcept;

    static juce::StringArray getNoteDivisionNames();
    /** Beats of one cycle; 1 outside 0..11. */
    static double getNoteDivisionBeats (NoteDivision division) noexcept;

    // parameters: written by msg, read by clock
    std::atomic<float> frequency { 1.0f };      // Hz, used clamped to 0.01..40
    float frequencyMod = 0.0f;                  // clock only
    std::atomic<int> waveform { 0 };            // 0 sine, 1 triangle, 2 square, 3 saw, 4 reverse saw, 5 random
    std::atomic<float> phaseOffset { 0.0f };    // cycles
    std::atomic<bool> unipolar { false };
    std::atomic<int> syncMode { 0 };            // 1: tempo sync by noteDivision
    std::atomic<int> noteDivision { 3 };        // "1/4"
    // runtime: written by clock (and reset on msg), read anywhere
    std::atomic<double> tempoBpm { 120.0 };
    std::atomic<double> phase { 0.0 };          // [0, 1)
    std::atomic<float> randomValue { 0.0f };

private:
    float shape (double p) const noexcept;

    std::mt19937_64 rng;
};
} // namespace zarpo
