#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
/** Short MIDI messages from any thread to the audio thread: 1,024 slots of up to 3 bytes.

    Writers hold a spin lock while they reserve and fill one slot, so several threads may push and
    each thread's messages stay in order. The audio thread reads without a lock. A full queue or a
    longer message is refused and counted.

    Each message carries the time it arrived on the live clock (LiveClock, nanoseconds). A live
    block places it at that time one block later: at the sample its stamp lies after the start of
    the previous block, clamped to the block, so a message is heard one block after it arrived
    whenever it arrived in that block. */
class LiveMidiQueue
{
public:
    static constexpr int capacity = 1024;
    /** A stamp that plays at the start of the next block. */
    static constexpr std::int64_t immediately = std::numeric_limits<std::int64_t>::min();
    /** A stamp further ahead of a block than this (a clock replaced under the queue) plays at
        once instead of holding back the messages behind it. */
    static constexpr std::int64_t maxLeadNanos = 1'000'000'000;

    /** Where a block's live messages come from on the live clock: those stamped up to `end`, each
        at the sample its stamp lies after `start`. A window without a sample length plays every
        message at sample 0 (an offline render, which has no live time). */
    struct Window
    {
        std::int64_t start = 0, end = 0;
        double nanosPerSample = 0.0;

        bool isTimed() const noexcept { return nanosPerSample > 0.0; }
    };

    /** [any] false when refused. Never blocks longer than one slot copy, never allocates. */
    bool push (const juce::uint8* data, int numBytes, std::int64_t arrivalTime = immediately) noexcept;

    /** Adds every queued message to the buffer at samplePosition, in arrival order. [audio] */
    void drainInto (juce::MidiBuffer&, int samplePosition) noexcept;
    /** Adds the messages stamped up to the window's end to a block of numSamples, each at its
        sample (never earlier than the message before it), in arrival order; later ones wait for
        the next block. An untimed window adds every message at sample 0. [audio] */
    void drainInto (juce::MidiBuffer&, const Window&, int numSamples) noexcept;
    /** Forgets every queued message. [audio] */
    void discardAll() noexcept;

    /** [any] */
    int getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }
    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    struct Slot
    {
        juce::uint8 bytes[3] {};
        juce::uint8 size = 0;
        std::int64_t stamp = immediately;
    };

    static void add (juce::MidiBuffer&, const Slot&, int samplePosition, bool append) noexcept;

    juce::SpinLock writerLock;
    juce::AbstractFifo fifo { capacity + 1 };   // an AbstractFifo holds one less than its size
    std::array<Slot, capacity + 1> slots {};
    std::atomic<int> dropped { 0 };
};
} // namespace zarpo::engine
