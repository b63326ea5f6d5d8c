#include "engine/plugins/FourOscVoice.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "engine/FastMath.h"

namespace zarpo::engine
{
namespace
{
constexpr int coefficientInterval = 16;   // samples between filter updates while the envelope moves
constexpr float maxFilterNote = 135.076232f;

/** The band-limiting residual at a step of the wave, without a branch: both edge polynomials
    are worked out and the one that applies is chosen, so loops over a chunk can vectorise. */
inline float polyBlep (double t, double dt, double perDt) noexcept
{
    const double u = (t < dt ? t : t - 1.0) * perDt;
    const double afterEdge = u + u - u * u - 1.0;
    const double beforeEdge = u * u + u + u + 1.0;
    return (float) (t < dt ? afterEdge : t > 1.0 - dt ? beforeEdge : 0.0);
}

float noteToHz (float note) noexcept
{
    return 440.0f * std::exp2 ((note - 69.0f) / 12.0f);
}

/** noteToHz without a library call, within 1e-6 of it: for the filter's cut-off, which moves
    every few samples (the oscillators' pitches, set once per block, stay exact). */
float cutoffNoteToHz (float note) noexcept
{
    constexpr float decibelsPerOctave = 6.02059991328f;   // 2^x = 10^(x 20 log10 2 / 20)
    return 440.0f * fastmath::decibelsToGain ((note - 69.0f) / 12.0f * decibelsPerOctave);
}

FourOscEnvelope::Parameters toAdsr (const FourOscPatch::Envelope& e) noexcept
{
    return { e.attackSeconds, e.decaySeconds, juce::jlimit (0.0f, 1.0f, e.sustainPercent / 100.0f), e.releaseSeconds };
}
} // namespace

double FourOscVoice::sineOfCycle (double phase) noexcept
{
    // sin (2 pi phase) = -sin (2 pi (phase - 1/2)); fold into a quarter cycle around 0, where the
    // Taylor series up to x^11 is within 6e-8 of the sine.
    double s = phase - 0.5;
    s = s > 0.25 ? 0.5 - s : s < -0.25 ? -0.5 - s : s;   // chosen, not branched: loops vectorise
    const double x = juce::MathConstants<double>::twoPi * s;
    const double x2 = x * x;
    const double series = x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0
                          + x2 * (1.0 / 362880.0 + x2 * (-1.0 / 39916800.0))))));
    return -series;
}

void FourOscVoice::prepare (double newSampleRate, std::uint32_t noiseSeed) noexcept
{
    sampleRate = newSampleRate;
    coefficientsCutoffNote = coefficientsQ = -1.0f;
    ampEnvelope.setSampleRate (sampleRate);
    filterEnvelope.setSampleRate (sampleRate);
    seedNoise (noiseSeed);
    kill();
}

// Real-time: [audio] ------------------------------------------------------
void FourOscVoice::start (int newNote, int midiChannel, float newVelocity, bool retrigger, std::uint64_t order) noexcept
{
    const bool wasSounding = active && ! released;
    note = newNote;
    channel = midiChannel;
    velocity = newVelocity;
    startOrder = order;

    if (wasSounding && ! retrigger)
        return;

    if (! active)
    {
        phases.fill (0.0);
        ic1 = ic2 = 0.0f;
    }
    active = true;
    released = false;
    ampEnvelope.noteOn();
    filterEnvelope.noteOn();
    samplesToCoefficientUpdate = 0;
}

void FourOscVoice::release() noexcept
{
    if (! active || released)
        return;
    released = true;
    ampEnvelope.noteOff();
    filterEnvelope.noteOff();
}

void FourOscVoice::kill() noexcept
{
    active = false;
    released = false;
    note = -1;
    ampEnvelope.reset();
    filterEnvelope.reset();
    ic1 = ic2 = 0.0f;
}

