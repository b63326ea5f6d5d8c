#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/plugins/FourOscEnvelope.h"
#include "engine/plugins/FourOscFilterLanes.h"
#include "engine/plugins/FourOscPatch.h"

namespace zarpo::engine
{
/** One voice of the four-oscillator synth: four oscillators, a filter and two envelopes. [audio] */
class FourOscVoice
{
public:
    /** [msg] Fixed-size state only: nothing here allocates afterwards. */
    void prepare (double sampleRate, std::uint32_t noiseSeed) noexcept;
    /** Starts the noise generator again from this seed. [msg, audio] */
    void seedNoise (std::uint32_t noiseSeed) noexcept { noiseState = noiseSeed != 0 ? noiseSeed : 0x9e3779b9u; }

    /** Starts (or, when retrigger is false and the voice sounds, only re-pitches) a note. */
    void start (int note, int midiChannel, float velocity, bool retrigger, std::uint64_t order) noexcept;
    void release() noexcept;
    /** Stops at once. */
    void kill() noexcept;

    bool isActive() const noexcept { return active; }
    bool isReleased() const noexcept { return released; }
    int getNote() const noexcept { return note; }
    int getChannel() const noexcept { return channel; }
    std::uint64_t getStartOrder() const noexcept { return startOrder; }

    /** Adds numSamples into both channels of out from startSample. bendSemitones is the voice
        channel's pitch wheel. */
    void render (const FourOscPatch&, float bendSemitones, juce::AudioBuffer<float>& out,
                 int startSample, int numSamples) noexcept;

    /** The same as render, a chunk at a time, for a synth that runs its voices' filters side by
        side: beginBlock, then per chunk of at most chunkSize samples renderSources, the filter
        (filterChunk, or addFilterLane, the lanes' run and takeFilterLane) and mixChunk, which
        ends the voice where its envelope ended. */
    static constexpr int chunkSize = FourOscFilterLanes::maxSamples;
    void beginBlock (const FourOscPatch&, float bendSemitones) noexcept;
    void renderSources (const FourOscPatch&, int numSamples) noexcept;
    void filterChunk (const FourOscPatch&) noexcept;
    void addFilterLane (const FourOscPatch&, FourOscFilterLanes&) noexcept;
    void takeFilterLane (const FourOscFilterLanes&) noexcept;
    void mixChunk (juce::AudioBuffer<float>&, int startSample) noexcept;

    /** sin (2 pi phase) for a phase in [0, 1), without a library call; within 1e-7 of it. */
    static double sineOfCycle (double phase) noexcept;

private:
    void updateFilterCoefficients (const FourOscPatch&, float envelopeValue) noexcept;
    FourOscFilterLanes::Coefficients filterStep() const noexcept;
    /** Adds n samples of one oscillator at the given phases, times gain, into sum. A noise
        oscillator reads noise[i * noiseStride]. */
    void renderOscillator (const FourOscPatch::Oscillator&, const double* phase, double increment, float gain,
                           float* sum, int n, const float* noise, int noiseStride) noexcept;

    double sampleRate = 44100.0;
    FourOscEnvelope ampEnvelope, filterEnvelope;
    std::array<double, 4> phases {};
    std::uint32_t noiseState = 1;
    float ic1 = 0.0f, ic2 = 0.0f;   // filter state
    float g = 0.0f, k = 1.414f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float coefficientsCutoffNote = -1.0f, coefficientsQ = -1.0f;   // what g..a3 were made from
    int samplesToCoefficientUpdate = 0;
    int note = -1, channel = 1;
    float velocity = 0.0f;
    std::uint64_t startOrder = 0;
    bool active = false, released = false;

    // one block's oscillators, and one chunk's envelopes and sum
    std::array<double, 4> increments {};
    std::array<float, 4> gains {};
    bool anyOscillator = false;
    float master = 0.0f;
    int noiseOscillators = 0;
    std::array<float, chunkSize> amp {}, filterEnv {}, sum {};
    int live = 0, lane = 0;
    bool ended = false;
};
} // namespace zarpo::engine
