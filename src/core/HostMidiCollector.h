#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace zarpo
{
/** MIDI on its way to the plug-in host: a queue of 2048 slots that any thread may write (one slot
    under the writer lock) and the plug-in's audio callback drains. Nothing here allocates. */
class HostMidiCollector
{
public:
    static constexpr int numSlots = 2048;

    struct Slot
    {
        std::uint8_t data[3] {};
        std::uint8_t numBytes = 0;
        double beat = 0.0;
    };

    /** Queues a message of 1 to 3 bytes at the beat; false (dropped) when full or of another size. [any] */
    bool push (const std::uint8_t* data, int numBytes, double beat) noexcept
    {
        if (numBytes < 1 || numBytes > 3)
            return false;

        const juce::SpinLock::ScopedLockType sl (writerLock);
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 != 1)
            return false;

        auto& slot = slots[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
        for (int i = 0; i < 3; ++i)
            slot.data[i] = i < numBytes ? data[i] : 0;
        slot.numBytes = (std::uint8_t) numBytes;
        slot.beat = beat;
        return true;
    }

    /** Hands every queued slot to fn in order and empties the queue. [audio, one reader] */
    template <typename Fn>
    int drain (Fn&& fn) noexcept
    {
        const auto ready = fifo.getNumReady();
        const auto scope = fifo.read (ready);
        for (int i = 0; i < scope.blockSize1; ++i)
            fn (slots[(size_t) (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            fn (slots[(size_t) (scope.startIndex2 + i)]);
        return ready;
    }

    int getNumQueued() const noexcept { return fifo.getNumReady(); }

    /** Drops everything queued, under the writers' lock. Not while the reader drains. [msg] */
    void reset() noexcept
    {
        const juce::SpinLock::ScopedLockType sl (writerLock);
        fifo.reset();
    }

private:
    juce::SpinLock writerLock;
    juce::AbstractFifo fifo { numSlots + 1 };   // one slot stays free to tell full from empty
    std::array<Slot, numSlots + 1> slots {};
};

static_assert (sizeof (HostMidiCollector::Slot) == 16);
} // namespace zarpo