void FourOscVoice::updateFilterCoefficients (const FourOscPatch& patch, float envelopeValue) noexcept
{
    const float cutoffNote = juce::jlimit (0.0f, maxFilterNote,
                                           patch.filterFreqNote + patch.filterAmount * envelopeValue * 60.0f);
    const float q = 0.707f + juce::jlimit (0.0f, 100.0f, patch.filterResonancePercent) / 100.0f * 9.3f;
    if (cutoffNote == coefficientsCutoffNote && q == coefficientsQ)
        return;   // a held envelope: the same inputs make the same coefficients
    coefficientsCutoffNote = cutoffNote;
    coefficientsQ = q;
    const float cutoffHz = juce::jmin (cutoffNoteToHz (cutoffNote), (float) (0.45 * sampleRate));
    g = (float) fastmath::tanBelowQuarterTurn (juce::MathConstants<double>::pi * cutoffHz / sampleRate);
    k = 1.0f / q;
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

void FourOscVoice::render (const FourOscPatch& patch, float bendSemitones, juce::AudioBuffer<float>& out,
                           int startSample, int numSamples) noexcept
{
    if (! active)
        return;
    beginBlock (patch, bendSemitones);
    // A chunk at a time: both envelopes, then each oscillator over the chunk, then the filter and
    // the output, so no sample pays for choosing a waveform.
    for (int done = 0; done < numSamples && active; done += chunkSize)
    {
        renderSources (patch, std::min (chunkSize, numSamples - done));
        filterChunk (patch);
        mixChunk (out, startSample + done);
    }
}

void FourOscVoice::beginBlock (const FourOscPatch& patch, float bendSemitones) noexcept
{
    ampEnvelope.setParameters (toAdsr (patch.amp));
    filterEnvelope.setParameters (toAdsr (patch.filter));
    anyOscillator = false;
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& osc = patch.oscillators[i];
        gains[i] = osc.waveShape >= 1 && osc.waveShape <= 5 ? juce::Decibels::decibelsToGain (osc.levelDb, -100.0f) : 0.0f;
        const float pitch = (float) note + osc.tuneSemitones + osc.fineTuneCents / 100.0f + bendSemitones;
        increments[i] = juce::jmin (0.49, (double) noteToHz (pitch) / sampleRate);
        anyOscillator = anyOscillator || gains[i] > 0.0f;
    }
    master = juce::Decibels::decibelsToGain (patch.masterLevelDb, -100.0f) * velocity;
    noiseOscillators = 0;
    for (size_t k = 0; k < 4; ++k)
        if (gains[k] > 0.0f && patch.oscillators[k].waveShape == 5)
            ++noiseOscillators;
}

void FourOscVoice::renderSources (const FourOscPatch& patch, int m) noexcept
{
    std::array<float, chunkSize * 4> noise;
    std::array<std::array<double, chunkSize>, 4> phaseRun;
    m = std::min (m, chunkSize);
    live = ampEnvelope.render (amp.data(), m);   // the envelope's last sample still sounds
    ended = ! ampEnvelope.isActive();
    filterEnvelope.render (filterEnv.data(), live);

    // Noise oscillators draw from the voice's one generator sample by sample, in oscillator
    // order, so each hears the same values as when the oscillators took turns per sample.
    for (int i = 0; i < live * noiseOscillators; ++i)
    {
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        noise[(size_t) i] = (float) noiseState * (2.0f / 4294967296.0f) - 1.0f;
    }

    std::fill (sum.begin(), sum.begin() + live, 0.0f);
    int noiseColumn = 0;
    if (anyOscillator)
    {
        // Every sounding oscillator's phases over the chunk in one loop, so the running sums
        // do not wait on each other; the wrap is chosen, not branched on.
        std::array<size_t, 4> sounding {};
        size_t count = 0;
        for (size_t k = 0; k < 4; ++k)
            if (gains[k] > 0.0f)
                sounding[count++] = k;
        auto runPhases = [&]<size_t... j> (std::index_sequence<j...>)
        {
            double t[] = { phases[sounding[j]]... };
            const double increment[] = { increments[sounding[j]]... };
            double* const to[] = { phaseRun[sounding[j]].data()... };
            for (int i = 0; i < live; ++i)
            {
                ((to[j][i] = t[j]), ...);
                ((t[j] += increment[j]), ...);
                ((t[j] = t[j] >= 1.0 ? t[j] - 1.0 : t[j]), ...);
            }
            ((phases[sounding[j]] = t[j]), ...);
        };
        switch (count)
        {
            case 1: runPhases (std::make_index_sequence<1>()); break;
            case 2: runPhases (std::make_index_sequence<2>()); break;
            case 3: runPhases (std::make_index_sequence<3>()); break;
            default: runPhases (std::make_index_sequence<4>()); break;
        }
        for (size_t k = 0; k < 4; ++k)
            if (gains[k] > 0.0f)
            {
                const bool isNoise = patch.oscillators[k].waveShape == 5;
                renderOscillator (patch.oscillators[k], phaseRun[k].data(), increments[k], gains[k], sum.data(), live,
                                  noise.data() + (isNoise ? noiseColumn++ : 0), noiseOscillators);
            }
    }
}

FourOscFilterLanes::Coefficients FourOscVoice::filterStep() const noexcept
{
    // The state update written out as one matrix step, so a sample waits on three operations of
    // the last instead of five; the outputs come from the two states.
    return { k, 2.0f * a1 - 1.0f, -2.0f * a2, 2.0f * a2, 2.0f * a2, 1.0f - 2.0f * a3, 2.0f * a3 };
}

