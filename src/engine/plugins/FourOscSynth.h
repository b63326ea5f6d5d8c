#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/plugins/FourOscPatch.h"
#include "engine/plugins/FourOscVoice.h"

namespace zarpo::engine
{
/** Voice allocation, MIDI and per-channel pitch wheels of the four-oscillator synth. [audio] */
class FourOscSynth
{
public:
    static constexpr int maxVoices = 16;

    /** [msg] Everything else allocates nothing. */
    void prepare (double sampleRate) noexcept;
    /** Silences every voice and forgets held notes, wheels and RPN ranges. */
    void reset() noexcept;

    /** Adds numSamples of output into out from startSample, handling the MIDI events whose
        positions lie in [0, numSamples) at their sample (positions count from startSample). */
    void process (const FourOscPatch&, juce::AudioBuffer<float>& out, int startSample, int numSamples,
                  const juce::MidiBuffer* midi) noexcept;

    int getNumActiveVoices() const noexcept;

    /** With false, each voice renders on its own with its own filter, as a reference for the
        voices' filters run side by side (the default); the output is the same. [msg] */
    void setFiltersSideBySide (bool shouldRunSideBySide) noexcept { filtersSideBySide = shouldRunSideBySide; }
    /** The pitch-wheel range of a MIDI channel (1..16) in semitones: 2, or what RPN 0 set. */
    float getPitchBendRange (int midiChannel) const noexcept;

private:
    struct ChannelState
    {
        float wheel = 0.0f;            // -1..1
        float bendRangeSemitones = 2.0f;
        int rpnMsb = 127, rpnLsb = 127;
    };

    void handle (const FourOscPatch&, const juce::MidiMessage&) noexcept;
    void noteOn (const FourOscPatch&, int note, int channel, float velocity) noexcept;
    void noteOff (const FourOscPatch&, int note, int channel) noexcept;
    void handleController (int channel, int controller, int value) noexcept;
    void renderVoices (const FourOscPatch&, juce::AudioBuffer<float>&, int start, int num) noexcept;
    void removeHeld (int note, int channel) noexcept;

    std::array<FourOscVoice, maxVoices> voices;
    std::array<ChannelState, 17> channels {};   // index 1..16
    // held notes of the mono and legato modes, in the order they were pressed
    std::array<std::pair<std::uint8_t, std::uint8_t>, 128> held {};
    std::array<float, 128> heldVelocity {};
    int numHeld = 0;
    std::uint64_t noteCounter = 0;
    int lastVoiceMode = 2;
    bool filtersSideBySide = true;
    FourOscFilterLanes filterLanes;
};
} // namespace zarpo::engine
