#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/plugins/SamplerSoundSet.h"

namespace zarpo::engine
{
/** The sampler's 32 playing voices. [audio] */
class SamplerVoicePool
{
public:
    static constexpr int maxVoices = 32;

    /** [msg] Everything else allocates nothing. */
    void prepare (double deviceSampleRate) noexcept;
    void reset() noexcept;

    /** Call when the audio thread takes a new set: voices whose audio the set no longer holds stop. */
    void adopt (const SamplerSoundSet&) noexcept;

    /** Adds numSamples into out from startSample, handling MIDI at its positions. */
    void process (const SamplerSoundSet&, juce::AudioBuffer<float>& out, int startSample, int numSamples,
                  const juce::MidiBuffer* midi) noexcept;

    int getNumActiveVoices() const noexcept;

private:
    struct Voice
    {
        const DecodedSample* sample = nullptr;   // null: free
        double position = 0.0, endPosition = 0.0, increment = 1.0;
        float leftGain = 0.0f, rightGain = 0.0f;
        float fade = 1.0f, fadeStep = 0.0f;
        int note = -1;
        bool openEnded = false;
        std::uint64_t order = 0;
    };

    void noteOn (const SamplerSoundSet&, int note, float velocity) noexcept;
    void noteOff (int note) noexcept;
    void renderVoices (juce::AudioBuffer<float>&, int start, int num) noexcept;
    Voice& freeOrOldestVoice() noexcept;

    std::array<Voice, maxVoices> voices {};
    double deviceRate = 44100.0;
    std::uint64_t counter = 0;
};
} // namespace zarpo::engine
