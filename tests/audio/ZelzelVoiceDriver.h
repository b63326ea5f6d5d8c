#pragma once

#include "AudioPluginTestEdit.h"
#include "audio/ZelzelPlugin.h"
#include "audio/ZelzelVoice.h"

#include <functional>

namespace zarpo::testing
{
/** One voice inside a one-voice synthesiser, reading the settings of a plug-in that never renders. */
struct ZelzelVoiceDriver
{
    explicit ZelzelVoiceDriver (const std::function<void (ZelzelSettings&)>& adjust = {}, double sampleRate = 48000.0)
    {
        ZelzelSettings s;
        if (adjust)
            adjust (s);
        plugin->storeSettings (s);
        // The rate goes in before the voice, as the plug-in does it, so the synthesiser's locks
        // are always taken in one order.
        synth.MPESynthesiserBase::setCurrentPlaybackSampleRate (sampleRate);
        voice = new ZelzelVoice (*plugin);
        synth.addVoice (voice);
        synth.enableLegacyMode (24, juce::Range<int> (1, 17));
    }

    void send (const juce::MidiMessage& m) { synth.handleMidiEvent (m); }

    void noteOn (int pitch = 69, float velocity = 1.0f) { send (juce::MidiMessage::noteOn (1, pitch, velocity)); }
    void noteOff (int pitch = 69) { send (juce::MidiMessage::noteOff (1, pitch)); }

    /** Renders numSamples of the voice alone into out, in blocks of 64. */
    void renderInto (juce::AudioBuffer<float>& out)
    {
        out.clear();
        for (int start = 0; start < out.getNumSamples(); start += 64)
            voice->renderNextBlock (out, start, std::min (64, out.getNumSamples() - start));
    }

    juce::AudioBuffer<float> render (int numSamples, int channels = 2)
    {
        juce::AudioBuffer<float> out (channels, numSamples);
        renderInto (out);
        return out;
    }

    AudioPluginTestEdit edit;
    ZelzelPlugin::Ptr plugin = edit.make<ZelzelPlugin>();
    juce::MPESynthesiser synth;
    ZelzelVoice* voice = nullptr;
};
} // namespace zarpo::testing
