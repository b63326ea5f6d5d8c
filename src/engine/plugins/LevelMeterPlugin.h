#pragma once

#include "engine/Plugin.h"
#include "engine/plugins/LevelMeasurer.h"

namespace zarpo::engine
{
/** Measures the audio at its place in the chain; the audio passes unchanged. */
class LevelMeterPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "level"
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeterPlugin>;

    explicit LevelMeterPlugin (PluginCreationInfo);

    juce::String getName() const override { return "Level Meter"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override { measurer.clear(); }
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    LevelMeasurer measurer;
};
} // namespace zarpo::engine
