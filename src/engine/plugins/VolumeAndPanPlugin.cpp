/*
 * Scales the first two channels of a buffer by a volume and a balance, both read from parameters
 * at each block. The volume parameter holds a fader position, which the two fader law functions
 * convert to and from dB. A block sets new targets for the left and right gains, which glide there
 * over 10 ms, as a sudden jump would click.
 */
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo::engine
{
namespace
{
constexpr float silentDb = -100.0f;

/** Linear gain of a dB value; within a thousandth of a dB of 0 is exact unity, so a fader at 0 dB
    passes audio bit for bit. */
float gainForDb (float dB) noexcept
{
    if (dB <= silentDb)
        return 0.0f;
    // 0 dB is stored as a fader position, and the way back through float arithmetic can miss 0 by
    // a tiny amount.
    if (std::abs (dB) < 0.001f)
        return 1.0f;
    return juce::Decibels::decibelsToGain (dB, silentDb);
}
} // namespace

float volumeFaderPositionToDB (float position) noexcept
{
    // Written as a negation so that a NaN also gives the silent value.
    if (! (position > 0.0f))
        return silentDb;
    // Position 0.5 gives about -12.06 dB; below about 0.017 the -100 dB floor takes over.
    return std::max (silentDb, 6.0f + 60.0f * std::log10 (position));
}

float decibelsToVolumeFaderPosition (float dB) noexcept
{
    if (! (dB > silentDb))
        return 0.0f;
    return std::min (1.0f, std::pow (10.0f, (dB - 6.0f) / 60.0f));
}

const char* VolumeAndPanPlugin::xmlTypeName = "volume";

VolumeAndPanPlugin::VolumeAndPanPlugin (PluginCreationInfo info)
    : Plugin (info),
      volParam (addParam ("volume", "Volume", { 0.0f, 1.0f }, decibelsToVolumeFaderPosition (0.0f), "volume")),
      panParam (addParam ("pan", "Pan", { -1.0f, 1.0f }, 0.0f, "pan"))
{
}

void VolumeAndPanPlugin::initialise (const PluginInitialisationInfo& info)
{
    leftGain.reset (info.sampleRate, 0.01);
    rightGain.reset (info.sampleRate, 0.01);
    const auto gain = gainForDb (getVolumeDb());
    const auto pan = getPan();
    // Sets the gains without a ramp, so playback does not glide in from old values.
    leftGain.setCurrentAndTargetValue (gain * std::min (1.0f, 1.0f - pan));
    rightGain.setCurrentAndTargetValue (gain * std::min (1.0f, 1.0f + pan));
}

void VolumeAndPanPlugin::setVolumeDb (float dB) noexcept
{
    volParam->setParameter (decibelsToVolumeFaderPosition (dB), juce::sendNotification);
}

float VolumeAndPanPlugin::getVolumeDb() const noexcept
{
    return volumeFaderPositionToDB (volParam->getCurrentValue());
}

void VolumeAndPanPlugin::setPan (float pan) noexcept
{
    panParam->setParameter (pan, juce::sendNotification);
}

float VolumeAndPanPlugin::getPan() const noexcept
{
    return panParam->getCurrentValue();
}

// Real-time: [audio] -----------------------------------------------------------------------------
void VolumeAndPanPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr)
        return;
    const auto gain = gainForDb (getVolumeDb());
    const auto pan = getPan();
    // Pan 0.5 gives 0.5 on the left and 1 on the right, times the gain: one side is lowered and
    // the other is not raised.
    leftGain.setTargetValue (gain * std::min (1.0f, 1.0f - pan));
    rightGain.setTargetValue (gain * std::min (1.0f, 1.0f + pan));

    auto& buffer = *rc.destBuffer;
    if (buffer.getNumChannels() < 2)
    {
        leftGain.applyGain (buffer.getWritePointer (0, rc.bufferStartSample), rc.bufferNumSamples);
        // Keeps the right ramp in step with the left while there is no second channel.
        rightGain.skip (rc.bufferNumSamples);
        return;
    }
    leftGain.applyGain (buffer.getWritePointer (0, rc.bufferStartSample), rc.bufferNumSamples);
    rightGain.applyGain (buffer.getWritePointer (1, rc.bufferStartSample), rc.bufferNumSamples);
}
} // namespace zarpo::engine
