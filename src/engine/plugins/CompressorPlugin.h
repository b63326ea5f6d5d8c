#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo::engine
{
/** The engine's compressor ("compressor"), with make-up gain.

    The two channels' envelopes recur as the lanes of one vector, and the gain above the
    threshold is worked out four samples to a vector (GCC's vector extension; objdump shows
    packed mulps/divps/cvttps2dq in processBlock). The output equals the plain per-channel,
    per-sample compressor within 120 dB of the signal's peak (the tests keep that reference). */
class CompressorPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "compressor"
    using Ptr = juce::ReferenceCountedObjectPtr<CompressorPlugin>;

    explicit CompressorPlugin (PluginCreationInfo);

    juce::String getName() const override { return "Compressor"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** Threshold as a linear gain, 0.01..1. [msg, clock] */
    void setThreshold (float linearGain);
    /** 1..20; below 1 acts as 1. [msg, clock] */
    void setRatio (float ratio);

    AutomatableParameter* const thresholdParam;   // "threshold", linear 0.01..1
    AutomatableParameter* const ratioParam;       // "ratio", 1..20
    AutomatableParameter* const attackParam;      // "attack", ms 0.3..200
    AutomatableParameter* const releaseParam;     // "release", ms 10..1000
    AutomatableParameter* const outputDbParam;    // "output gain", dB -20..20

private:
    void processBlock (const PluginRenderContext&);
    void applySettings() noexcept;

    // audio only: a peak envelope per channel and a gain curve above the threshold
    double sampleRate = 44100.0;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;   // threshold linear
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    std::array<float, 2> envelopes {};
    juce::SmoothedValue<float> outputGain;
    std::array<float, 4> lastSettings {};
    NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo::engine
