#pragma once

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"
#include "engine/plugins/FourOscSynth.h"

namespace zarpo::engine
{
/** The engine's four-oscillator synth ("4osc"), mono, legato or up to 16 poly voices. */
class FourOscPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "4osc"
    using Ptr = juce::ReferenceCountedObjectPtr<FourOscPlugin>;

    explicit FourOscPlugin (PluginCreationInfo);
    ~FourOscPlugin() override;

    juce::String getName() const override { return "4-Osc Synth"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool isSynth() override { return true; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    /** The values of one oscillator; ids and properties "osc<N>WaveShape", "osc<N>Level", ... */
    struct OscParams
    {
        Setting<int> waveShape;              // 0 off, 1 sine, 2 square, 3 saw, 4 triangle, 5 noise
        AutomatableParameter* level = nullptr;        // dB, -100..0
        AutomatableParameter* tune = nullptr;         // semitones, -36..36
        AutomatableParameter* fineTune = nullptr;     // cents, -100..100
        AutomatableParameter* pulseWidth = nullptr;   // 0.01..0.99
    };

    int getNumOscillators() const noexcept { return oscParams.size(); }
    juce::OwnedArray<OscParams> oscParams;

    // Settings are written on msg, parameters on msg or clock; the audio thread reads their
    // atomics once per block.
    Setting<int> filterType;                 // 0 off, 1 low pass, 2 high pass, 3 band pass, 4 notch
    Setting<int> voiceMode;                  // 0 mono, 1 legato, 2 poly
    Setting<int> voices;                     // 1..16; other values are limited when played

    AutomatableParameter* const filterFreq;       // note number 0..135.076232
    AutomatableParameter* const filterResonance;  // percent
    AutomatableParameter* const filterAmount;     // -1..1
    AutomatableParameter* const ampAttack;        // seconds, 0.001..10
    AutomatableParameter* const ampDecay;
    AutomatableParameter* const ampSustain;       // percent
    AutomatableParameter* const ampRelease;
    AutomatableParameter* const filterAttack;
    AutomatableParameter* const filterDecay;
    AutomatableParameter* const filterSustain;
    AutomatableParameter* const filterRelease;
    AutomatableParameter* const masterLevel;      // dB, -100..0

protected:
    void refreshFromState() override;

private:
    void processBlock (const PluginRenderContext&);
    FourOscPatch readPatch() const noexcept;

    // audio only, prepared in initialise
    FourOscSynth synth;
    NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo::engine
