/*
 * Runs a low shelf, two peaks and a high shelf in series, each a biquad set by three automatable
 * parameters. For each block processBlock first updates the bands whose values moved, then finds
 * those that can rest, and gives the work to runCascade, which does all four bands at once, or to
 * runBand, one band at a time. Both load and store the same filter state, so the choice can differ
 * from block to block. initialise has to come first, as the coefficients depend on its sample
 * rate.
 */
#include "engine/plugins/EqualiserPlugin.h"

#include <algorithm>
#include <cmath>

namespace zarpo::engine
{
namespace
{
// One band's parameter IDs, which double as display names, with the property names and default
// frequency passed to addParam.
struct BandIds
{
    const char *freqID, *gainID, *qID, *freqProp, *gainProp, *qProp;
    float defaultFreq;
};

/** Below this (-180 dB) a 0 dB band's leftover state is dropped, and the band rests. */
constexpr float ringedOut = 1.0e-9f;

// The order is the band index that updateCoefficients switches on: the first and last entries
// become shelves, the middle two peaks.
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

// Sets only the parameters; the coefficients follow in the next processBlock, which sees that the
// values differ from lastValues.
void EqualiserPlugin::resetToDefault()
{
    for (auto& band : bands)
        for (auto* p : { band.freq, band.gain, band.q })
            p->setParameter (p->getDefaultValue(), juce::sendNotification);
}

void EqualiserPlugin::initialise (const PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    sampleRate = info.sampleRate;
    // Done without comparing to lastValues, as a new sample rate changes the coefficients even
    // when no parameter moved.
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
    // Keeps the frequency below half the sample rate: at 32 kHz a setting of 20000 is played as
    // 15680.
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
    // The array holds b0, b1, b2, a0, a1, a2. Dividing by a0 spares the filter loops that factor,
    // and makes b0 exactly 1 at 0 dB, which processBlock tests for.
    const float a0 = c[3];
    filters[(size_t) band].c = { c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0 };
    // Keeps the values as given, not as limited: processBlock compares raw values, so storing
    // limited ones would recompute a limited band every block.
    lastValues[(size_t) band] = { freq, gainDb, q };
}

void EqualiserPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    nonFinite.run (rc, NonFiniteGuard::Check::InputAndOutput, [&] { processBlock (rc); }, [this] { reset(); });
}

void EqualiserPlugin::processBlock (const PluginRenderContext& rc)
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
    // A band at 0 dB has equal numerator and denominator: from a silent state it passes its
    // input unchanged, bit for bit, so alone it is skipped until its gain moves. One that has just
    // come back to 0 dB runs on while its state rings out.
    std::array<bool, numBands> unity {}, resting {};
    int working = 0;
    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const auto& f = filters[i];
        unity[i] = f.c[0] == 1.0f && f.c[1] == f.c[3] && f.c[2] == f.c[4];
        resting[i] = unity[i] && f.z1 == std::array<float, 2> {} && f.z2 == std::array<float, 2> {};
        working += resting[i] ? 0 : 1;
    }

    // The cascade runs all four lanes however many bands work, so a single working band goes to
    // runBand. It also takes three steps more than there are samples, which weighs most on tiny
    // blocks.
    if (working > 1 && rc.bufferNumSamples >= numBands)
        runCascade (left, right, rc.bufferNumSamples);
    else
        for (size_t band = 0; band < (size_t) numBands; ++band)
            if (! resting[band])
                runBand (filters[band], left, right, rc.bufferNumSamples);

    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        auto& f = filters[i];
        // Clearing the state lets the band count as resting from the next block on.
        if (unity[i] && std::max ({ std::abs (f.z1[0]), std::abs (f.z1[1]), std::abs (f.z2[0]), std::abs (f.z2[1]) }) < ringedOut)
            f.z1 = f.z2 = {};
    }
}

