/*
 * Exposes the synth's settings and automatable parameters and plays it block by block. The
 * constructor binds them to the plug-in's state; applyToBuffer runs processBlock inside the
 * non-finite guard, which copies the current values into a FourOscPatch and passes it to the synth
 * with the MIDI. initialise must come first, because it gives the voices their sample rate.
 */
#include "engine/plugins/FourOscPlugin.h"

namespace zarpo::engine
{
namespace
{
// On the scale where note 69 is 440 Hz, this is 440 * 2^((135.076232 - 69) / 12), about 20 kHz.
constexpr float maxFilterNote = 135.076232f;

juce::NormalisableRange<float> range (float start, float end) { return { start, end }; }
} // namespace

const char* FourOscPlugin::xmlTypeName = "4osc";

FourOscPlugin::FourOscPlugin (PluginCreationInfo info)
    : Plugin (info),
      filterFreq (addParam ("filterFreq", "Filter Frequency", range (0.0f, maxFilterNote), 69.0f, "filterFreq")),
      filterResonance (addParam ("filterResonance", "Filter Resonance", range (0.0f, 100.0f), 0.0f, "filterResonance")),
      filterAmount (addParam ("filterAmount", "Filter Envelope Amount", range (-1.0f, 1.0f), 0.0f, "filterAmount")),
      ampAttack (addParam ("ampAttack", "Amp Attack", range (0.001f, 10.0f), 0.001f, "ampAttack")),
      ampDecay (addParam ("ampDecay", "Amp Decay", range (0.001f, 10.0f), 0.1f, "ampDecay")),
      ampSustain (addParam ("ampSustain", "Amp Sustain", range (0.0f, 100.0f), 80.0f, "ampSustain")),
      ampRelease (addParam ("ampRelease", "Amp Release", range (0.001f, 10.0f), 0.3f, "ampRelease")),
      filterAttack (addParam ("filterAttack", "Filter Attack", range (0.001f, 10.0f), 0.01f, "filterAttack")),
      filterDecay (addParam ("filterDecay", "Filter Decay", range (0.001f, 10.0f), 0.3f, "filterDecay")),
      filterSustain (addParam ("filterSustain", "Filter Sustain", range (0.0f, 100.0f), 50.0f, "filterSustain")),
      filterRelease (addParam ("filterRelease", "Filter Release", range (0.001f, 10.0f), 0.3f, "filterRelease")),
      masterLevel (addParam ("masterLevel", "Master Level", range (-100.0f, 0.0f), -6.0f, "masterLevel"))
{
    // Counts from 1 because the number becomes part of the ids, so array index 0 holds "osc1Level"
    // and its siblings. Changing a prefix or suffix changes the property name the value is stored
    // under.
    for (int n = 1; n <= 4; ++n)
    {
        auto* osc = oscParams.add (new OscParams());
        const juce::String prefix = "osc" + juce::String (n);
        const juce::String label = "Osc " + juce::String (n) + " ";
        // By default only the first oscillator sounds, a saw at -6 dB; the others have shape 0 and
        // a level of -100 dB.
        osc->waveShape.refer (state, juce::Identifier (prefix + "WaveShape"), n == 1 ? 3 : 0);
        osc->level = addParam (prefix + "Level", label + "Level", range (-100.0f, 0.0f), n == 1 ? -6.0f : -100.0f,
                               juce::Identifier (prefix + "Level"));
        osc->tune = addParam (prefix + "Tune", label + "Tune", range (-36.0f, 36.0f), 0.0f, juce::Identifier (prefix + "Tune"));
        osc->fineTune = addParam (prefix + "FineTune", label + "Fine Tune", range (-100.0f, 100.0f), 0.0f,
                                  juce::Identifier (prefix + "FineTune"));
        osc->pulseWidth = addParam (prefix + "PulseWidth", label + "Pulse Width", range (0.01f, 0.99f), 0.5f,
                                    juce::Identifier (prefix + "PulseWidth"));
    }
    // These defaults match those in FourOscPatch: filter off, poly mode, eight voices.
    filterType.refer (state, "filterType", 0);
    voiceMode.refer (state, "voiceMode", 2);
    voices.refer (state, "voices", 8);
}

FourOscPlugin::~FourOscPlugin() = default;

void FourOscPlugin::refreshFromState()
{
    // Only the Setting members are refreshed here; the automatable parameters are not touched.
    for (auto* osc : oscParams)
        osc->waveShape.refresh();
    filterType.refresh();
    voiceMode.refresh();
    voices.refresh();
}

void FourOscPlugin::initialise (const PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    // prepare ends with a reset, so no voice or held key carries over from before.
    synth.prepare (info.sampleRate);
}

void FourOscPlugin::reset()
{
    // Before a render, and on the audio thread after a block that was not finite.
    synth.reset();
}

// Real-time: [audio] ------------------------------------------------------
FourOscPatch FourOscPlugin::readPatch() const noexcept
{
    // Copies everything once, so all voices and MIDI segments of a block play with the same
    // values; a parameter moved during the block is heard from the next one.
    FourOscPatch p;
    for (int i = 0; i < 4; ++i)
    {
        // Unchecked access relies on the constructor having added exactly four entries.
        const auto* osc = oscParams.getUnchecked (i);
        // Filled by position, so the order must follow the fields of FourOscPatch::Oscillator. The
        // last four are all floats, and swapping two of them would still compile.
        p.oscillators[(size_t) i] = { osc->waveShape.get(), osc->level->getCurrentValue(), osc->tune->getCurrentValue(),
                                      osc->fineTune->getCurrentValue(), osc->pulseWidth->getCurrentValue() };
    }
    p.filterType = filterType.get();
    p.filterFreqNote = filterFreq->getCurrentValue();
    p.filterResonancePercent = filterResonance->getCurrentValue();
    p.filterAmount = filterAmount->getCurrentValue();
    // Also by position: attack, decay, sustain, release, with sustain in percent and the rest in
    // seconds.
    p.amp = { ampAttack->getCurrentValue(), ampDecay->getCurrentValue(), ampSustain->getCurrentValue(), ampRelease->getCurrentValue() };
    p.filter = { filterAttack->getCurrentValue(), filterDecay->getCurrentValue(), filterSustain->getCurrentValue(),
                 filterRelease->getCurrentValue() };
    p.masterLevelDb = masterLevel->getCurrentValue();
    p.voiceMode = voiceMode.get();
    // Passed on without limits; the synth clamps the count to 1..16 when it chooses a voice.
    p.voices = voices.get();
    return p;
}

void FourOscPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    nonFinite.run (rc, NonFiniteGuard::Check::Output, [&] { processBlock (rc); }, [this] { reset(); });
}

void FourOscPlugin::processBlock (const PluginRenderContext& rc)
{
    // Decaying filter states and envelopes can reach denormal values, which are slow on many
    // processors; they are flushed to zero for the rest of this scope.
    juce::ScopedNoDenormals noDenormals;
    // Returning here leaves the synth untouched, so the MIDI of such a block is not handled
    // either.
    if (rc.destBuffer == nullptr || rc.destBuffer->getNumChannels() == 0 || rc.bufferNumSamples <= 0)
        return;
    const auto patch = readPatch();
    synth.process (patch, *rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples, rc.bufferForMidiMessages);
}
} // namespace zarpo::engine
