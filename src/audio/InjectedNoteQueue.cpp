#include "audio/InjectedNoteQueue.h"

namespace zarpo
{
InjectedNoteQueue::InjectedNoteQueue (int capacity)
{
    pending.reserve ((size_t) capacity);
    spare.reserve ((size_t) capacity);
}

bool InjectedNoteQueue::isHandled (const juce::MidiMessage& m) noexcept
{
    return m.getRawDataSize() <= 3 && (m.isNoteOn (true) || m.isNoteOff (true) || m.isAllNotesOff() || m.isAllSoundOff());
}

// Real-time: [any] --------------------------------------------------------------------------------
void InjectedNoteQueue::inject (const juce::MidiMessage& message) noexcept
{
    if (! isHandled (message))
        return;
    const juce::SpinLock::ScopedLockType sl (lock);
    // The storage was reserved ahead, so no caller ever grows it under the lock.
    if (pending.size() < pending.capacity())
        pending.push_back (message);
}
} // namespace zarpo
