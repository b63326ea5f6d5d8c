#pragma once

#include <atomic>
#include <functional>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/RealtimeMPESynthesiser.h"
#include "audio/VoiceOutputStage.h"
#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo
{
class SynthVoice;

/** What the built-in voice synths share: sixteen voices in one synthesiser, then an optional
    chorus and reverb, with a reset that the next block carries out. */
class VoiceSynthPlugin : public engine::Plugin
{
public:
    static constexpr int numVoicesRunning = 16;

    explicit VoiceSynthPlugin (engine::PluginCreationInfo);

    void deinitialise() override {}
    /** Asks for every voice to stop, the effect lines to empty and the voices' noise to restart
        at the start of the next block; a lock-free hand-off, so it may come while the audio
        thread plays. [any] */
    void reset() override;
    /** Plays the block's MIDI into the voices, then chorus and reverb when on. [audio] */
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** The voices' synthesiser, for displays and tests; voices exist after initialise. [msg] */
    RealtimeMPESynthesiser& getSynthesiser() noexcept { return synthesiser; }

    /** makeVoice (i) builds voice i of numVoicesRunning; the synthesiser owns it. */
    using VoiceMaker = std::function<SynthVoice* (int index)>;

protected:
    /** Stops the sounding notes and gives the synthesiser numVoicesRunning fresh voices at the
        rate, with MIDI channels 1 to 16 as one legacy zone. [msg, export] */
    static void rebuildVoices (juce::MPESynthesiser&, double rate, const VoiceMaker&);
    /** Fresh voices in the plug-in's own synthesiser, and chorus and reverb prepared. [msg, export] */
    void prepareVoicesAndOutput (const engine::PluginInitialisationInfo&, const VoiceMaker&);
    /** The chorus and reverb settings as they are now. [any] */
    virtual VoiceOutputStage::Effects loadEffects() const noexcept = 0;

    RealtimeMPESynthesiser synthesiser;
    VoiceOutputStage output;   // audio only, prepared by prepareVoicesAndOutput
    double sampleRate = 44100.0;

private:
    void resetNow() noexcept;

    engine::NonFiniteGuard nonFinite { *this };
    // Set by reset on any thread, taken by the next block.
    std::atomic<bool> resetRequested { false };
};
} // namespace zarpo
