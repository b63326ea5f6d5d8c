#pragma once

#include <array>
#include <vector>

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo::engine
{
/** The engine's stereo reverb ("reverb"); dry level 1 with wet level 0 is the identity.

    Its sixteen combs recur side by side, four lines to a vector (GCC's vector extension), or
    eight on processors with AVX2 (the same samples: lane by lane the same operations in the same
    order, and no fused multiply-adds). A pass reads and writes the lines straight in their
    buffers, turning a square of samples rows to columns in registers, so no sample goes through
    memory between. Each all-pass runs over a whole pass, which GCC vectorises. The output equals
    a plain reverb that runs one comb and one sample at a time, within 120 dB of the signal's peak
    (the tests keep that reference). */
class ReverbPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "reverb"
    using Ptr = juce::ReferenceCountedObjectPtr<ReverbPlugin>;

    explicit ReverbPlugin (PluginCreationInfo);

    juce::String getName() const override { return "Reverb"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter* const roomSizeParam;   // "room size", 0..1
    AutomatableParameter* const dampParam;       // "damping", 0..1
    AutomatableParameter* const wetParam;        // "wet level", 0..1
    AutomatableParameter* const dryParam;        // "dry level", 0..1
    AutomatableParameter* const widthParam;      // "width", 0..1

    /** A recirculating delay line of the tank: a damped comb or an all-pass. */
    struct Line
    {
        std::vector<float> buffer;   // sized on the message thread
        int index = 0;
        float last = 0.0f;           // the comb's damping state
    };

private:
    void processBlock (const PluginRenderContext&);
    /** The passes of a block, Lanes::width comb lines to a vector; the wide form is built for
        AVX2 and runs only where the processor has it (widevectors::enabled()). */
    template <typename Lanes>
    void processPasses (float* left, float* right, int numSamples) noexcept;
    void processPassesWide (float* left, float* right, int numSamples) noexcept;
    juce::Reverb::Parameters currentParameters() const noexcept;

    static constexpr int numCombs = 8, numAllPasses = 4;

    void setParameters (const juce::Reverb::Parameters&) noexcept;

    // audio only
    std::array<std::array<Line, numCombs>, 2> combs;
    std::array<std::array<Line, numAllPasses>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
    float inputGain = 0.015f;
    int passLength = 1;   // samples per pass, set with the lines
    juce::Reverb::Parameters lastParameters;
    NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo::engine
