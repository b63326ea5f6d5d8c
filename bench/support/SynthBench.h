#pragma once

#include "audio/MeliskPlugin.h"
#include "audio/ZelzelPlugin.h"
#include "engine/Plugin.h"

namespace zarpo::bench
{
/** The wavetable instrument at its heaviest: four unison copies on both oscillators, the filter
    with an LFO on its cutoff; chorus and reverb as asked. */
inline void setUpHeaviestZelzel (ZelzelPlugin& synth, bool chorusAndReverb)
{
    ZelzelSettings s;
    s.osc1Unison = s.osc2Unison = 4;
    s.osc1Detune = s.osc2Detune = 0.4f;
    s.osc1Morph = 0.3f;
    s.osc2Wavetable = 6;
    s.osc2Level = 0.5f;
    s.filterReso = 0.3f;
    s.lfoDest = 3;
    s.lfoDepth = 0.3f;
    s.chorusEnabled = s.reverbEnabled = chorusAndReverb;
    synth.storeSettings (s);
}

/** The vocal instrument with vibrato, breath and a gliding lyric; chorus and reverb off, so the
    block is the voices' own work. */
inline void setUpSingingMelisk (MeliskPlugin& synth)
{
    MeliskSettings s;
    s.vibrato = 0.5f;
    s.breathiness = 0.2f;
    s.ampSustain = 1.0f;
    synth.storeSettings (s);
    synth.setLyricText (0, "[aa>iy>uw>eh]");
}

/** A stereo block an instrument renders into, whose notes (count of them, from lowest up by step
    semitones) start in one block played by the constructor, before any timing; the blocks after
    it get no MIDI. */
struct HeldChord
{
    HeldChord (engine::Plugin& synth, int blockSize, int count, int lowest = 40, int step = 2) : buffer (2, blockSize)
    {
        for (int v = 0; v < count; ++v)
            chord.addEvent (juce::MidiMessage::noteOn (1, lowest + v * step, 0.8f), 0);
        rc.destBuffer = &buffer;
        rc.bufferNumSamples = blockSize;
        rc.bufferForMidiMessages = &chord;
        buffer.clear();
        synth.applyToBuffer (rc);
        rc.bufferForMidiMessages = &none;
    }

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer chord, none;
    engine::PluginRenderContext rc;
};
} // namespace zarpo::bench
