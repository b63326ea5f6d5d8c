/*
 * Checks outgoing OSC addresses and moves messages through a fixed ring of slots: push copies one
 * in under the writers' lock, pop copies the oldest out, and the fifo's indices decide which slots
 * each side may touch.
 */
#include "core/OscSendQueue.h"

#include <cstring>

namespace zarpo
{
bool OscSendQueue::isSendableAddress (const char* address) noexcept
{
    if (address == nullptr || address[0] != '/')
        return false;

    // An address of 127 characters passes, since its terminator is the 128th byte; with 128 the
    // loop ends without finding one.
    for (int i = 0; i < maxAddressBytes; ++i)
    {
        const auto c = (unsigned char) address[i];
        if (c == 0)
            return true;
        if (c <= ' ' || c > '~' || c == '#')
            return false;
    }
    return false;
}

// Real-time: [clock, midi, msg] -------------------------------------------------
bool OscSendQueue::push (const char* address, const Argument* arguments, int numArguments) noexcept
{
    if (! isSendableAddress (address) || numArguments < 0 || numArguments > maxArguments)
        return false;

    const juce::SpinLock::ScopedLockType sl (writeLock);
    // Declared after the lock, so it is destroyed first: the slot is published to the reader while
    // the lock is still held.
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 != 1)
        return false;

    auto& slot = slots[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
    std::strncpy (slot.address.data(), address, slot.address.size());
    slot.address.back() = 0;
    slot.numArguments = numArguments;
    for (int i = 0; i < numArguments; ++i)
        slot.arguments[(size_t) i] = arguments[i];
    return true;
}

// Sender thread ----------------------------------------------------------------
bool OscSendQueue::pop (Message& message) noexcept
{
    const auto scope = fifo.read (1);
    if (scope.blockSize1 + scope.blockSize2 != 1)
        return false;
    message = slots[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
    return true;
}

void OscSendQueue::clear() noexcept
{
    fifo.read (fifo.getNumReady());
}
} // namespace zarpo
