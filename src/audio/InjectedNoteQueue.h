#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zarpo
{
/** Note messages handed to a player from other threads, kept in storage reserved ahead and taken by its next block. */
class InjectedNoteQueue
{
public:
    /** Reserves room for capacity messages; more than that in one block are dropped. [msg] */
    explicit InjectedNoteQueue (int capacity);

    /** Whether a message is one a player handles: a short note-on, note-off, all-notes-off or all-sound-off. */
    static bool isHandled (const juce::MidiMessage& m) noexcept;

    /** Keeps a handled message for the next block; anything else is ignored. Never allocates. [any] */
    void inject (const juce::MidiMessage& message) noexcept;

    // Real-time: [audio] --------------------------------------------------------------------------
    /** Hands every message kept since the last block to handle, in the order they came. Never allocates. */
    template <typename Handler>
    void takeAll (Handler&& handle) noexcept
    {
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            pending.swap (spare);
        }
        for (const auto& m : spare)
            handle (m);
        spare.clear();   // short messages hold no heap storage; the capacity stays
    }

private:
    juce::SpinLock lock;
    std::vector<juce::MidiMessage> pending;   // reserved ahead; exchanged with the spare
    std::vector<juce::MidiMessage> spare;
};
} // namespace zarpo
