#pragma once

#include "audio/InjectedNoteQueue.h"
#include "engine/Plugin.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zarpo
{
/** Plays a Slicer node's audio, one slice per MIDI note, up to eight at once. */
class SlicerPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;   // "zarpo_slicer"
    static constexpr int numVoices = 8;
    static constexpr int releaseLength = 64;
    /** Injected messages one block can take; more in one block are dropped. */
    static constexpr int pendingMidiCapacity = 2048;

    /** One sounding slice. */
    struct SliceVoice
    {
        bool active = false;
        std::int32_t sliceIndex = -1;
        std::int64_t startSample = 0;
        std::int64_t endSample = 0;     // exclusive
        double rate = 1.0;              // a power of two
        double position = 0.0;          // source samples from startSample
        float gain = 1.0f;              // velocity 0..1
        std::int32_t note = -1;
        bool releasing = false;
        std::int32_t releaseSamplesLeft = 0;
    };

    /** What the player reads: the node's audio, markers, rate, mask and lock. */
    struct AudioDataView
    {
        const juce::AudioBuffer<float>* buffer = nullptr;
        const std::vector<long long>* markers = nullptr;
        double sampleRate = 44100.0;
        std::atomic<std::uint64_t>* sliceMask = nullptr;
        juce::SpinLock* lock = nullptr;
    };

    explicit SlicerPlugin (engine::PluginCreationInfo);
    ~SlicerPlugin() override;

    juce::String getSelectableDescription() override { return "Slicer Plugin"; }
    juce::String getName() const override { return "Slicer"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** Takes effect at the start of the next block. [msg] */
    void setAudioData (const juce::AudioBuffer<float>* buffer, const std::vector<long long>* markers, double sampleRate,
                       std::atomic<std::uint64_t>* sliceMask, juce::SpinLock* lock);
    AudioDataView getAudioDataView() const;
    /** Handled at the start of the next block, after that block's own MIDI; only note-ons,
        note-offs, all-notes-off and all-sound-off are kept. Never allocates. [any] */
    void injectMidi (const juce::MidiMessage& message) noexcept;
    /** The marker count, read under the node's lock. [msg] */
    int getNumSlices() const;
    /** The voices as the last processed block left them. [msg] the one reader */
    std::array<SliceVoice, numVoices> getVoiceStates() const;

    // Audio-thread steps, public for the editor's tests of them.
    void handleNoteOn (int note, float velocity, int numSlices) noexcept;
    void handleNoteOff (int note) noexcept;
    void renderVoice (SliceVoice& voice, juce::AudioBuffer<float>& output, int startSample, int numSamples) noexcept;

private:
    void handleMessage (const juce::MidiMessage& message, int numSlices) noexcept;
    void publishVoices() noexcept;

    mutable juce::SpinLock dataLock;
    AudioDataView source;
    AudioDataView block;                 // audio thread's copy for the current block
    juce::SpinLock fallbackLock;
    std::array<SliceVoice, numVoices> voices {};

    InjectedNoteQueue injected { pendingMidiCapacity };

    std::atomic<double> deviceSampleRate { 44100.0 };

    // The voices published once per block: a sequence count around word-wise atomic copies.
    static constexpr size_t voiceWords = (sizeof (SliceVoice) + 7) / 8;
    std::atomic<std::uint64_t> publishedSequence { 0 };
    std::array<std::array<std::atomic<std::uint64_t>, voiceWords>, numVoices> publishedVoices {};
};
} // namespace zarpo
