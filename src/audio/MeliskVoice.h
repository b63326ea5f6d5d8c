#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/Syllable.h"
#include "audio/SynthVoice.h"
#include "audio/VoiceEnvelope.h"

namespace zarpo
{
class MeliskPlugin;

/** One singing voice of the vocal instrument: a glottal pulse and noise through three formant
    band-passes that walk the phonemes of the note's syllable. Allocates nothing. [audio, or the
    thread of an offline render] */
class MeliskVoice : public SynthVoice
{
public:
    /** Puts the breath noise back to its first value, as in a new voice. [msg, audio] */
    void restartRandomState() noexcept override { noiseState = 12345; }
    /** readerSlot is the owner's slot in which the voice marks the syllable list it reads, so the
        list is not freed under it; the owner outlives the voice. */
    MeliskVoice (MeliskPlugin& owner, int readerSlot);
    ~MeliskVoice() override;

    /** Takes the next syllable of the owner's sequence and attacks from the neutral vowel. */
    void noteStarted() override;
    /** With tail-off the envelope releases; without, the voice stops at once. */
    void noteStopped (bool allowTailOff) override;
    /** Adds the voice into channel 0 and, when present, channel 1; further channels untouched. */
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::MPESynthesiserVoice::renderNextBlock;

    using Stage = VoiceEnvelope::Stage;

    /** The smoothed set after the last rendered sample, for displays and tests. */
    struct Formants
    {
        float f1, f2, f3, b1, b2, b3, noise, amplitude;
    };
    Formants getFormants() const noexcept;
    /** The event of the syllable being sung and the progress within it (0..1). */
    int getEventIndex() const noexcept { return eventIndex; }
    float getEventProgress() const noexcept { return progress; }
    /** The number of phonemes the note sings; 0 for the neutral vowel. */
    int getNumPhonemes() const noexcept;
    float getEnvelopeLevel() const noexcept { return envelope.level; }
    Stage getEnvelopeStage() const noexcept { return envelope.stage; }
    /** The highest formant frequency the filters were tuned to in the last render call (Hz). */
    float getHighestFormantHz() const noexcept { return highestFormantHz; }

private:
    struct Section
    {
        double ic1 = 0.0, ic2 = 0.0;
        double process (double x, double a1, double a2, double a3) noexcept;
    };

    void stopReading() noexcept;
    /** Steps the glottal phase at a frequency; false (the phase kept) for one that is not a
        positive number. */
    bool advanceGlottalPhase (double frequencyHz, double sampleRate) noexcept;
    /** The glottal pulse at a phase in cycles (0..1). */
    static float glottalShape (float phase) noexcept;
    float nextNoise() noexcept;

    MeliskPlugin& owner;
    const int readerSlot;
    double glottalPhase = 0.0;
    static constexpr float openQuotient = 0.6f;
    std::array<Section, 3> voicedSections {}, noiseSections {};
    VoiceEnvelope envelope;
    double vibratoPhase = 0.0;
    // The note's phonemes are read in place from the owner's published list, which stays alive
    // while the voice's reader slot names it.
    const std::vector<PhonemeEvent>* phonemes = nullptr;
    int eventIndex = 0;
    float progress = 0.0f;
    bool glide = false, stressed = false;
    std::array<float, 8> smoothed {};
    float velocityGain = 0.0f;
    std::uint32_t noiseState = 12345;   // runs on across notes
    float highestFormantHz = 0.0f;
};
} // namespace zarpo
