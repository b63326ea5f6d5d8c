/*
 * Copies the track's audio, scaled by a smoothed send level, into the channels the aux buses hand
 * out, and leaves the track's own buffer unchanged. initialise sets the smoother before rendering;
 * each block then sets a new target from the level parameter. A change of bus number goes through
 * the tree listener, which marks the edit's structure as changed.
 */
#include "engine/plugins/AuxSendPlugin.h"

#include "engine/AuxBusSet.h"
#include "engine/Edit.h"

namespace zarpo::engine
{
namespace
{
// The bottom of the level range; at or below it the gain is exactly 0.
constexpr float silentDb = -100.0f;
}

const char* AuxSendPlugin::xmlTypeName = "auxsend";

AuxSendPlugin::AuxSendPlugin (PluginCreationInfo info)
    : Plugin (info), gainParam (addParam ("send level", "Send level", { silentDb, 6.0f }, silentDb, "gain"))
{
    busNumber.refer (state, "busNum", 0);
    state.addListener (this);
}

AuxSendPlugin::~AuxSendPlugin()
{
    state.removeListener (this);
}

void AuxSendPlugin::initialise (const PluginInitialisationInfo& info)
{
    // Level changes ramp over 10 ms, which is 480 samples at 48000 Hz.
    gain.reset (info.sampleRate, 0.01);
    const auto dB = getGainDb();
    // Starts at the present level, so playback does not begin with a ramp.
    gain.setCurrentAndTargetValue (dB <= silentDb ? 0.0f : juce::Decibels::decibelsToGain (dB, silentDb));
}

void AuxSendPlugin::setGainDb (float dB) noexcept
{
    gainParam->setParameter (dB, juce::sendNotification);
}

float AuxSendPlugin::getGainDb() const noexcept
{
    return gainParam->getCurrentValue();
}

void AuxSendPlugin::setBusNumber (int bus)
{
    busNumber.setValue (bus);
}

void AuxSendPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != state || property != busNumber.getPropertyID())
        return;
    const auto before = busNumber.get();
    busNumber.refresh();
    // Either the refreshed setting or the tree's own number differing from the earlier value
    // counts as a change.
    if (busNumber.get() != before || (int) tree.getProperty (property) != before)
        if (auto* e = getEdit())
            e->markStructureChanged();
}

void AuxSendPlugin::refreshFromState()
{
    busNumber.refresh();
}

// Real-time: [audio] -----------------------------------------------------------------------------
void AuxSendPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    const auto dB = getGainDb();
    // Set ahead of the early returns so that the target stays current while muted. Levels within
    // 0.001 dB of 0 give exactly 1.
    gain.setTargetValue (dB <= silentDb ? 0.0f : (std::abs (dB) < 0.001f ? 1.0f : juce::Decibels::decibelsToGain (dB, silentDb)));
    if (rc.destBuffer == nullptr || rc.auxBuses == nullptr || rc.trackIsMuted)
    {
        // The ramp moves on by the block's length although nothing is sent, so an unmuted send
        // resumes at the level it would have reached.
        gain.skip (rc.bufferNumSamples);
        return;
    }

    // The plan gives the send its own two channels; their return sums them with the others.
    float* sendChannels[2] {};
    if (! rc.auxBuses->beginSend (sendChannels))
    {
        gain.skip (rc.bufferNumSamples);
        return;
    }
    auto* left = sendChannels[0];
    auto* right = sendChannels[1];

    const auto& buffer = *rc.destBuffer;
    const auto* inL = buffer.getReadPointer (0, rc.bufferStartSample);
    // A mono buffer feeds both sides from channel 0.
    const auto* inR = buffer.getReadPointer (std::min (1, buffer.getNumChannels() - 1), rc.bufferStartSample);
    for (int i = 0; i < rc.bufferNumSamples; ++i)
    {
        const auto g = gain.getNextValue();
        left[i] += inL[i] * g;
        right[i] += inR[i] * g;
    }
}
} // namespace zarpo::engine