void FourOscVoice::filterChunk (const FourOscPatch& patch) noexcept
{
    const int filterType = patch.filterType;
    if (filterType >= 1 && filterType <= 4)
    {
        // Runs between coefficient updates, with the filter's state in locals; one loop per
        // response, so no sample chooses it.
        float s1 = ic1, s2 = ic2;
        auto filterChunk = [&] (auto response)
        {
            for (int i = 0; i < live;)
            {
                if (samplesToCoefficientUpdate <= 1)
                {
                    updateFilterCoefficients (patch, filterEnv[(size_t) i]);
                    samplesToCoefficientUpdate = coefficientInterval + 1;
                }
                const int run = std::min (live - i, samplesToCoefficientUpdate - 1);
                // The state update written out as one matrix step, so a sample waits on three
                // operations of the last instead of five; the outputs come from the two states.
                const float damping = k;
                const float s1FromS1 = 2.0f * a1 - 1.0f, s1FromS2 = -2.0f * a2, s1FromX = 2.0f * a2;
                const float s2FromS1 = 2.0f * a2, s2FromS2 = 1.0f - 2.0f * a3, s2FromX = 2.0f * a3;
                for (int end = i + run; i < end; ++i)
                {
                    const float x = sum[(size_t) i];
                    const float n1 = (s1FromS1 * s1 + s1FromX * x) + s1FromS2 * s2;
                    const float n2 = (s2FromS2 * s2 + s2FromX * x) + s2FromS1 * s1;
                    const float v1 = 0.5f * (n1 + s1), v2 = 0.5f * (n2 + s2);
                    s1 = n1;
                    s2 = n2;
                    if constexpr (response.value == 1)
                        sum[(size_t) i] = v2;                           // low-pass
                    else if constexpr (response.value == 2)
                        sum[(size_t) i] = x - damping * v1 - v2;        // high-pass
                    else if constexpr (response.value == 3)
                        sum[(size_t) i] = v1;                           // band-pass
                    else
                        sum[(size_t) i] = v2 + (x - damping * v1 - v2);   // notch
                }
                samplesToCoefficientUpdate -= run;
            }
        };
        switch (filterType)
        {
            case 1: filterChunk (std::integral_constant<int, 1>()); break;
            case 2: filterChunk (std::integral_constant<int, 2>()); break;
            case 3: filterChunk (std::integral_constant<int, 3>()); break;
            default: filterChunk (std::integral_constant<int, 4>()); break;
        }
        ic1 = s1;
        ic2 = s2;
    }
}

void FourOscVoice::addFilterLane (const FourOscPatch& patch, FourOscFilterLanes& lanes) noexcept
{
    // The coefficients change where filterChunk would change them.
    lane = lanes.addLane (ic1, ic2, filterStep(), sum.data());
    std::fill (sum.begin() + live, sum.end(), 0.0f);   // past an envelope's end the lane filters silence
    for (int i = 0; i < live;)
    {
        if (samplesToCoefficientUpdate <= 1)
        {
            updateFilterCoefficients (patch, filterEnv[(size_t) i]);
            samplesToCoefficientUpdate = coefficientInterval + 1;
            lanes.change (lane, i, filterStep());
        }
        const int run = std::min (live - i, samplesToCoefficientUpdate - 1);
        i += run;
        samplesToCoefficientUpdate -= run;
    }
}

void FourOscVoice::takeFilterLane (const FourOscFilterLanes& lanes) noexcept
{
    ic1 = lanes.state1Of (lane);
    ic2 = lanes.state2Of (lane);
}

void FourOscVoice::mixChunk (juce::AudioBuffer<float>& out, int at) noexcept
{
    auto* left = out.getWritePointer (0);
    auto* right = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;
    if (right != nullptr)
        for (int i = 0; i < live; ++i)
        {
            const float y = sum[(size_t) i] * amp[(size_t) i] * master;
            left[at + i] += y;
            right[at + i] += y;
        }
    else
        for (int i = 0; i < live; ++i)
            left[at + i] += sum[(size_t) i] * amp[(size_t) i] * master;

    if (ended)
        kill();
}

void FourOscVoice::renderOscillator (const FourOscPatch::Oscillator& osc, const double* phase, double dt, float gain,
                                     float* __restrict sum, int n, const float* noise, int noiseStride) noexcept
{
    const double perDt = 1.0 / dt;   // one division per chunk, not one per edge test
    switch (osc.waveShape)
    {
        case 1:
            for (int i = 0; i < n; ++i)
                sum[i] += (float) sineOfCycle (phase[i]) * gain;
            break;
        case 2:
        {
            const double pw = juce::jlimit (0.01, 0.99, (double) osc.pulseWidth);
            for (int i = 0; i < n; ++i)
            {
                const double t = phase[i];
                float v = t < pw ? 1.0f : -1.0f;
                v += polyBlep (t, dt, perDt);
                double fallingEdge = t + 1.0 - pw;   // in (0.01, 1.99): one subtraction wraps it
                fallingEdge = fallingEdge >= 1.0 ? fallingEdge - 1.0 : fallingEdge;
                v -= polyBlep (fallingEdge, dt, perDt);
                sum[i] += v * gain;
            }
            break;
        }
        case 3:
            for (int i = 0; i < n; ++i)
                sum[i] += ((float) (2.0 * phase[i] - 1.0) - polyBlep (phase[i], dt, perDt)) * gain;
            break;
        case 4:
            for (int i = 0; i < n; ++i)
                sum[i] += (float) (4.0 * std::abs (phase[i] - 0.5) - 1.0) * gain;
            break;
        case 5:
            for (int i = 0; i < n; ++i)
                sum[i] += noise[i * noiseStride] * gain;
            break;
        default: break;
    }
}
} // namespace zarpo::engine
