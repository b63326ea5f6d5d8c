#pragma once

#include "core/RelaxedAtomic.h"
#include "audio/InjectedNoteQueue.h"
#include "engine/Plugin.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zarpo
{
/** Plays a Granular node's audio as a cloud of up to 64 short windowed, panned grains. */
class GranularPlugin : public engine::Plugin
{
public:
    static const char* xmlTypeName;   // "zarpo_granular"
    static constexpr int numGrains = 64;
    /** Injected messages one block can take; more in one block are dropped. */
    static constexpr int pendingMidiCapacity = 2048;
    /** Free-running grains one block may start; a backlog beyond it (a density far past what the
        node allows) is dropped rather than let the block run on. */
    static constexpr int maxScheduledGrainsPerBlock = 4096;

    enum GrainEnvelope : std::int32_t
    {
        Hann = 0,
        Triangle = 1,
        Trapezoid = 2
    };

    struct Grain
    {
        bool active = false;
        double startPosition = 0.0;   // source sample where the segment starts
        std::int32_t length = 0;      // output samples
        std::int32_t age = 0;         // output samples rendered so far
        double rate = 1.0;            // source samples per output sample, before rate conversion
        float gain = 1.0f;            // velocity, or 1 for free-running grains
        float pan = 0.0f;             // -1 left .. 1 right
        bool reverse = false;
        std::int32_t note = -1;       // -1 for free-running grains
    };

    /** What the player reads: the node's audio, its rate and its lock. */
    struct AudioDataView
    {
        const juce::AudioBuffer<float>* buffer = nullptr;
        double sampleRate = 44100.0;
        juce::SpinLock* lock = nullptr;
    };

    explicit GranularPlugin (engine::PluginCreationInfo);
    ~GranularPlugin() override;

    juce::String getSelectableDescription() override { return "Granular Plugin"; }
    juce::String getName() const override { return "Granular"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const engine::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    /** Before a render: the next block starts with no grains and the grain generator at its seed. */
    void reset() override { restartRequested = true; }
    void applyToBuffer (const engine::PluginRenderContext&) override;
    bool producesAudioWhenNoAudioInput() override { return true; }
    bool needsConstantBufferSize() override { return false; }
    void restorePluginStateFromValueTree (const juce::ValueTree&) override {}

    /** Takes effect at the start of the next block. [msg, clock] */
    void setAudioData (const juce::AudioBuffer<float>* buffer, double sampleRate, juce::SpinLock* lock);
    AudioDataView getAudioDataView() const;
    /** Where the player stores, after every block it plays, one bit per grain that sounds; null
        stores nothing. The target must outlive the player's blocks. [msg] */
    void setSoundingGrainTarget (std::atomic<std::uint64_t>* target) noexcept { soundingGrainTarget = target; }
    /** Handled at the start of the next block, after that block's own MIDI; only note-ons,
        note-offs, all-notes-off and all-sound-off are kept. Never allocates. [any] */
    void injectMidi (const juce::MidiMessage& message) noexcept;

    /** The grain generator: next = state x 1664525 + 1013904223 modulo 2^32. */
    static std::uint32_t nextRandomState (std::uint32_t state) noexcept { return state * 1664525u + 1013904223u; }
    /** The low 23 bits of a state as a number in [0, 1). */
    static float toUnit (std::uint32_t state) noexcept { return (float) (state & 0x7fffffu) * (1.0f / 8388608.0f); }

    // The parameter block: written whole by the project (the clock thread's per-tick copy and
    // the wiring), read once per block; no consistency between fields within a block.
    RelaxedAtomic<float> position { 0.5f };
    RelaxedAtomic<float> grainSize { 80.0f };     // milliseconds
    RelaxedAtomic<float> density { 10.0f };       // grains per second
    RelaxedAtomic<float> scatter { 0.1f };
    RelaxedAtomic<float> pitch { 0.0f };          // semitones
    RelaxedAtomic<float> panSpread { 0.5f };
    RelaxedAtomic<float> reverseProb { 0.0f };
    RelaxedAtomic<float> gain { 1.0f };
    std::atomic<std::int32_t> granularMode { 0 };  // 0 free-running, anything else started by notes
    RelaxedAtomic<std::int32_t> envelopeType { Hann };
    std::atomic<bool> transportPlaying { false };
    std::atomic<bool> resetRequested { false };

    // Audio-thread steps, public for the tests that drive a block by hand. [audio]
    void clearGrains() noexcept;
    void handleNoteOn (int note, float velocity) noexcept;
    void handleNoteOff (int note) noexcept;
    void spawnGrain (float grainGain, double rate, int note) noexcept;
    void scheduleFreeRunningGrains (int numSamples) noexcept;
    float computeEnvelope (float phase, std::int32_t shape) const noexcept;
    void renderGrains (juce::AudioBuffer<float>& output, int startSample, int numSamples) noexcept;
    /** The grains as the audio thread left them; read only by the thread that runs the blocks. */
    const std::array<Grain, numGrains>& getGrains() const noexcept { return grains; }

private:
    float nextUniform() noexcept;
    void handleMessage (const juce::MidiMessage& message) noexcept;

    mutable juce::SpinLock dataLock;
    AudioDataView source;
    AudioDataView block;                 // audio thread's copy for the current block
    juce::SpinLock fallbackLock;
    std::array<Grain, numGrains> grains {};
    double nextGrainCountdown = 0.0;     // output samples until the next free-running grain

    InjectedNoteQueue injected { pendingMidiCapacity };

    std::atomic<double> deviceSampleRate { 44100.0 };
    std::atomic<std::atomic<std::uint64_t>*> soundingGrainTarget { nullptr };
    static constexpr std::uint32_t firstRandomState = 12345;
    std::uint32_t rngState = firstRandomState;   // runs on, until a render restarts it
    std::atomic<bool> restartRequested { false };
};
} // namespace zarpo
