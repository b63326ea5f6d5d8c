/*
 * Turns one block of MIDI into finished sound in the destination buffer. render copies the
 * messages to scratch, clears the block, lets the synthesiser play over it, then runs chorus and
 * reverb in place, in that order. prepare must come first, since it sizes the scratch and readies
 * the effects; the reverb settings are then refreshed in each block that uses them.
 */
#include "audio/VoiceOutputStage.h"

#include "engine/LiveMidiQueue.h"

namespace zarpo
{
namespace
{
// Room for a full live queue plus the block's own messages, so placing them never grows it.
constexpr int midiScratchBytes = engine::LiveMidiQueue::capacity * 16 + 4096;
} // namespace

void VoiceOutputStage::prepare (double sampleRate, int maxBlockSize, const Effects& first)
{
    chorus.prepare (sampleRate, maxBlockSize);
    midiScratch.ensureSize ((size_t) midiScratchBytes);
    // juce::Reverb jumps to its targets when the rate is set, so settings given first apply at
    // once instead of gliding in.
    setReverb (first);
    reverb.setSampleRate (sampleRate);
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
void VoiceOutputStage::setReverb (const Effects& effects) noexcept
{
    reverbParameters.roomSize = effects.reverbSize;
    reverbParameters.damping = effects.reverbDamping;
    reverbParameters.wetLevel = effects.reverbMix;
    // Wet and dry add up to 1: a mix of 0.3 leaves 0.7 dry.
    reverbParameters.dryLevel = 1.0f - effects.reverbMix;
    reverb.setParameters (reverbParameters);
}

void VoiceOutputStage::reset (RealtimeMPESynthesiser& voices) noexcept
{
    voices.turnOffAllVoices (false);
    chorus.reset();
    reverb.reset();
}

void VoiceOutputStage::render (const engine::PluginRenderContext& rc, RealtimeMPESynthesiser& voices,
                               const Effects& effects) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    auto* buffer = rc.destBuffer;
    if (buffer == nullptr)
        return;

    const int start = rc.bufferStartSample;
    const int numSamples = rc.bufferNumSamples;
    if (numSamples <= 0)
        return;

    // Messages outside the block sound on its first or last sample rather than being lost.
    midiScratch.clear();
    // Positions become offsets into the whole buffer: with start 256 and 128 samples, a message at
    // 200 lands on 383.
    if (rc.bufferForMidiMessages != nullptr)
        for (const auto metadata : *rc.bufferForMidiMessages)
            midiScratch.addEvent (metadata.data, metadata.numBytes, start + juce::jlimit (0, numSamples - 1, metadata.samplePosition));

    for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
        buffer->clear (ch, start, numSamples);

    voices.renderNextBlock (*buffer, midiScratch, start, numSamples);

    if (effects.chorusOn)
        chorus.process (*buffer, start, numSamples, effects.chorusSpeed, effects.chorusDepth, effects.chorusMix);

    if (effects.reverbOn)
    {
        setReverb (effects);
        // Channels past the second get no reverb.
        if (buffer->getNumChannels() >= 2)
            reverb.processStereo (buffer->getWritePointer (0, start), buffer->getWritePointer (1, start), numSamples);
        else
            reverb.processMono (buffer->getWritePointer (0, start), numSamples);
    }
}
} // namespace zarpo
