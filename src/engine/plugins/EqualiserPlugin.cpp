#include "engine/plugins/EqualiserPlugin.h"

#include <algorithm>
#include <cmath>

namespace zarpo::engine
{
namespace
{
struct BandIds
{
    const char *freqID, *gainID, *qID, *freqProp, *gainProp, *qProp;
    float defaultFreq;
};

/** Below this (-180 dB) a 0 dB band's leftover state is dropped, and the band rests. */
constexpr float ringedOut = 1.0e-9f;

const BandIds bandIds[EqualiserPlugin::numBands] = {
    { "Low-pass freq", "Low-pass gain", "Low-pass Q", "loFreq", "loGain", "loQ", 80.0f },
    { "Mid freq 1", "Mid gain 1", "Mid Q 1", "midFreq1", "midGain1", "midQ1", 500.0f },
    { "Mid freq 2", "Mid gain 2", "Mid Q 2", "midFreq2", "midGain2", "midQ2", 2000.0f },
    { "High-pass freq", "High-pass gain", "High-pass Q", "hiFreq", "hiGain", "hiQ", 8000.0f },
};
} // namespace

const char* EqualiserPlugin::xmlTypeName = "4bandEq";

EqualiserPlugin::EqualiserPlugin (PluginCreationInfo info) : Plugin (info)
{
    for (int i = 0; i < numBands; ++i)
    {
        const auto& ids = bandIds[i];
        bands[(size_t) i].freq = addParam (ids.freqID, ids.freqID, { 20.0f, 20000.0f }, ids.defaultFreq, ids.freqProp);
        bands[(size_t) i].gain = addParam (ids.gainID, ids.gainID, { -20.0f, 20.0f }, 0.0f, ids.gainProp);
        bands[(size_t) i].q = addParam (ids.qID, ids.qID, { 0.1f, 4.0f }, 0.7f, ids.qProp);
    }
}

void EqualiserPlugin::resetToDefault()
{
    for (auto& band : bands)
        for (auto* p : { band.freq, band.gain, band.q })
            p->setParameter (p->getDefaultValue(), juce::sendNotification);
}

void EqualiserPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = bands[(size_t) i];
        updateCoefficients (i, band.freq->getCurrentValue(), band.gain->getCurrentValue(), band.q->getCurrentValue());
    }
    reset();
}

void EqualiserPlugin::reset()
{
    for (auto& f : filters)
        f.z1 = f.z2 = {};
}

// Real-time: [audio] ------------------------------------------------------
void EqualiserPlugin::updateCoefficients (int band, float freq, float gainDb, float q) noexcept
{
    using Coefficients = juce::dsp::IIR::ArrayCoefficients<float>;
    const float f = juce::jlimit (20.0f, (float) (0.49 * sampleRate), freq);
    const float qq = juce::jlimit (0.1f, 4.0f, q);
    const float gain = juce::Decibels::decibelsToGain (gainDb);
    std::array<float, 6> c {};
    switch (band)
    {
        case 0: c = Coefficients::makeLowShelf (sampleRate, f, qq, gain); break;
        case 3: c = Coefficients::makeHighShelf (sampleRate, f, qq, gain); break;
        default: c = Coefficients::makePeakFilter (sampleRate, f, qq, gain); break;
    }
    const float a0 = c[3];
    filters[(size_t) band].c = { c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0 };
    lastValues[(size_t) band] = { freq, gainDb, q };
}

void EqualiserPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = bands[(size_t) i];
        const std::array<float, 3> now { band.freq->getCurrentValue(), band.gain->getCurrentValue(), band.q->getCurrentValue() };
        if (now != lastValues[(size_t) i])
            updateCoefficients (i, now[0], now[1], now[2]);
    }

    auto& b = *rc.destBuffer;
    const int channels = juce::jmin (2, b.getNumChannels());
    float* left = b.getWritePointer (0, rc.bufferStartSample);
    float* right = channels > 1 ? b.getWritePointer (1, rc.bufferStartSample) : nullptr;
    for (auto& f : filters)
    {
        // A band at 0 dB has equal numerator and denominator: from a silent state it passes its
        // input unchanged, bit for bit, so it is skipped until its gain moves. One that has just
        // come back to 0 dB runs on while its state rings out.
        const auto [b0, b1, b2, a1, a2] = f.c;
        const bool unity = b0 == 1.0f && b1 == a1 && b2 == a2;
        if (unity && f.z1 == std::array<float, 2> {} && f.z2 == std::array<float, 2> {})
            continue;

        // transposed direct form II; the two channels side by side, as two independent recursions
        float l1 = f.z1[0], l2 = f.z2[0], r1 = f.z1[1], r2 = f.z2[1];
        if (right != nullptr)
        {
            for (int s = 0; s < rc.bufferNumSamples; ++s)
            {
                const float inL = left[s], inR = right[s];
                const float outL = b0 * inL + l1, outR = b0 * inR + r1;
                l1 = b1 * inL - a1 * outL + l2;
                r1 = b1 * inR - a1 * outR + r2;
                l2 = b2 * inL - a2 * outL;
                r2 = b2 * inR - a2 * outR;
                left[s] = outL;
                right[s] = outR;
            }
        }
        else
        {
            for (int s = 0; s < rc.bufferNumSamples; ++s)
            {
                const float inL = left[s];
                const float outL = b0 * inL + l1;
                l1 = b1 * inL - a1 * outL + l2;
                l2 = b2 * inL - a2 * outL;
                left[s] = outL;
            }
        }
        if (unity && std::max ({ std::abs (l1), std::abs (l2), std::abs (r1), std::abs (r2) }) < ringedOut)
            l1 = l2 = r1 = r2 = 0.0f;
        f.z1 = { l1, r1 };
        f.z2 = { l2, r2 };
    }
}
} // namespace zarpo::engine
