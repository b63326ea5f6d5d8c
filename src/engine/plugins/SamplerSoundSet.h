#pragma once

#include <memory>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
/** A sound file decoded into memory, shared by every sound set that uses it. */
struct DecodedSample
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
};

/** One sound of the sampler, as the message thread set it up. */
struct SamplerSound
{
    juce::String name, mediaPath;
    int keyNote = 60, minNote = 0, maxNote = 127;
    float gainDb = 0.0f, pan = 0.0f;
    bool openEnded = false;
    double startSeconds = 0.0, lengthSeconds = 0.0;   // length 0 or less: to the end of the file
    std::shared_ptr<const DecodedSample> sample;       // null: the sound stays silent
};

/** An immutable list of sounds, built on the message thread and read by the audio thread. */
struct SamplerSoundSet
{
    std::vector<SamplerSound> sounds;
};
} // namespace zarpo::engine