void EqualiserPlugin::runBand (Biquad& f, float* left, float* right, int numSamples) noexcept
{
    // transposed direct form II; the two channels side by side, as two independent recursions
    const auto [b0, b1, b2, a1, a2] = f.c;
    // Index 0 is left and 1 is right; in mono the right state is written back unchanged.
    float l1 = f.z1[0], l2 = f.z2[0], r1 = f.z1[1], r2 = f.z2[1];
    if (right != nullptr)
    {
        for (int s = 0; s < numSamples; ++s)
        {
            const float inL = left[s], inR = right[s];
            const float outL = b0 * inL + l1, outR = b0 * inR + r1;
            // Takes l2 from the previous sample, so it has to come before l2 is updated.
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
        for (int s = 0; s < numSamples; ++s)
        {
            const float inL = left[s];
            const float outL = b0 * inL + l1;
            l1 = b1 * inL - a1 * outL + l2;
            l2 = b2 * inL - a2 * outL;
            left[s] = outL;
        }
    }
    f.z1 = { l1, r1 };
    f.z2 = { l2, r2 };
}

namespace
{
typedef float FourLanes __attribute__ ((vector_size (4 * sizeof (float))));
typedef int FourInts __attribute__ ((vector_size (4 * sizeof (int))));
} // namespace

void EqualiserPlugin::runCascade (float* left, float* right, int numSamples) noexcept
{
    // The four bands as the four lanes of a vector, each a sample behind the one before: at
    // step s band b filters sample s - b, fed by what band b - 1 gave out at the step before.
    // Every lane does exactly the sums of one band alone; the steps where a lane has no sample
    // yet (or no more) leave its state as it is.
    static_assert (numBands == 4);
    // Turned round from the filters' layout: c[k] holds coefficient k of all four bands.
    FourLanes c[5], z1[2], z2[2];
    for (size_t k = 0; k < 5; ++k)
        c[k] = FourLanes { filters[0].c[k], filters[1].c[k], filters[2].c[k], filters[3].c[k] };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        z1[ch] = FourLanes { filters[0].z1[ch], filters[1].z1[ch], filters[2].z1[ch], filters[3].z1[ch] };
        z2[ch] = FourLanes { filters[0].z2[ch], filters[1].z2[ch], filters[2].z2[ch], filters[3].z2[ch] };
    }
    const FourLanes b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    FourLanes out[2] {};
    float* io[2] = { left, right };
    const int channels = right != nullptr ? 2 : 1;
    const FourInts lane { 0, 1, 2, 3 };

    auto step = [&] (int s, bool edge) noexcept
    {
        // With 64 samples, step 1 has lanes 0 and 1 active, and step 65 only lanes 2 and 3, on
        // samples 63 and 62.
        const FourInts active = (lane <= s) & (s - lane < numSamples);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = s < numSamples ? io[ch][s] : 0.0f;
            // Moves each band's last output up one lane and puts the new sample in lane 0; index 4
            // picks from the second vector.
            const FourLanes in = __builtin_shufflevector (out[ch], (FourLanes) { x, x, x, x }, 4, 0, 1, 2);
            const FourLanes y = b0 * in + z1[ch];
            const FourLanes n1 = b1 * in - a1 * y + z2[ch];
            const FourLanes n2 = b2 * in - a2 * y;
            // An idle lane still computes, but on input that is not its own, so its state must be
            // held.
            z1[ch] = edge ? (active ? n1 : z1[ch]) : n1;
            z2[ch] = edge ? (active ? n2 : z2[ch]) : n2;
            out[ch] = y;
            // The last band's output belongs to three samples back. That sample has already been
            // read, so working in place overwrites no pending input.
            if (s >= numBands - 1)
                io[ch][s - (numBands - 1)] = y[numBands - 1];
        }
    };
    // For 64 samples: 3 steps to fill the lanes, 61 with all of them active, and 3 to drain, 67 in
    // all.
    int s = 0;
    for (; s < numBands - 1; ++s)
        step (s, true);
    for (; s < numSamples; ++s)
        step (s, false);
    for (; s < numSamples + numBands - 1; ++s)
        step (s, true);

    // Hands the state back per band for the next block, whichever path that takes.
    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        filters[band].z1 = { z1[0][band], z1[1][band] };
        filters[band].z2 = { z2[0][band], z2[1][band] };
    }
}
} // namespace zarpo::engine
