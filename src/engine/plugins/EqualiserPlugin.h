#pragma once

#include <array>

#include <juce_dsp/juce_dsp.h>

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo::engine
{
/** The engine's four-band equaliser ("4bandEq"): low shelf, two peaks and a high shelf. */
class EqualiserPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "4bandEq"
    using Ptr = juce::ReferenceCountedObjectPtr<EqualiserPlugin>;
    static constexpr int numBands = 4;

    explicit EqualiserPlugin (PluginCreationInfo);

    juce::String getName() const override { return "4-Band Equaliser"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** Every band back to its default: flat. [msg] */
    void resetToDefault();

    struct Band
    {
        AutomatableParameter* freq = nullptr;   // Hz, 20..20000
        AutomatableParameter* gain = nullptr;   // dB, -20..20
        AutomatableParameter* q = nullptr;      // 0.1..4
    };
    /** Low shelf, first mid, second mid, high shelf. */
    std::array<Band, numBands> bands;

private:
    void processBlock (const PluginRenderContext&);
    struct Biquad
    {
        std::array<float, 5> c { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };   // b0 b1 b2 a1 a2, normalised
        std::array<float, 2> z1 {}, z2 {};
    };

    void updateCoefficients (int band, float freq, float gainDb, float q) noexcept;
    /** One band over the block; right may be null. */
    static void runBand (Biquad&, float* left, float* right, int numSamples) noexcept;
    /** All bands over the block at once; right may be null. */
    void runCascade (float* left, float* right, int numSamples) noexcept;

    // audio only
    double sampleRate = 44100.0;
    std::array<Biquad, numBands> filters;
    std::array<std::array<float, 3>, numBands> lastValues {};
    NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo::engine
