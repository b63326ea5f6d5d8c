#include "engine/LiveMidiQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarpo::engine
{
// Real-time: [any] writers, [audio] reader -------------------------------------------------------
bool LiveMidiQueue::push (const juce::uint8* data, int numBytes, std::int64_t arrivalTime) noexcept
{
    if (data == nullptr || numBytes < 1 || numBytes > 3)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    const juce::SpinLock::ScopedLockType sl (writerLock);
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    auto& slot = slots[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    for (int i = 0; i < numBytes; ++i)
        slot.bytes[i] = data[i];
    slot.size = (juce::uint8) numBytes;
    slot.stamp = arrivalTime;
    return true;
}

void LiveMidiQueue::add (juce::MidiBuffer& buffer, const Slot& slot, int samplePosition, bool append) noexcept
{
    if (! append)
    {
        buffer.addEvent (slot.bytes, slot.size, samplePosition);
        return;
    }
    // MidiBuffer::addEvent searches for its place from the start, which makes a full queue cost
    // O(n^2). Into an empty buffer, in order, every message goes at the end, so append the records
    // directly: int32 sample position, uint16 size, then the bytes, which is the buffer's layout.
    juce::uint8 record[sizeof (juce::int32) + sizeof (juce::uint16) + 3];
    const auto position = (juce::int32) samplePosition;
    const auto size = (juce::uint16) slot.size;
    std::memcpy (record, &position, sizeof (position));
    std::memcpy (record + sizeof (position), &size, sizeof (size));
    std::memcpy (record + sizeof (position) + sizeof (size), slot.bytes, slot.size);
    buffer.data.addArray (static_cast<const juce::uint8*> (record), (int) (sizeof (position) + sizeof (size)) + slot.size);
}

void LiveMidiQueue::drainInto (juce::MidiBuffer& buffer, int samplePosition) noexcept
{
    const auto ready = fifo.getNumReady();
    if (ready <= 0)
        return;
    const bool append = buffer.isEmpty();
    const auto scope = fifo.read (ready);
    scope.forEach ([&] (int index) { add (buffer, slots[(size_t) index], samplePosition, append); });
}

void LiveMidiQueue::drainInto (juce::MidiBuffer& buffer, const Window& window, int numSamples) noexcept
{
    if (! window.isTimed() || numSamples < 1)
    {
        drainInto (buffer, 0);
        return;
    }
    const auto ready = fifo.getNumReady();
    if (ready <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (ready, start1, size1, start2, size2);
    const bool append = buffer.isEmpty();
    const auto last = (double) (numSamples - 1);
    int taken = 0, position = 0;

    // Arrival order is kept: a message stamped after the window holds back the ones queued behind
    // it, which play in the next block with it.
    const auto take = [&] (int index)
    {
        const auto& slot = slots[(size_t) index];
        if (slot.stamp > window.end && slot.stamp - window.end <= maxLeadNanos)
            return false;
        double sample = 0.0;
        if (slot.stamp > window.start)
            sample = std::min (last, std::floor ((double) (slot.stamp - window.start) / window.nanosPerSample));
        position = std::max (position, (int) sample);
        add (buffer, slot, position, append);
        ++taken;
        return true;
    };
    bool more = true;
    for (int i = 0; i < size1 && more; ++i)
        more = take (start1 + i);
    for (int i = 0; i < size2 && more; ++i)
        more = take (start2 + i);
    fifo.finishedRead (taken);
}

void LiveMidiQueue::discardAll() noexcept
{
    const auto ready = fifo.getNumReady();
    if (ready > 0)
        fifo.read (ready);
}
} // namespace zarpo::engine
