#include "engine/plugins/FourOscVoice.h"

#include <cmath>

namespace zarpo::engine
{
namespace
{
constexpr int coefficientInterval = 16;   // samples between filter updates while the envelope moves
constexpr float maxFilterNote = 135.076232f;

float polyBlep (double t, double dt) noexcept
{
    if (t < dt)
    {
        t /= dt;
        return (float) (t + t - t * t - 1.0);
    }
    if (t > 1.0 - dt)
    {
        t = (t - 1.0) / dt;
        return (float) (t * t + t + t + 1.0);
    }
    return 0.0f;
}

float noteToHz (float note) noexcept
{
    return 440.0f * std::exp2 ((note - 69.0f) / 12.0f);
}

juce::ADSR::Parameters toAdsr (const FourOscPatch::Envelope& e) noexcept
{
    return { e.attackSeconds, e.decaySeconds, juce::jlimit (0.0f, 1.0f, e.sustainPercent / 100.0f), e.releaseSeconds };
}
} // namespace

double FourOscVoice::sineOfCycle (double phase) noexcept
{
    // sin (2 pi phase) = -sin (2 pi (phase - 1/2)); fold into a quarter cycle around 0, where the
    // Taylor series up to x^11 is within 6e-8 of the sine.
    double s = phase - 0.5;
    if (s > 0.25)
        s = 0.5 - s;
    else if (s < -0.25)
        s = -0.5 - s;
    const double x = juce::MathConstants<double>::twoPi * s;
    const double x2 = x * x;
    const double series = x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0
                          + x2 * (1.0 / 362880.0 + x2 * (-1.0 / 39916800.0))))));
    return -series;
}

void FourOscVoice::prepare (double newSampleRate, std::uint32_t noiseSeed) noexcept
{
    sampleRate = newSampleRate;
    ampEnvelope.setSampleRate (sampleRate);
    filterEnvelope.setSampleRate (sampleRate);
    noiseState = noiseSeed != 0 ? noiseSeed : 0x9e3779b9u;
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
    const float cutoffHz = juce::jmin (noteToHz (cutoffNote), (float) (0.45 * sampleRate));
    const float q = 0.707f + juce::jlimit (0.0f, 100.0f, patch.filterResonancePercent) / 100.0f * 9.3f;
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoffHz / sampleRate);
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

    ampEnvelope.setParameters (toAdsr (patch.amp));
    filterEnvelope.setParameters (toAdsr (patch.filter));

    std::array<double, 4> increments {};
    std::array<float, 4> gains {};
    bool anyOscillator = false;
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& osc = patch.oscillators[i];
        gains[i] = osc.waveShape >= 1 && osc.waveShape <= 5 ? juce::Decibels::decibelsToGain (osc.levelDb, -100.0f) : 0.0f;
        const float pitch = (float) note + osc.tuneSemitones + osc.fineTuneCents / 100.0f + bendSemitones;
        increments[i] = juce::jmin (0.49, (double) noteToHz (pitch) / sampleRate);
        anyOscillator = anyOscillator || gains[i] > 0.0f;
    }

    const float master = juce::Decibels::decibelsToGain (patch.masterLevelDb, -100.0f) * velocity;
    const int filterType = patch.filterType;
    const bool filtered = filterType >= 1 && filterType <= 4;
    auto* left = out.getWritePointer (0);
    auto* right = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;

    for (int s = startSample; s < startSample + numSamples; ++s)
    {
        const float ampValue = ampEnvelope.getNextSample();
        const float filterValue = filterEnvelope.getNextSample();

        float sum = 0.0f;
        if (anyOscillator)
        {
            for (size_t i = 0; i < 4; ++i)
            {
                if (gains[i] <= 0.0f)
                    continue;
                const double t = phases[i];
                const double dt = increments[i];
                float v = 0.0f;
                switch (patch.oscillators[i].waveShape)
                {
                    case 1: v = (float) sineOfCycle (t); break;
                    case 2:
                    {
                        const double pw = juce::jlimit (0.01, 0.99, (double) patch.oscillators[i].pulseWidth);
                        v = t < pw ? 1.0f : -1.0f;
                        v += polyBlep (t, dt);
                        double fallingEdge = t + 1.0 - pw;   // in (0.01, 1.99): one subtraction wraps it
                        if (fallingEdge >= 1.0)
                            fallingEdge -= 1.0;
                        v -= polyBlep (fallingEdge, dt);
                        break;
                    }
                    case 3: v = (float) (2.0 * t - 1.0) - polyBlep (t, dt); break;
                    case 4: v = (float) (4.0 * std::abs (t - 0.5) - 1.0); break;
                    case 5:
                        noiseState ^= noiseState << 13;
                        noiseState ^= noiseState >> 17;
                        noiseState ^= noiseState << 5;
                        v = (float) noiseState * (2.0f / 4294967296.0f) - 1.0f;
                        break;
                    default: break;
                }
                sum += v * gains[i];
                double next = t + dt;
                if (next >= 1.0)
                    next -= 1.0;
                phases[i] = next;
            }
        }

        if (filtered)
        {
            if (--samplesToCoefficientUpdate <= 0)
            {
                updateFilterCoefficients (patch, filterValue);
                samplesToCoefficientUpdate = coefficientInterval;
            }
            const float v3 = sum - ic2;
            const float v1 = a1 * ic1 + a2 * v3;
            const float v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2.0f * v1 - ic1;
            ic2 = 2.0f * v2 - ic2;
            const float lowPass = v2, bandPass = v1, highPass = sum - k * v1 - v2;
            sum = filterType == 1 ? lowPass : filterType == 2 ? highPass : filterType == 3 ? bandPass : lowPass + highPass;
        }

        const float y = sum * ampValue * master;
        left[s] += y;
        if (right != nullptr)
            right[s] += y;

        if (! ampEnvelope.isActive())
        {
            kill();
            return;
        }
    }
}
} // namespace zarpo::engine
