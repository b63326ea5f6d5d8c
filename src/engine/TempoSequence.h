#pragma once

#include <atomic>

#include <juce_data_structures/juce_data_structures.h>

namespace zarpo::engine
{
/** The edit's tempo: one segment from beat 0. */
class TempoSetting
{
public:
    static constexpr double minBpm = 20.0, maxBpm = 999.0;

    /** Clamps to 20..999 and writes the edit tree. [msg] */
    void setBpm (double bpm);
    /** [any] */
    double getBpm() const noexcept { return bpm.load (std::memory_order_relaxed); }
    double getStartBeat() const noexcept { return 0.0; }

    // engine-internal
    void refer (juce::ValueTree tempoTree);

private:
    juce::ValueTree state;
    std::atomic<double> bpm { 120.0 };
};

/** Tempo and time signature of an edit. Conversions are linear and safe from any thread; the time
    signature is fixed at 4/4. */
class TempoSequence
{
public:
    /** Reads or creates "TEMPOSEQUENCE" in the edit tree. [msg] */
    void refer (juce::ValueTree editState);

    /** There is one segment: returns it whatever the beat. [msg] */
    TempoSetting* insertTempo (double beat) noexcept { return &tempo; }
    /** The one segment for every index. */
    TempoSetting* getTempo (int) noexcept { return &tempo; }
    int getNumTempos() const noexcept { return 1; }

    /** [any] */
    double getBpm() const noexcept { return tempo.getBpm(); }
    double toBeats (double seconds) const noexcept { return seconds * getBpm() / 60.0; }
    double toTime (double beats) const noexcept { return beats * 60.0 / getBpm(); }
    int getNumerator() const noexcept { return 4; }
    int getDenominator() const noexcept { return 4; }

private:
    juce::ValueTree state;
    TempoSetting tempo;
};
} // namespace zarpo::engine
