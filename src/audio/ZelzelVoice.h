#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/SynthVoice.h"
#include "audio/VoiceEnvelope.h"
#include "audio/WavetableBank.h"
#include "audio/ZelzelSettings.h"

namespace zarpo
{
class ZelzelPlugin;

/** One voice of the wavetable instrument: two morphing wavetable oscillators with unison, a
    state-variable filter with its own envelope, an amplitude envelope and one LFO. Runs inside
    the plug-in's synthesiser on the audio thread; allocates nothing. [audio] */
class ZelzelVoice : public SynthVoice
{
public:
    /** Reads settings and wavetables from the owner, which outlives the voice. */
    explicit ZelzelVoice (ZelzelPlugin& owner);
    /** Puts the sample-and-hold generator back to its first value, as in a new voice. [msg, audio] */
    void restartRandomState() noexcept override { randomState = 42; sampleAndHold = 0.0f; lfoPhase = 0.0; }
    ~ZelzelVoice() override;

    void noteStarted() override;
    /** With tail-off both envelopes release from where they are; without, the voice stops at once. */
    void noteStopped (bool allowTailOff) override;
    /** Adds the voice into channel 0 and, when present, channel 1. */
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::MPESynthesiserVoice::renderNextBlock;

    using Stage = VoiceEnvelope::Stage;

    /** Levels after the last rendered sample, for meters and displays. */
    float getAmplitudeLevel() const noexcept { return amplitude.level; }
    Stage getAmplitudeStage() const noexcept { return amplitude.stage; }
    float getFilterEnvelopeLevel() const noexcept { return filterEnvelope.level; }
    float getSampleAndHoldValue() const noexcept { return sampleAndHold; }
    /** The cutoff the filter coefficients were last made for (Hz), or -1 before any. */
    float getLastCutoffHz() const noexcept { return lastCutoffHz; }

    /** With false the oscillators read the frames as they are at every pitch, without the
        band-limited levels: the sound before band-limiting, for comparisons. On by default.
        Set before the voice plays or on the thread that renders it. [msg, audio] */
    void setBandLimited (bool shouldBeBandLimited) noexcept { bandLimited = shouldBeBandLimited; }

private:
    struct Oscillator
    {
        std::array<double, 4> phases {};
        int cachedUnison = -1;
        float cachedDetune = -1.0e9f;
        std::array<double, 4> ratios { 1.0, 1.0, 1.0, 1.0 };
        std::array<double, 4> octaves {};   // log2 of each ratio
        int copies = 1;
        std::array<double, 4> increments {};   // cycles per sample of each copy
        std::array<WavetableBank::Level, 4> levels {};

        /** Sets the unison copies' phase increments for a frequency (Hz) and their band-limited
            levels from the frequency's octaves above the highest whose 64 harmonics fit; kept
            until the next call, so a steady pitch is tuned once a block. */
        void tune (int unison, float detune, double frequencyHz, double sampleRate, double octavesAboveFit) noexcept;
        /** The mean of its unison copies as tuned, advancing every copy. */
        float render (const WavetableBank::Stack&, float morph) noexcept;
        /** render for numSamples (up to WavetableBank::maxBlockSamples) samples into out, value
            for value, with the tuning held: at one morph, or at morphs[k] for sample k. */
        void renderBlock (const WavetableBank::Stack&, float morph, float* out, int numSamples) noexcept;
        void renderBlock (const WavetableBank::Stack&, const float* morphs, float* out, int numSamples) noexcept;

    private:
        /** Fills blockPhases with each copy's phase at the block's samples and advances them. */
        void advance (int numSamples) noexcept;

        std::array<std::array<double, WavetableBank::maxBlockSamples>, 4> blockPhases {};
    };

    struct Filter
    {
        double z1 = 0.0, z2 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 0.0;

        /** Low-pass for type 1, high-pass for 2, band-pass for 3. */
        float process (float x, int type) noexcept;
    };

    /** The LFO's values for numSamples (up to WavetableBank::maxBlockSamples) samples, advancing it. */
    void runLfo (const ZelzelSettings&, double sampleRate, float* values, int numSamples) noexcept;

    ZelzelPlugin* owner;
    Oscillator osc1, osc2;
    Filter leftFilter, rightFilter;
    VoiceEnvelope amplitude, filterEnvelope;
    double lfoPhase = 0.0;
    float sampleAndHold = 0.0f;
    std::uint32_t randomState = 42;
    float velocity = 0.0f;
    float lastCutoffHz = -1.0f;
    bool bandLimited = true;
};
} // namespace zarpo
