/*
 * Plays notes by mixing up to 32 voices into a buffer. process cuts the block at its MIDI events,
 * so voices are rendered up to an event before it starts or ends a note. Voices point straight at
 * decoded audio they do not own, so adopt has to run with a new set before process does. A null
 * sample pointer marks a voice as free, and assigning the defaults stops it at once.
 */
#include "engine/plugins/SamplerVoicePool.h"

#include <cmath>

namespace zarpo::engine
{
void SamplerVoicePool::prepare (double deviceSampleRate) noexcept
{
    // noteOn and noteOff divide by this rate, so it must be above zero.
    deviceRate = deviceSampleRate > 0.0 ? deviceSampleRate : 44100.0;
    reset();
}

// Real-time: [audio] ------------------------------------------------------
void SamplerVoicePool::reset() noexcept
{
    for (auto& v : voices)
        v = {};
}

int SamplerVoicePool::getNumActiveVoices() const noexcept
{
    int n = 0;
    for (auto& v : voices)
        n += v.sample != nullptr ? 1 : 0;
    return n;
}

// Only compares the voices' pointers and does not follow them, since the audio of a dropped sound
// may already be freed.
void SamplerVoicePool::adopt (const SamplerSoundSet& set) noexcept
{
    for (auto& v : voices)
    {
        if (v.sample == nullptr)
            continue;
        bool stillHeld = false;
        for (const auto& s : set.sounds)
            stillHeld = stillHeld || s.sample.get() == v.sample;
        if (! stillHeld)
            v = {};
    }
}

void SamplerVoicePool::process (const SamplerSoundSet& set, juce::AudioBuffer<float>& out, int startSample,
                                int numSamples, const juce::MidiBuffer* midi) noexcept
{
    int position = 0;
    if (midi != nullptr)
    {
        for (const auto metadata : *midi)
        {
            // An event at 100 of 512 renders samples 0 to 99 first. One past the end is limited to
            // 512, so its note is heard from the next block.
            const int eventPos = juce::jlimit (0, numSamples, metadata.samplePosition);
            if (eventPos > position)
            {
                renderVoices (out, startSample + position, eventPos - position);
                position = eventPos;
            }
            const auto m = metadata.getMessage();
            // JUCE reports a note-on with velocity 0 as a note-off, so it takes the next branch.
            if (m.isNoteOn())
                noteOn (set, m.getNoteNumber(), m.getFloatVelocity());
            else if (m.isNoteOff())
                noteOff (m.getNoteNumber());
            else if (m.isController() && (m.getControllerNumber() == 120 || m.getControllerNumber() == 123))
                reset();
        }
    }
    if (position < numSamples)
        renderVoices (out, startSample + position, numSamples - position);
}

// With no voice free, the one with the lowest order, which started earliest, is taken over and cut
// without a fade.
SamplerVoicePool::Voice& SamplerVoicePool::freeOrOldestVoice() noexcept
{
    Voice* oldest = &voices[0];
    for (auto& v : voices)
    {
        if (v.sample == nullptr)
            return v;
        if (v.order < oldest->order)
            oldest = &v;
    }
    return *oldest;
}

// Starts one voice for each sound whose key range holds the note, so overlapping ranges play
// together.
void SamplerVoicePool::noteOn (const SamplerSoundSet& set, int note, float velocity) noexcept
{
    for (const auto& sound : set.sounds)
    {
        if (sound.sample == nullptr || note < sound.minNote || note > sound.maxNote)
            continue;
        const auto& sample = *sound.sample;
        const int fileLength = sample.audio.getNumSamples();
        // Positions are in file frames: 0.5 s into a 44100 Hz file is 22050. A start at or past
        // the file's end takes no voice.
        const double start = juce::jlimit (0.0, (double) fileLength, sound.startSeconds * sample.sampleRate);
        const double end = sound.lengthSeconds > 0.0
                               ? juce::jmin ((double) fileLength, start + sound.lengthSeconds * sample.sampleRate)
                               : (double) fileLength;
        if (end <= start)
            continue;

        auto& v = freeOrOldestVoice();
        const float gain = juce::Decibels::decibelsToGain (sound.gainDb, -100.0f) * velocity;
        // Sets every field, as a voice taken from a playing note still holds its old values.
        v.sample = &sample;
        v.position = start;
        v.endPosition = end;
        // Note 72 on key note 60 gives 2; a 44100 Hz file on a 48000 Hz device then advances
        // 1.8375 frames per output sample.
        v.increment = std::exp2 ((note - sound.keyNote) / 12.0) * sample.sampleRate / deviceRate;
        v.leftGain = gain * juce::jmin (1.0f, 1.0f - sound.pan);
        v.rightGain = gain * juce::jmin (1.0f, 1.0f + sound.pan);
        v.fade = 1.0f;
        v.fadeStep = 0.0f;
        v.note = note;
        v.openEnded = sound.openEnded;
        v.order = ++counter;
    }
}

void SamplerVoicePool::noteOff (int note) noexcept
{
    // At 48000 Hz this is 1/480 per sample. Open-ended voices ignore the note-off and play to
    // their end position.
    const float step = (float) (1.0 / (0.010 * deviceRate));   // 10 ms fade
    for (auto& v : voices)
        if (v.sample != nullptr && v.note == note && ! v.openEnded && v.fadeStep == 0.0f)
            v.fadeStep = step;
}

void SamplerVoicePool::renderVoices (juce::AudioBuffer<float>& out, int start, int num) noexcept
{
    auto* left = out.getWritePointer (0);
    auto* right = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;

    for (auto& v : voices)
    {
        if (v.sample == nullptr)
            continue;
        const auto& audio = v.sample->audio;
        const float* srcL = audio.getReadPointer (0);
        const float* srcR = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
        const int last = audio.getNumSamples() - 1;

        for (int s = start; s < start + num; ++s)
        {
            // Tested before reading, which keeps i inside the file, as endPosition is at most its
            // length.
            if (v.position >= v.endPosition || v.fade <= 0.0f)
            {
                v = {};
                break;
            }
            const int i = (int) v.position;
            const float frac = (float) (v.position - i);
            // The file's last frame has no successor and is blended with itself.
            const int j = juce::jmin (i + 1, last);
            const float l = srcL[i] + (srcL[j] - srcL[i]) * frac;
            const float r = srcR[i] + (srcR[j] - srcR[i]) * frac;
            left[s] += l * v.leftGain * v.fade;
            if (right != nullptr)
                right[s] += r * v.rightGain * v.fade;
            v.position += v.increment;
            v.fade -= v.fadeStep;
        }
    }
}
} // namespace zarpo::engine
