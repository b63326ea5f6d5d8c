#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo::engine
{
/** The engine's phaser ("phaser"), centred at 1,300 Hz with an even dry/wet mix. */
class PhaserPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "phaser"
    using Ptr = juce::ReferenceCountedObjectPtr<PhaserPlugin>;

    explicit PhaserPlugin (PluginCreationInfo);

    juce::String getName() const override { return "Phaser"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** Stored values, not clamped; played limited to their ranges. */
    Setting<float> depth;      // "depth", 0..1
    Setting<float> rate;       // "rate", Hz 0.1..10
    Setting<float> feedback;   // "feedback", 0..0.95

protected:
    void refreshFromState() override;

private:
    void processBlock (const PluginRenderContext&);
    static constexpr int numStages = 6;
    static constexpr int sweepInterval = 4;   // samples per step of the sweep
    static constexpr int chunkSize = 256;

    void applySettings() noexcept;
    /** The all-pass stages' gain G = g / (1 + g), g = tan (pi f / rate). */
    float stageGainFor (float cutoffHz) const noexcept;
    void processChunk (float* const* channels, int numChannels, int n) noexcept;

    // audio only
    double sampleRate = 44100.0;
    float logLowest = 0.0f, logHighest = 0.0f, centre = 0.5f;   // the sweep's range, log10 Hz
    juce::dsp::Phase<float> lfoPhase;                           // radians
    juce::SmoothedValue<float> lfoRateHz { 1.0f }, sweepDepth { 0.25f };
    std::array<juce::SmoothedValue<float>, 2> feedbackGains;
    float stageGain = 0.0f;                                     // of the latest sweep step
    std::array<std::array<float, numStages>, 2> stageStates {};
    std::array<float, 2> fedBack {};
    int sweepCounter = 0;
    std::array<float, chunkSize / sweepInterval + 1> stepGains {};
    std::array<float, 3> lastSettings {};
    NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo::engine
