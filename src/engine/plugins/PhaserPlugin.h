#pragma once

#include <juce_dsp/juce_dsp.h>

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
    void applySettings() noexcept;

    // audio only
    juce::dsp::Phaser<float> phaser;
    std::array<float, 3> lastSettings {};
};
} // namespace zarpo::engine
