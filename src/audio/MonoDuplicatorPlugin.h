#pragma once

#include "core/RelaxedAtomic.h"
#include "engine/Plugin.h"

namespace zarpo
{
/** Copies the left channel over the right one on the track of a mono audio input. */
class MonoDuplicatorPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;   // "zarpo_mono_duplicator"

    explicit MonoDuplicatorPlugin (engine::PluginCreationInfo);
    ~MonoDuplicatorPlugin() override;

    juce::String getSelectableDescription() override { return "Mono Duplicator Plugin"; }
    juce::String getName() const override { return "Mono Duplicator"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const engine::PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    RelaxedAtomic<bool> duplicateActive { true };
};
} // namespace zarpo
