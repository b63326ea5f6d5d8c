#pragma once

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo::engine
{
/** The engine's feedback delay ("delay"): one line per channel, up to 2 s. */
class DelayPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "delay"
    using Ptr = juce::ReferenceCountedObjectPtr<DelayPlugin>;
    static constexpr int maxLengthMs = 2000;

    explicit DelayPlugin (PluginCreationInfo);

    juce::String getName() const override { return "Delay"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter* const feedbackParam;   // "feedback", dB -100..0 (-100 is none)
    AutomatableParameter* const mixParam;        // "mix proportion", 0..1
    /** "length" in ms; played limited to 1..2000. */
    Setting<int> lengthMs;

protected:
    void refreshFromState() override { lengthMs.refresh(); }

private:
    void processBlock (const PluginRenderContext&);
    // audio only, sized in initialise
    juce::AudioBuffer<float> line;
    int writePosition = 0;
    double sampleRate = 44100.0;
    juce::SmoothedValue<float> feedbackGain, mix;
    NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo::engine
