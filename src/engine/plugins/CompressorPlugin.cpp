#include "engine/plugins/CompressorPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/FastMath.h"

namespace zarpo::engine
{
namespace
{
constexpr int chunkSize = 256;   // samples of envelope worked out ahead of the gain

/** The two channels' envelopes as the lanes of one vector (GCC's vector extension): each
    channel's envelope recurs sample by sample, the channels do not depend on each other. */
typedef float TwoLanes __attribute__ ((vector_size (2 * sizeof (float))));
typedef std::int32_t TwoMasks __attribute__ ((vector_size (2 * sizeof (std::int32_t))));

typedef float FourLanes __attribute__ ((vector_size (4 * sizeof (float))));
typedef std::int32_t FourInts __attribute__ ((vector_size (4 * sizeof (std::int32_t))));

/** (envelope / threshold)^(1 / ratio - 1) for four values of envelope / threshold = over >= 1,
    as fastmath::decibelsToGain (exponent * fastmath::gainToDecibels (over)) works it out for one,
    step for step (the test for a tiny gain left out: over >= 1 never is one). */
inline FourLanes compressionGain (FourLanes over, float exponent) noexcept
{
    FourInts bits;
    std::memcpy (&bits, &over, sizeof (bits));
    const FourInts rawExponent = ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffff) | 0x3f800000;   // mantissa in [1, 2)
    FourLanes rawMantissa;
    std::memcpy (&rawMantissa, &bits, sizeof (rawMantissa));
    const FourInts fold = rawMantissa > 1.41421356f;   // all bits set where true
    const FourLanes mantissa = fold ? rawMantissa * 0.5f : rawMantissa;
    const FourInts octaveExponent = rawExponent - fold;
    const FourLanes s = (mantissa - 1.0f) / (mantissa + 1.0f);
    const FourLanes s2 = s * s;
    const FourLanes lnMantissa = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    constexpr float decibelsPerNeper = 8.68588963807f;   // 20 / ln 10
    constexpr float decibelsPerOctave = 6.02059991328f;  // 20 log10 2
    const FourLanes overDb = lnMantissa * decibelsPerNeper + __builtin_convertvector (octaveExponent, FourLanes) * decibelsPerOctave;

    FourLanes dB = exponent * overDb;
    dB = dB < -700.0f ? FourLanes { -700.0f, -700.0f, -700.0f, -700.0f } : (dB > 700.0f ? FourLanes { 700.0f, 700.0f, 700.0f, 700.0f } : dB);
    constexpr float octavesPerDecibel = 0.166096404744f;   // log2 (10) / 20
    const FourLanes octaves = dB * octavesPerDecibel;
    const FourInts whole = __builtin_convertvector (octaves + 128.5f, FourInts) - 128;
    const FourLanes y = (octaves - __builtin_convertvector (whole, FourLanes)) * 0.69314718056f;
    const FourLanes fraction = 1.0f + y * (1.0f + y * (0.5f + y * (1.0f / 6.0f + y * (1.0f / 24.0f + y * (1.0f / 120.0f
                               + y * (1.0f / 720.0f + y * (1.0f / 5040.0f)))))));
    const FourInts scaleBits = (whole + 127) << 23;
    FourLanes scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return fraction * scale;
}
} // namespace

const char* CompressorPlugin::xmlTypeName = "compressor";

CompressorPlugin::CompressorPlugin (PluginCreationInfo info)
    : Plugin (info),
      thresholdParam (addParam ("threshold", "Threshold", { 0.01f, 1.0f }, 1.0f, "threshold")),
      ratioParam (addParam ("ratio", "Ratio", { 1.0f, 20.0f }, 2.0f, "ratio")),
      attackParam (addParam ("attack", "Attack", { 0.3f, 200.0f }, 10.0f, "attack")),
      releaseParam (addParam ("release", "Release", { 10.0f, 1000.0f }, 100.0f, "release")),
      outputDbParam (addParam ("output gain", "Output Gain", { -20.0f, 20.0f }, 0.0f, "outputDb"))
{
}

void CompressorPlugin::setThreshold (float linearGain)
{
    thresholdParam->setParameter (linearGain, juce::sendNotification);
}

void CompressorPlugin::setRatio (float ratio)
{
    ratioParam->setParameter (ratio, juce::sendNotification);
}

void CompressorPlugin::initialise (const PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    sampleRate = info.sampleRate;
    outputGain.reset (info.sampleRate, 0.01);
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outputDbParam->getCurrentValue()));
    lastSettings = {};
    applySettings();
    reset();
}

void CompressorPlugin::reset()
{
    envelopes.fill (0.0f);
}

