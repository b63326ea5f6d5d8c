#pragma once

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo::engine
{
/** The engine's stereo chorus ("chorus"): a modulated delay line per channel. */
class ChorusPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "chorus"
    using Ptr = juce::ReferenceCountedObjectPtr<ChorusPlugin>;

    explicit ChorusPlugin (PluginCreationInfo);

    juce::String getName() const override { return "Chorus"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** Stored values, not clamped; played limited to their ranges. */
    Setting<float> depthMs;         // "depthMs", 0..20
    Setting<float> width;           // "width", 0..1: the right LFO runs width x pi ahead
    Setting<float> speedHz;         // "speedHz", 0.1..10
    Setting<float> mixProportion;   // "mixProportion", 0..1

protected:
    void refreshFromState() override;

private:
    void processBlock (const PluginRenderContext&);
    // audio only, sized in initialise
    juce::AudioBuffer<float> line;
    int writePosition = 0;
    double sampleRate = 44100.0, lfoPhase = 0.0;
    NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo::engine
