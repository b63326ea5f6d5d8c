#include "engine/LiveMidiQueue.h"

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
    const auto scope = fifo.read (ready);
    scope.forEach ([&] (int index)
    {
        const auto& slot = slots[(size_t) index];
        buffer.addEvent (slot.bytes, slot.size, samplePosition);
    });
}

void LiveMidiQueue::discardAll() noexcept
{
    const auto ready = fifo.getNumReady();
    if (ready > 0)
        fifo.read (ready);
}
} // namespace zarpo::engine
