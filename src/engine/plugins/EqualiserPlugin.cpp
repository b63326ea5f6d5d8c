#include "engine/plugins/EqualiserPlugin.h"

namespace zarpo::engine
{
namespace
{
struct BandIds
{
    const char *freqID, *gainID, *qID, *freqProp, *gainProp, *qProp;
    float defaultFreq;
};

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
    for (int ch = 0; ch < channels; ++ch)
    {
        float* x = b.getWritePointer (ch, rc.bufferStartSample);
        for (auto& f : filters)
        {
            const auto [b0, b1, b2, a1, a2] = f.c;
            float z1 = f.z1[(size_t) ch], z2 = f.z2[(size_t) ch];
            for (int s = 0; s < rc.bufferNumSamples; ++s)
            {
                // transposed direct form II
                const float in = x[s];
                const float out = b0 * in + z1;
                z1 = b1 * in - a1 * out + z2;
                z2 = b2 * in - a2 * out;
                x[s] = out;
            }
            f.z1[(size_t) ch] = z1;
            f.z2[(size_t) ch] = z2;
        }
    }
}
} // namespace zarpo::engine
