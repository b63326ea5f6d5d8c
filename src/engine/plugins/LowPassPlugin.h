#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo::engine
{
/** The engine's multimode filter ("lowpass"): low, high or band pass at one cutoff. */
class LowPassPlugin : public Plugin,
                      private juce::ValueTree::Listener
{
public:
    static const char* xmlTypeName;   // "lowpass"
    using Ptr = juce::ReferenceCountedObjectPtr<LowPassPlugin>;

    explicit LowPassPlugin (PluginCreationInfo);
    ~LowPassPlugin() override;

    juce::String getName() const override { return "Low/High-Pass Filter"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    AutomatableParameter* const frequencyParam;   // "frequency", Hz 10..22000
    /** "mode": "lowpass", "highpass" or "bandpass"; any other text plays as low pass. [msg] */
    Setting<juce::String> mode;

    enum class Mode { lowPass, highPass, bandPass };
    static Mode modeFromText (const juce::String&) noexcept;

protected:
    void refreshFromState() override;

private:
    void processBlock (const PluginRenderContext&);
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    // shared: written by msg (from the stored text, whoever wrote it), read by audio
    std::atomic<Mode> playedMode { Mode::lowPass };
    // audio only
    juce::dsp::StateVariableTPTFilter<float> filter;
    double sampleRate = 44100.0;
    float lastCutoff = -1.0f;
    Mode lastMode = Mode::lowPass;
    NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo::engine
