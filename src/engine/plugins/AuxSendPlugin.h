#pragma once

#include "engine/Plugin.h"

namespace zarpo::engine
{
/** Adds the track's audio at its place in the chain into an aux bus; the audio passes unchanged.
    A muted track sends nothing. */
class AuxSendPlugin : public Plugin,
                        private juce::ValueTree::Listener
{
public:
    static const char* xmlTypeName;   // "auxsend"
    using Ptr = juce::ReferenceCountedObjectPtr<AuxSendPlugin>;

    explicit AuxSendPlugin (PluginCreationInfo);
    ~AuxSendPlugin() override;

    juce::String getName() const override { return "Aux Send"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;

    /** -100..+6 dB; -100 is silent. [any] */
    void setGainDb (float dB) noexcept;
    float getGainDb() const noexcept;

    /** "busNum", 0..15; other numbers send nothing. Structural: any change, through the setting
        or the tree, recompiles the plan. */
    Setting<int> busNumber;
    void setBusNumber (int);

    /** "send level", dB, property "gain". */
    AutomatableParameter* const gainParam;

private:
    void refreshFromState() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    // audio only
    juce::SmoothedValue<float> gain;
};
} // namespace zarpo::engine
