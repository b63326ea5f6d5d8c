#pragma once

#include <array>
#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo::engine
{
/** Short MIDI messages from any thread to the audio thread: 1,024 slots of up to 3 bytes.

    Writers hold a spin lock while they reserve and fill one slot, so several threads may push and
    each thread's messages stay in order. The audio thread reads without a lock. A full queue or a
    longer message is refused and counted. */
class LiveMidiQueue
{
public:
    static constexpr int capacity = 1024;

    /** [any] false when refused. Never blocks longer than one slot copy, never allocates. */
    bool push (const juce::uint8* data, int numBytes) noexcept;

    /** Adds every queued message to the buffer at samplePosition, in arrival order. [audio] */
    void drainInto (juce::MidiBuffer&, int samplePosition) noexcept;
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
    };

    juce::SpinLock writerLock;
    juce::AbstractFifo fifo { capacity + 1 };   // an AbstractFifo holds one less than its size
    std::array<Slot, capacity + 1> slots {};
    std::atomic<int> dropped { 0 };
};
} // namespace zarpo::engine
