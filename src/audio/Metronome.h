#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "core/RelaxedAtomic.h"

namespace zarpo
{
/** The project's click track: a short sine on every beat, a higher, louder one on each bar start,
    mixed into the master output at the end of the mastering chain's block. During a count-in
    (negative beat position) it clicks whether it is enabled or not. */
class Metronome
{
public:
    Metronome() = default;
    Metronome (const Metronome&) = delete;
    Metronome& operator= (const Metronome&) = delete;

    /** One click: a 1 ms linear fade-in, then an exponential decay; at least one sample. */
    static std::vector<float> synthClick (double sampleRate, double frequencyHz, double lengthMs, float level);

    /** Renders both clicks for the rate and hands them to the audio thread; waits for the staging
        lock. Allocates. [msg] */
    void stageClicks (double sampleRate);
    /** Takes staged clicks over when the staging lock is free. [audio] */
    void adoptStagedClicks();
    /** Renders both clicks in place for a rate no staged set matches; allocates. [audio] */
    void rebuildClicks (double sampleRate);
    /** Adds the clicks that fall into the block to every channel. [audio] */
    void renderBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate);

    RelaxedAtomic<bool> enabled { false };         // [msg]
    RelaxedAtomic<bool> running { false };         // [clock] true with every beat update, cleared on stop
    RelaxedAtomic<float> volume { 0.75f };         // [msg] 0..1
    RelaxedAtomic<int> beatsPerBar { 4 };          // [msg] at least 1
    RelaxedAtomic<double> beatPosition { 0.0 };    // [clock] negative during a count-in
    RelaxedAtomic<double> tempo { 120.0 };         // [clock] beats per minute

    // The names the project's clock step and stop write.
    RelaxedAtomic<bool>& playing = running;
    RelaxedAtomic<double>& tempoBpm = tempo;

    // Audio thread only.
    double clickSampleRate = 0.0;
    std::vector<float> accentClick, normalClick;
    const std::vector<float>* currentClick = nullptr;
    int clickPosition = 0;
    std::int64_t lastBeat = std::numeric_limits<std::int64_t>::min();
    bool armed = false;

    juce::SpinLock stagingLock;
    std::vector<float> stagedAccent, stagedNormal;
    double stagedSampleRate = 0.0;
    RelaxedAtomic<bool> stagedPending { false };

private:
    void mixClick (juce::AudioBuffer<float>& buffer, int startSample, int offset, int numSamples) noexcept;

    double lastReportedBeat = 0.0;   // audio thread: the position the previous running block saw
};
} // namespace zarpo