// Real-time: [audio] ------------------------------------------------------
void CompressorPlugin::applySettings() noexcept
{
    const std::array<float, 4> now { thresholdParam->getCurrentValue(), ratioParam->getCurrentValue(),
                                     attackParam->getCurrentValue(), releaseParam->getCurrentValue() };
    if (now == lastSettings)
        return;
    // A time constant of t ms makes the envelope follow with e^(-2 pi 1000 / (rate t)) per sample.
    const double perMs = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    auto coefficientFor = [perMs] (float ms) { return ms < 1.0e-3f ? 0.0f : (float) std::exp (perMs / ms); };
    threshold = juce::jmax (0.01f, now[0]);
    thresholdInverse = 1.0f / threshold;
    ratioInverse = 1.0f / juce::jmax (1.0f, now[1]);
    attackCoefficient = coefficientFor (juce::jmax (0.3f, now[2]));
    releaseCoefficient = coefficientFor (juce::jmax (10.0f, now[3]));
    lastSettings = now;
}

void CompressorPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    nonFinite.run (rc, NonFiniteGuard::Check::InputAndOutput, [&] { processBlock (rc); }, [this] { reset(); });
}

void CompressorPlugin::processBlock (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;
    applySettings();
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (outputDbParam->getCurrentValue()));

    auto& b = *rc.destBuffer;
    const int channels = juce::jmin (2, b.getNumChannels());
    float* channelPointers[2] = { b.getWritePointer (0, rc.bufferStartSample),
                                  channels > 1 ? b.getWritePointer (1, rc.bufferStartSample) : nullptr };
    // A chunk at a time: the envelopes recur sample by sample (both channels side by side, as
    // lanes), then the gain, (envelope / threshold)^(1 / ratio - 1) taken through decibels
    // without library calls, applies only where an envelope reached the threshold; below it the
    // gain is 1. Where some envelope did, the gain is worked out four samples to a vector for
    // every sample of the chunk, and chosen.
    const float exponent = ratioInverse - 1.0f;
    std::array<std::array<float, chunkSize>, 2> envelopeRun;
    for (int done = 0; done < rc.bufferNumSamples; done += chunkSize)
    {
        const int n = std::min (chunkSize, rc.bufferNumSamples - done);
        bool reached = false;   // some envelope at or above the threshold in this chunk
        auto follow = [&] (float level, float& envelope) noexcept
        {
            const float coefficient = level > envelope ? attackCoefficient : releaseCoefficient;
            envelope = level + coefficient * (envelope - level);
            reached = reached | ! (envelope < threshold);
            return envelope;
        };
        if (channels > 1)
        {
            const float *x0 = channelPointers[0] + done, *x1 = channelPointers[1] + done;
            float *run0 = envelopeRun[0].data(), *run1 = envelopeRun[1].data();
            const TwoLanes attack { attackCoefficient, attackCoefficient }, release { releaseCoefficient, releaseCoefficient };
            const TwoLanes limit { threshold, threshold };
            TwoLanes e { envelopes[0], envelopes[1] };
            TwoMasks below { -1, -1 };
            for (int s = 0; s < n; ++s)
            {
                const TwoLanes level { std::abs (x0[s]), std::abs (x1[s]) };
                const TwoLanes coefficient = level > e ? attack : release;
                e = level + coefficient * (e - level);
                below &= e < limit;
                run0[s] = e[0];
                run1[s] = e[1];
            }
            envelopes = { e[0], e[1] };
            reached = below[0] == 0 || below[1] == 0;
        }
        else
        {
            const float* x0 = channelPointers[0] + done;
            float e0 = envelopes[0];
            for (int s = 0; s < n; ++s)
                envelopeRun[0][(size_t) s] = follow (std::abs (x0[s]), e0);
            envelopes[0] = e0;
        }
        if (reached)
            for (int c = 0; c < channels; ++c)
            {
                float* x = channelPointers[c] + done;
                const float* run = envelopeRun[(size_t) c].data();
                int s = 0;
                for (; s + 4 <= n; s += 4)
                {
                    FourLanes level, samples;
                    std::memcpy (&level, run + s, sizeof (level));
                    std::memcpy (&samples, x + s, sizeof (samples));
                    const FourLanes compressed = samples * compressionGain (level * thresholdInverse, exponent);
                    samples = level < threshold ? samples : compressed;
                    std::memcpy (x + s, &samples, sizeof (samples));
                }
                for (; s < n; ++s)
                    if (! (run[s] < threshold))
                        x[s] *= fastmath::decibelsToGain (exponent * fastmath::gainToDecibels (run[s] * thresholdInverse));
            }
    }
    for (auto& envelope : envelopes)
        if (! (envelope < -1.0e-8f || envelope > 1.0e-8f))
            envelope = 0.0f;

    if (! outputGain.isSmoothing())
    {
        const float g = outputGain.getTargetValue();
        if (g != 1.0f)
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::multiply (channelPointers[c], g, rc.bufferNumSamples);
        return;
    }
    for (int s = 0; s < rc.bufferNumSamples; ++s)
    {
        const float g = outputGain.getNextValue();
        for (int c = 0; c < channels; ++c)
            channelPointers[c][s] *= g;
    }
}
} // namespace zarpo::engine
