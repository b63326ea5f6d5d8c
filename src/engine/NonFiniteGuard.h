#pragma once

#include <atomic>
#include <cstdint>

#include "engine/MessageThreadNotifier.h"
#include "engine/Plugin.h"

namespace zarpo::engine
{
/** Keeps NaN and infinity out of a built-in processor: a block that brings or makes one is silenced
    and the processor's state cleared, so the next clean block sounds again. */
class NonFiniteGuard : private MessageThreadNotifier::Client
{
public:
    /** Which ends of the block are looked at. */
    enum class Check
    {
        InputAndOutput,   // effects: a bad input block is cleared before it reaches filters or delay lines
        Output            // instruments, which keep no state from their input: only what they give
    };

    /** The owner names the Warn line and finds the engine's log through its edit. [msg] */
    explicit NonFiniteGuard (Plugin& owner);
    ~NonFiniteGuard() override;

    /** Runs process() on the block. When the input (for Check::InputAndOutput, unless the chain
        knows it finite) or the output holds a sample that is not finite, the block comes out silent, clearState() runs and the block is
        counted. Allocates nothing and takes no lock. [audio] */
    template <typename Process, typename ClearState>
    void run (const PluginRenderContext& rc, Check check, Process&& process, ClearState&& clearState)
    {
        const bool badInput = check == Check::InputAndOutput && ! rc.inputKnownFinite && silenceIfNonFinite (rc);
        process();
        if (silenceIfNonFinite (rc) || badInput)
        {
            // A bad input block comes out silent too, not as the tail of the state it found.
            silence (rc);
            clearState();
            noteSilencedBlock();
        }
        rc.outputKnownFinite = true;   // looked at, or silenced
    }

    /** A new stream starts (the owner's initialise): its first silenced block is reported again.
        [msg, export] */
    void startStream() noexcept { warnedThisStream.store (false); }

    /** Blocks silenced since the owner was made. [any] */
    std::int64_t getSilencedBlocks() const noexcept { return silencedBlocks.load(); }

    /** Whether every sample is finite: one pass that the compiler vectorises, reading the bits,
        so it holds under any floating-point flags. [any] */
    static bool isFinite (const float* samples, int numSamples) noexcept;
    /** The same over every channel of the range. [any] */
    static bool isFinite (const juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;

    /** Clears the block when a sample in it is not finite; true when it did. [audio] */
    static bool silenceIfNonFinite (const PluginRenderContext&) noexcept;

private:
    static void silence (const PluginRenderContext&) noexcept;
    void noteSilencedBlock() noexcept;
    /** The first silenced block of a stream becomes one Warn line. [msg] */
    void deliverPendingChange() override;

    Plugin& owner;
    // shared: counted by audio, read by msg
    std::atomic<std::int64_t> silencedBlocks { 0 };
    // shared: cleared at initialise, set by msg once the stream's Warn is written
    std::atomic<bool> warnedThisStream { false };
};
} // namespace zarpo::engine
