#include "engine/LiveMidiQueue.h"

#include <cstring>

namespace zarpo::engine
{
// Real-time: [any] writers, [audio] reader -------------------------------------------------------
bool LiveMidiQueue::push (const juce::uint8* data, int numBytes) noexcept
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
    return true;
}

void LiveMidiQueue::drainInto (juce::MidiBuffer& buffer, int samplePosition) noexcept
{
    const auto ready = fifo.getNumReady();
    if (ready <= 0)
        return;
    // MidiBuffer::addEvent searches for its place from the start, which makes a full queue cost
    // O(n^2). Into an empty buffer every message goes at the end, so append the records directly:
    // int32 sample position, uint16 size, then the bytes, which is the buffer's own layout.
    const bool append = buffer.isEmpty();
    const auto scope = fifo.read (ready);
    scope.forEach ([&] (int index)
    {
        const auto& slot = slots[(size_t) index];
        if (! append)
        {
            buffer.addEvent (slot.bytes, slot.size, samplePosition);
            return;
        }
        juce::uint8 record[sizeof (juce::int32) + sizeof (juce::uint16) + 3];
        const auto position = (juce::int32) samplePosition;
        const auto size = (juce::uint16) slot.size;
        std::memcpy (record, &position, sizeof (position));
        std::memcpy (record + sizeof (position), &size, sizeof (size));
        std::memcpy (record + sizeof (position) + sizeof (size), slot.bytes, slot.size);
        buffer.data.addArray (static_cast<const juce::uint8*> (record), (int) (sizeof (position) + sizeof (size)) + slot.size);
    });
}

void LiveMidiQueue::discardAll() noexcept
{
    const auto ready = fifo.getNumReady();
    if (ready > 0)
        fifo.read (ready);
}
} // namespace zarpo::engine
