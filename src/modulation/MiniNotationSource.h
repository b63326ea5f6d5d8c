#pragma once

#include "composition/mininotation/MiniNotation.h"
#include "modulation/ModSource.h"

#include <atomic>

namespace zarpo
{
/** A mini-notation text read as a control value over musical time, one cycle per 1 / rate beats. */
class MiniNotationSource : public ModSource
{
public:
    MiniNotationSource();
    ~MiniNotationSource() override;

    float getValue() const noexcept override { return currentValue.load (std::memory_order_relaxed); }
    /** Advances its own beat, evaluates the pattern there and smooths. [clock] */
    void process (double seconds) noexcept override;
    /** Beat, cycle and output to 0; text, pattern, rate and smoothing stay. */
    void reset() noexcept override;
    std::vector<SourceParamDescriptor> getModulatableSourceParams() override;
    void clearParamModulation() noexcept override { rateMod = 0.0f; }
    void applyParamModulation (const juce::String& paramId, float offset) noexcept override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& state) override;

    /** Stores the text and compiles it; a text with an error keeps the previous pattern. [msg] */
    void setPatternText (const juce::String& text);
    /** Compiles patternText: empty drops the pattern, an error changes nothing. [msg] */
    void compilePattern();
    bool hasPattern() const noexcept;

    /** Sets the beat and tempo and the cycle they fall in, without evaluating. [clock, msg] */
    void syncToPosition (double beat, double bpm) noexcept;
    /** 1 / (rate + rateMod clamped to 0.1..16), in beats. */
    double getCycleLengthBeats() const noexcept;

    juce::String patternText;                   // msg only
    // written by msg, read by clock
    std::atomic<float> rate { 1.0f };           // cycles per beat
    std::atomic<float> smoothing { 0.0f };      // time constant smoothing × 0.1 s
    float rateMod = 0.0f;                       // under the matrix lock only
    // runtime: written by clock
    std::atomic<double> currentBeat { 0.0 };
    std::atomic<double> tempoBpm { 120.0 };
    std::atomic<int> cycleIndex { 0 };
    std::atomic<float> currentValue { 0.0f };
    std::atomic<float> targetValue { 0.0f };

private:
    static int cycleOf (double beat, double cycleLength) noexcept;

    mininotation::PatternNode::ConstPtr compiledPattern;    // swapped under patternLock
    mutable juce::SpinLock patternLock;
    std::vector<mininotation::ResolvedEvent> scratch;       // clock only, reserved at construction
};
} // namespace zarpo
