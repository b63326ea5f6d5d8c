#pragma once

#include <juce_core/juce_core.h>

namespace zarpo
{
/** Holds for one block the lock a player's source audio is exchanged under, without waiting. [audio] */
class SourceBlockLock
{
public:
    /** Tries the node's lock, or the player's own when the node gave none; a busy own lock lets
        the block go on unheld. */
    SourceBlockLock (juce::SpinLock* nodeLock, juce::SpinLock& ownLock) noexcept
    {
        if (nodeLock != nullptr)
        {
            if (nodeLock->tryEnter())
                held = nodeLock;
            else
                nodeBusy = true;
        }
        else if (ownLock.tryEnter())
        {
            held = &ownLock;
        }
    }

    ~SourceBlockLock()
    {
        if (held != nullptr)
            held->exit();
    }

    SourceBlockLock (const SourceBlockLock&) = delete;
    SourceBlockLock& operator= (const SourceBlockLock&) = delete;

    /** The node is exchanging its audio: the block stays silent and waits for nothing. */
    bool isNodeBusy() const noexcept { return nodeBusy; }

private:
    juce::SpinLock* held = nullptr;
    bool nodeBusy = false;
};
} // namespace zarpo
