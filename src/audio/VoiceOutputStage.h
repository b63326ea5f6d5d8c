#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/RealtimeMPESynthesiser.h"
#include "audio/SimpleChorus.h"
#include "engine/Plugin.h"

namespace zarpo
{
/** The block around a voice synth's voices: the block's MIDI placed inside it, the voices
    rendered over silence, then the chorus and the reverb when they are on. Allocates nothing
    once prepared; shared by the wavetable and the vocal instrument. */
class VoiceOutputStage
{
public:
    /** The effect settings of one block, read by the instrument from its own atomics. */
    struct Effects
    {
        bool chorusOn = false;
        float chorusSpeed = 0.0f, chorusDepth = 0.0f, chorusMix = 0.0f;
        bool reverbOn = false;
        float reverbSize = 0.0f, reverbDamping = 0.0f, reverbMix = 0.0f;
    };

    /** Rates, scratch room for the block's MIDI, and the reverb's first settings. [msg] */
    void prepare (double sampleRate, int maxBlockSize, const Effects& first);

    /** Renders the block. [audio] */
    void render (const engine::PluginRenderContext& rc, RealtimeMPESynthesiser& voices, const Effects& effects) noexcept;

    /** Stops every voice at once and empties the chorus and reverb lines. [audio] */
    void reset (RealtimeMPESynthesiser& voices) noexcept;

private:
    void setReverb (const Effects& effects) noexcept;

    juce::MidiBuffer midiScratch;
    SimpleChorus chorus;
    juce::Reverb reverb;
    juce::Reverb::Parameters reverbParameters;
};
} // namespace zarpo
