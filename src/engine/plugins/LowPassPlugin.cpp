/*
 * Filters up to two channels in place, with the response chosen by the mode text in the state
 * tree. A change of that text arrives through the tree listener, becomes an enum in the atomic
 * playedMode, and is picked up by the audio thread at its next block. Cut-off and type are passed
 * to the filter only when they differ from the last ones used.
 */
#include "engine/plugins/LowPassPlugin.h"

namespace zarpo::engine
{
namespace
{
const juce::Identifier modeProperty ("mode");
// Close to 1/sqrt 2, which keeps the low and high pass flat up to the cut-off, without a bump.
constexpr float resonance = 0.707f;
} // namespace

const char* LowPassPlugin::xmlTypeName = "lowpass";

LowPassPlugin::LowPassPlugin (PluginCreationInfo info)
    : Plugin (info),
      frequencyParam (addParam ("frequency", "Frequency", { 10.0f, 22000.0f }, 5000.0f, "frequency"))
{
    mode.refer (state, modeProperty, "lowpass");
    // Set here because text already in the tree triggers no change callback.
    playedMode = modeFromText (mode.get());
    state.addListener (this);
}

LowPassPlugin::~LowPassPlugin()
{
    state.removeListener (this);
}

LowPassPlugin::Mode LowPassPlugin::modeFromText (const juce::String& text) noexcept
{
    // The match is exact, case included: "HighPass" plays as low pass.
    if (text == "highpass")
        return Mode::highPass;
    if (text == "bandpass")
        return Mode::bandPass;
    return Mode::lowPass;
}

void LowPassPlugin::refreshFromState()
{
    mode.refresh();
    playedMode = modeFromText (mode.get());
}

void LowPassPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in child trees reach this listener too, hence the comparison with state.
    if (tree == state && property == modeProperty)
        refreshFromState();
}

void LowPassPlugin::initialise (const PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    sampleRate = info.sampleRate;
    filter.prepare ({ info.sampleRate, (juce::uint32) juce::jmax (1, info.blockSizeSamples), 2 });
    filter.setResonance (resonance);
    // Below the lowest cut-off of 10 Hz, so the next block sets it again, limited for the new
    // sample rate.
    lastCutoff = -1.0f;
    reset();
}

void LowPassPlugin::reset()
{
    filter.reset();
}

// Real-time: [audio] ------------------------------------------------------
void LowPassPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    // The filter feeds its state back, so a single NaN would linger in later samples until reset()
    // clears it.
    nonFinite.run (rc, NonFiniteGuard::Check::InputAndOutput, [&] { processBlock (rc); }, [this] { reset(); });
}

void LowPassPlugin::processBlock (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    if (rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    // Stays below half the sample rate, where the filter's tangent has no finite value: at 44100
    // Hz a setting of 22000 plays at 19845.
    const float cutoff = juce::jlimit (10.0f, (float) (0.45 * sampleRate), frequencyParam->getCurrentValue());
    if (cutoff != lastCutoff)
    {
        filter.setCutoffFrequency (cutoff);
        lastCutoff = cutoff;
    }
    // Read once, so the type and the output scale agree for the whole block.
    const Mode m = playedMode.load (std::memory_order_relaxed);
    if (m != lastMode)
    {
        filter.setType (m == Mode::highPass ? juce::dsp::StateVariableTPTFilterType::highpass
                        : m == Mode::bandPass ? juce::dsp::StateVariableTPTFilterType::bandpass
                                              : juce::dsp::StateVariableTPTFilterType::lowpass);
        lastMode = m;
    }

    // The filter's band pass peaks at the resonance; scaling by its inverse gives a 0 dB peak.
    const float outputScale = m == Mode::bandPass ? 1.0f / resonance : 1.0f;
    auto& b = *rc.destBuffer;
    // The filter is prepared with state for two channels; further ones pass unfiltered.
    const int channels = juce::jmin (2, b.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        float* x = b.getWritePointer (c, rc.bufferStartSample);
        for (int s = 0; s < rc.bufferNumSamples; ++s)
            x[s] = filter.processSample (c, x[s]) * outputScale;
    }
}
} // namespace zarpo::engine
