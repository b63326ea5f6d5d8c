/*
 * Sings one note by sending a glottal pulse and noise through two parallel banks of three
 * band-pass filters. A note start draws a syllable with the owner's shared counter and holds its
 * list through the reader slot. Rendering then walks the syllable's phonemes, smooths their
 * values, tunes the filters from them and adds the enveloped mix to the buffer. The phoneme
 * pointer is valid only while the slot is held, so both are given up together when the voice falls
 * idle, is cut off or is destroyed.
 */
#include "audio/MeliskVoice.h"

#include "audio/MeliskPhonemes.h"
#include "audio/MeliskPlugin.h"
#include "audio/VoiceFastMath.h"

#include <algorithm>
#include <cmath>

namespace zarpo
{
namespace
{
// Share of the remaining distance covered per sample: a time constant of about 500 samples, some
// 10 ms at 48 kHz and longer at lower rates.
constexpr float smoothing = 0.002f;
constexpr float closingStart = 0.65f, returnLobe = 0.15f;
constexpr float formantWeights[3] = { 1.0f, 0.7f, 0.3f };
constexpr float lowerLimits[3] = { 80.0f, 200.0f, 500.0f };
constexpr float upperLimits[3] = { 5000.0f, 8000.0f, 12000.0f };

// The order is shared with valuesOf and getFormants. Frequencies come first and bandwidths right
// after, because the render loops use f for a formant's frequency and f + 3 for its bandwidth.
enum Value { F1, F2, F3, B1, B2, B3, Noise, Amplitude };

std::array<float, 8> valuesOf (const PhonemeDefinition& p) noexcept
{
    return { p.f1, p.f2, p.f3, p.bw1, p.bw2, p.bw3, p.noise, p.amplitude };
}

/** Limited to lo..hi; a value that is not a number (a huge shift times a 0 Hz formant) gives lo. */
float limitFormant (float hz, float lo, float hi) noexcept
{
    if (! (hz >= lo))
        return lo;
    return hz > hi ? hi : hz;
}
} // namespace

MeliskVoice::MeliskVoice (MeliskPlugin& ownerToUse, int slot) : owner (ownerToUse), readerSlot (slot)
{
    smoothed = valuesOf (neutralVowel());
}

MeliskVoice::~MeliskVoice()
{
    stopReading();
}

MeliskVoice::Formants MeliskVoice::getFormants() const noexcept
{
    return { smoothed[F1], smoothed[F2], smoothed[F3], smoothed[B1], smoothed[B2], smoothed[B3], smoothed[Noise], smoothed[Amplitude] };
}

int MeliskVoice::getNumPhonemes() const noexcept
{
    return phonemes != nullptr ? (int) phonemes->size() : 0;
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
void MeliskVoice::stopReading() noexcept
{
    // The pointer is cleared first: once the slot is released, the list it points into may be
    // freed.
    phonemes = nullptr;
    owner.releaseSyllables (readerSlot);
}

void MeliskVoice::noteStarted()
{
    velocityGain = getCurrentlyPlayingNote().noteOnVelocity.asUnsignedFloat();

    glottalPhase = 0.0;
    for (auto* sections : { &voicedSections, &noiseSections })
        for (auto& s : *sections)
            s.ic1 = s.ic2 = 0.0;
    smoothed = valuesOf (neutralVowel());
    vibratoPhase = 0.0;

    const auto s = (float) getSampleRate();
    // The rates are fixed here for the whole note, release included, so a changed envelope setting
    // is heard from the next note on.
    envelope.attackRate = VoiceEnvelope::rateFor (owner.ampAttack.load(), s);
    envelope.decayRate = VoiceEnvelope::rateFor (owner.ampDecay.load(), s);
    envelope.sustainLevel = owner.ampSustain.load();
    envelope.releaseRate = VoiceEnvelope::rateFor (owner.ampRelease.load(), s);
    // The level is kept: a voice taken over while it still sounds attacks from where it is.
    envelope.stage = Stage::Attack;

    eventIndex = 0;
    progress = 0.0f;
    stopReading();
    glide = stressed = false;

    // The counter belongs to the owner, so notes started one after another, those of a chord
    // included, take successive syllables. The unsigned cast keeps the index in range even for a
    // negative counter; 7 in a list of 3 gives syllable 1.
    const auto counter = (std::uint32_t) owner.syllableCounter.fetch_add (1);
    const auto& list = owner.acquireActiveSyllables (readerSlot);
    if (! list.empty())
    {
        const auto& syllable = list[(size_t) (counter % (std::uint32_t) list.size())];
        // A rest or an empty syllable leaves phonemes null, and the note sings the neutral vowel.
        if (! syllable.isRest && ! syllable.phonemes.empty())
        {
            phonemes = &syllable.phonemes;
            glide = syllable.glide;
            stressed = syllable.stressed;
        }
    }
    if (phonemes == nullptr)
        owner.releaseSyllables (readerSlot);
}

void MeliskVoice::noteStopped (bool allowTailOff)
{
    if (allowTailOff)
    {
        // The slot stays held, as the tail still reads the phonemes; renderNextBlock lets it go
        // once the envelope is idle.
        envelope.release();
        return;
    }
    envelope.stop();
    stopReading();
    clearCurrentNote();
}

double MeliskVoice::Section::process (double x, double a1, double a2, double a3) noexcept
{
    // Trapezoidal state-variable filter (zero-delay feedback); the band-pass output is used.
    const auto d = x - ic2;
    // The gain at the tuned frequency is 1 / k2 (k2 as in renderNextBlock), so a narrower formant
    // also comes out louder: k2 = 0.1 gives 10.
    const auto band = a1 * ic1 + a2 * d;
    const auto low = ic2 + a2 * ic1 + a3 * d;
    ic1 = 2.0 * band - ic1;
    ic2 = 2.0 * low - ic2;
    return band;
}

bool MeliskVoice::advanceGlottalPhase (double f, double sampleRate) noexcept
{
    if (! (f > 0.0) || ! (sampleRate > 0.0) || ! std::isfinite (f))
        return false;
    glottalPhase += f / sampleRate;
    glottalPhase -= std::trunc (glottalPhase);
    return true;
}

float MeliskVoice::glottalShape (float x) noexcept
{
    // With the constants here one cycle rises from 0 to 1 at phase 0.39, falls to 0 at 0.6, dips
    // to -0.15 at 0.63, is back at 0 by 0.66 and rests until the next cycle.
    if (x < openQuotient)
    {
        const auto t = x / openQuotient;
        if (t < closingStart)
            return (1.0f - voicemath::cosineOfTurns (0.5f * t / closingStart)) * 0.5f;
        return voicemath::cosineOfTurns (0.25f * (t - closingStart) / (1.0f - closingStart));
    }
    const auto u = (x - openQuotient) / (1.0f - openQuotient);
    return u < returnLobe ? -returnLobe * voicemath::sineOfTurns (0.5f * u / returnLobe) : 0.0f;
}

float MeliskVoice::nextNoise() noexcept
{
    // Unsigned overflow wraps and is part of the generator. The low 16 bits become a value from
    // -0.5 to just below 0.5.
    noiseState = noiseState * 1664525u + 1013904223u;
    return ((float) (noiseState % 65536u) / 32768.0f - 1.0f) * 0.5f;
}

void MeliskVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (envelope.stage == Stage::Idle)
    {
        stopReading();
        clearCurrentNote();
        return;
    }

    const auto& type = voiceTypes[(size_t) juce::jlimit (0, (int) voiceTypes.size() - 1, owner.voiceType.load())];
    const float scales[3] = { type.f1Scale, type.f2Scale, type.f3Scale };
    const auto breathiness = owner.breathiness.load();
    const auto vibrato = owner.vibrato.load();
    const auto vibratoRate = (double) owner.vibratoRate.load();
    // The shift counts octaves: 0.3 multiplies the formants by about 1.23.
    const auto shift = std::exp2 (owner.formantShift.load());
    const auto phonemeSpeed = owner.phonemeSpeed.load();
    const auto masterLevel = owner.masterLevel.load();
    const auto f0 = getCurrentlyPlayingNote().getFrequencyInHertz (440.0);
    const auto s = getSampleRate();
    const auto sf = (float) s;
    // Above the Nyquist frequency the tangent turns over; no formant is tuned that high.
    const auto nyquistLimit = (float) (0.49 * s);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    const auto count = getNumPhonemes();
    float highest = 0.0f;

    // The targets change only with the event, or every sample while a glide moves between two.
    std::array<float, 8> target {};
    // No event has index -1, so the first sample of a call computes its target afresh and picks up
    // settings changed since the last call.
    int targetEvent = -1;
    bool voiced = true;
    // Each formant's coefficients, kept while its frequency and bandwidth hold.
    struct Tuning
    {
        float hz = -1.0f, bandwidth = -1.0f;
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    };
    std::array<Tuning, 3> tunings {};

    // In chunks: first what carries state from sample to sample (the walk, the smoothing, the
    // phases, the noise), then the work that depends on its own sample alone (the shapes, the
    // pitch and the formants' coefficients), then the filters and the envelope.
    constexpr int chunkSize = 32;
    std::array<std::array<float, 8>, chunkSize> smoothedAt;
    std::array<bool, chunkSize> voicedAt {}, sounding {};
    std::array<float, chunkSize> vibratoPhases {}, pitchFactors {}, glottalPhases {}, pulses {}, noises {};
    std::array<std::array<std::array<double, 3>, chunkSize>, 3> coefficients;

    for (int chunkStart = startSample; chunkStart < startSample + numSamples; chunkStart += chunkSize)
    {
        const auto n = (size_t) std::min (chunkSize, startSample + numSamples - chunkStart);
        for (size_t k = 0; k < n; ++k)
        {
            if (count > 0)
            {
                const auto& events = *phonemes;
                // The 0.02 s floor applies before the speed. A duration of 1 at speed 2 lasts 0.3
                // / 2 = 0.15 s, which is 7200 samples at 48 kHz.
                const auto eventSeconds = std::max (0.3f * events[(size_t) eventIndex].duration, 0.02f) / phonemeSpeed;
                progress += 1.0f / (sf * eventSeconds);
                // The overshoot carries into the next event, so rounding to whole samples does not
                // add up over the syllable. The last event is not left: its progress stops at 1
                // and its phoneme sounds until the note ends.
                while (progress >= 1.0f && eventIndex < count - 1)
                {
                    ++eventIndex;
                    progress -= 1.0f;
                }
                if (eventIndex == count - 1)
                    progress = std::min (progress, 1.0f);
            }

            if (targetEvent != eventIndex || glide)   // the neutral vowel sings event 0 without a glide
            {
                if (count > 0)
                {
                    const auto& events = *phonemes;
                    const auto& current = phonemeTable[(size_t) events[(size_t) eventIndex].phoneme];
                    target = valuesOf (current);
                    voiced = current.voiced;
                    if (glide && eventIndex < count - 1)
                    {
                        // A quarter of the way from 400 Hz to 800 Hz the target is 500 Hz. The
                        // voiced flag has no in-between and stays with the current event.
                        const auto next = valuesOf (phonemeTable[(size_t) events[(size_t) eventIndex + 1].phoneme]);
                        for (size_t v = 0; v < target.size(); ++v)
                            target[v] += (next[v] - target[v]) * progress;
                    }
                    if (stressed)
                    {
                        // Stress is applied ahead of the limits below, so a raised F1 still stays
                        // in its range.
                        target[Amplitude] *= 1.2f;
                        target[F1] *= 1.02f;
                    }
                }
                else
                {
                    target = valuesOf (neutralVowel());
                }
                for (int f = 0; f < 3; ++f)
                    target[(size_t) f] = limitFormant (target[(size_t) f] * scales[f] * shift, lowerLimits[f], upperLimits[f]);
                targetEvent = eventIndex;
            }

            // Noise and amplitude are smoothed along with the formants, so a jump at an event
            // boundary becomes a slide; after 500 samples about 37% of it is left.
            for (size_t v = 0; v < smoothed.size(); ++v)
                smoothed[v] += (target[v] - smoothed[v]) * smoothing;
            smoothedAt[k] = smoothed;
            voicedAt[k] = voiced;
            for (size_t f = 0; f < 3; ++f)
                highest = std::max (highest, smoothed[f]);

            vibratoPhase += vibratoRate / s;
            vibratoPhase -= std::trunc (vibratoPhase);
            vibratoPhases[k] = (float) vibratoPhase;
        }

        for (size_t k = 0; k < n; ++k)
        {
            // A vibrato of 1 swings the pitch half a semitone each way, 0.4 a fifth of a semitone
            // (20 cents).
            const auto vibratoOctaves = vibrato * voicemath::sineOfTurns (vibratoPhases[k]) * 0.5f / 12.0f;
            pitchFactors[k] = (float) voicemath::exp2 ((double) vibratoOctaves);
        }
        for (size_t k = 0; k < n; ++k)
        {
            sounding[k] = advanceGlottalPhase (f0 * (double) pitchFactors[k], s);
            glottalPhases[k] = (float) glottalPhase;
            noises[k] = nextNoise();
        }
        for (size_t k = 0; k < n; ++k)
            pulses[k] = sounding[k] ? glottalShape (glottalPhases[k]) : 0.0f;

        // Each formant's coefficients, made afresh only where its frequency or bandwidth moved.
        for (size_t f = 0; f < 3; ++f)
        {
            auto& tuning = tunings[f];
            for (size_t k = 0; k < n; ++k)
            {
                // At 48 kHz the cap is 23520 Hz, above the highest upper limit; at 8 kHz it is
                // 3920 Hz and can hold back any of the three.
                const auto hz = std::min (smoothedAt[k][f], nyquistLimit);
                const auto bandwidth = smoothedAt[k][f + 3];
                if (hz != tuning.hz || bandwidth != tuning.bandwidth)
                {
                    const auto g = voicemath::prewarp ((double) hz, s);
                    const auto r = 1.0f - bandwidth / (2.0f * hz);
                    // Within its bounds k2 equals bandwidth / hz, the inverse of Q: 80 Hz at 800
                    // Hz gives r = 0.95 and k2 = 0.1. It is held between 0.01 and 1; with no
                    // damping at all the filter would ring without end.
                    const auto k2 = r < 0.5f ? 1.0 : (r > 0.995f ? 2.0 - 2.0 * 0.995 : 2.0 - 2.0 * (double) r);
                    tuning.hz = hz;
                    tuning.bandwidth = bandwidth;
                    tuning.a1 = 1.0 / (1.0 + g * (g + k2));
                    tuning.a2 = g * tuning.a1;
                    tuning.a3 = g * tuning.a2;
                }
                coefficients[f][k] = { tuning.a1, tuning.a2, tuning.a3 };
            }
        }

        for (size_t k = 0; k < n; ++k)
        {
            const auto& values = smoothedAt[k];
            // The two shares add up to 1: phoneme noise 0.2 plus breathiness 0.35 leaves 0.45 for
            // the voiced part. Limiting the sum keeps either share from going negative.
            auto noiseShare = values[Noise] + breathiness;
            float voicedShare;
            if (noiseShare < 0.0f)
            {
                noiseShare = 0.0f;
                voicedShare = 1.0f;
            }
            else if (noiseShare > 1.0f)
            {
                noiseShare = 1.0f;
                voicedShare = 0.0f;
            }
            else
            {
                voicedShare = 1.0f - noiseShare;
            }
            // During an unvoiced phoneme the voiced bank is fed silence but still runs, so its
            // ringing dies away by itself.
            const auto voicedInput = voicedAt[k] ? (double) pulses[k] : 0.0;
            const auto noise = (double) noises[k];

            float voicedOut = 0.0f, noiseOut = 0.0f;
            for (size_t f = 0; f < 3; ++f)
            {
                // Both banks use the same coefficients but keep their own memory, so the shares
                // can be mixed after filtering and change from sample to sample.
                const auto& [a1, a2, a3] = coefficients[f][k];
                voicedOut += formantWeights[f] * (float) voicedSections[f].process (voicedInput, a1, a2, a3);
                noiseOut += formantWeights[f] * (float) noiseSections[f].process (noise, a1, a2, a3);
            }

            envelope.step();

            const auto sample = (voicedOut * voicedShare + noiseOut * noiseShare) * velocityGain * envelope.level * masterLevel * values[Amplitude];
            const auto i = chunkStart + (int) k;
            left[i] += sample;
            if (right != nullptr)
                right[i] += sample;
        }
    }
    highestFormantHz = highest;

    // A release that ends within this call frees the voice and its syllable list now, without
    // waiting for another call.
    if (envelope.stage == Stage::Idle)
    {
        stopReading();
        clearCurrentNote();
    }
}
} // namespace zarpo
