#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"

namespace zarpo
{
/** The built-in drum synthesizer "tullox": eight channels on the General MIDI drum notes, each a
    swept oscillator with filtered noise, low-pass, drive and a one-shot envelope. */
class TulloxPlugin : public engine::Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TulloxPlugin>;

    static const char* xmlTypeName;   // "zarpo_tullox"
    static constexpr int numChannels = 8;
    /** Each channel's trigger note, which is also its base pitch. */
    static constexpr std::array<int, numChannels> midiNotes { 36, 38, 42, 46, 39, 45, 49, 51 };

    /** One channel's sound. The field names are the keys of a saved "Channel" tree. */
    struct ChannelParams
    {
        std::atomic<int> waveShape { 0 };             // 0 sine, 1 triangle, 2 saw, 3 square; others silent
        std::atomic<float> tune { 0.0f };             // semitones from the channel's note
        std::atomic<float> pitchDecay { 0.06f };      // seconds of the pitch sweep
        std::atomic<float> noiseLevel { 0.0f };       // 0..1 share of noise in the mix
        std::atomic<float> noiseColor { 8000.0f };    // Hz, noise low-pass cutoff
        std::atomic<float> attack { 0.001f };         // seconds
        std::atomic<float> hold { 0.0f };             // seconds at full level after the attack
        std::atomic<float> decay { 0.4f };            // seconds to silence
        std::atomic<float> filterCutoff { 20000.0f }; // Hz; 19999 or more is no filter
        std::atomic<float> filterReso { 0.0f };       // 0..1
        std::atomic<float> drive { 0.0f };            // 0..1; 0.001 or less is off
        std::atomic<float> level { 0.8f };            // 0..1
        std::atomic<float> pan { 0.0f };              // -1 left .. +1 right, equal power
    };

    /** A two-pole low-pass in trapezoidal state-variable form. */
    struct Filter
    {
        double z1 = 0.0, z2 = 0.0;
        double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 0.0;
    };

    enum class EnvelopeStage : std::int32_t
    {
        Idle = 0,
        Attack = 1,
        Decay = 2,
        Finished = 3   // level 0 until the next hit
    };

    /** The running state of one channel. [audio]; initialise resets it. */
    struct ChannelVoice
    {
        Filter toneFilter;
        Filter noiseFilter;                  // k is always 2
        EnvelopeStage envelopeStage = EnvelopeStage::Idle;
        float envelopeLevel = 0.0f;          // 0..1
        float attackRate = 0.0f;             // level change per sample
        float decayRate = 0.0f;
        double phase = 0.0;                  // 0 <= phase < 1
        float pitchSweep = 0.0f;             // 1 at the hit, falling to 0
        float pitchSweepRate = 0.0f;         // fall per sample
        float holdRemaining = 0.0f;          // samples left at full level
        bool active = false;
        float velocity = 0.0f;               // 0..1
        std::uint32_t randomState = 12345;   // noise generator; only reset restarts it
    };

    explicit TulloxPlugin (engine::PluginCreationInfo);
    ~TulloxPlugin() override;

    juce::String getSelectableDescription() override { return "Tullox Drum Synth"; }
    juce::String getName() const override { return "Tullox"; }
    juce::String getPluginType() override { return xmlTypeName; }
    /** Takes the sample rate and silences every channel. [msg, export] */
    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    /** Silences every channel and restarts its noise generator. [msg, audio] */
    void reset() override;
    /** Hits from the block's note-ons, then all channels into the first two channels. [audio] */
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    //==============================================================================
    /** "TulloxPatch" with "masterLevel" and eight "Channel" children in slot order. [msg] */
    juce::ValueTree getPatchState() const;
    /** Restores such a tree: missing keys take the defaults, values out of the editor's ranges are
        clamped, a child whose "index" is outside 0..7 is skipped and children beyond the eighth
        are ignored. An invalid tree changes nothing. [msg] */
    void setPatchState (const juce::ValueTree& tree);

    /** Starts a hit at the next rendered sample; reads the sweep and envelope times now. [audio] */
    void triggerChannel (int channel, float velocity) noexcept;
    /** Adds numSamples of the channel's sound into left and right. [audio] */
    void renderChannel (int channel, float* left, float* right, int numSamples) noexcept;

    /** The slot whose note this is, or -1. */
    static int getChannelForNote (int note) noexcept;
    /** One oscillator value for shape at phase 0..1; 0 for a shape outside 0..3. */
    static float generateOscSample (int shape, float phase) noexcept;
    /** The frequency a filter is tuned to: hz, kept below 0.49 of the sample rate (and not below
        0) so low sample rates cannot make the filters unstable. */
    static double limitFilterFrequency (double hz, double sampleRate) noexcept;

    /** The channel's running state, for tests and meters between blocks. [audio] */
    const ChannelVoice& getChannelVoice (int channel) const noexcept { return channelVoices[(size_t) channel]; }
    double getSampleRate() const noexcept { return sampleRate; }

    //==============================================================================
    // shared: written one field at a time by msg (editor, kits, patches) and by the node's
    // modulation push on clock; read by audio once per block, the sweep and envelope times at a hit
    std::array<ChannelParams, numChannels> channelParams;
    /** Display names; msg only. */
    std::array<juce::String, numChannels> channelNames { "Kick", "Snare", "Closed HH", "Open HH",
                                                         "Clap", "Tom", "Crash", "Ride" };
    std::atomic<float> masterLevel { 0.8f };

private:
    void processBlock (const engine::PluginRenderContext&) noexcept;
    /** Every channel silent, its filters empty. [msg, audio] */
    void silenceChannels() noexcept;

    // audio only, reset by initialise
    std::array<ChannelVoice, numChannels> channelVoices;
    double sampleRate = 44100.0;
    engine::NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo
