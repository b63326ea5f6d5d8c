#pragma once

#include "engine/Plugin.h"

namespace zarpo::engine
{
/** The engine's stereo reverb ("reverb"); dry level 1 with wet level 0 is the identity. */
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

private:
    juce::Reverb::Parameters currentParameters() const noexcept;

    // audio only
    juce::Reverb reverb;
    juce::Reverb::Parameters lastParameters;
};
} // namespace zarpo::engine
