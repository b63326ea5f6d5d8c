#pragma once

#include "engine/Plugin.h"

namespace zarpo::engine
{
/** Adds an aux bus into the track's audio. */
class AuxReturnPlugin : public Plugin,
                          private juce::ValueTree::Listener
{
public:
    static const char* xmlTypeName;   // "auxreturn"
    using Ptr = juce::ReferenceCountedObjectPtr<AuxReturnPlugin>;

    explicit AuxReturnPlugin (PluginCreationInfo);
    ~AuxReturnPlugin() override;

    juce::String getName() const override { return "Aux Return"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    /** "busNum", 0..15. Structural: any change, through the setting or the tree, recompiles the plan. */
    Setting<int> busNumber;
    void setBusNumber (int);

private:
    void refreshFromState() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
};
} // namespace zarpo::engine
