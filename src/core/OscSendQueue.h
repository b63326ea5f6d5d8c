#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace zarpo
{
/** OSC messages waiting for the sender thread, in preallocated slots.

    Writers (the clock, MIDI input and message threads) copy a message into a free slot under a
    spin lock held only for that copy: no allocation, no system call. The one reader is the
    service's sender thread. A full queue refuses the message.
*/
class OscSendQueue
{
public:
    static constexpr int capacity = 1024;
    static constexpr int maxAddressBytes = 128;       // including the terminator
    static constexpr int maxArguments = 4;

    struct Argument
    {
        enum class Type : std::uint8_t { Int32, Float32 };
        Type type = Type::Int32;
        std::int32_t intValue = 0;
        float floatValue = 0.0f;
    };

    struct Message
    {
        std::array<char, maxAddressBytes> address {};
        int numArguments = 0;
        std::array<Argument, maxArguments> arguments {};
    };

    /** True when address is an OSC address pattern the sender can send: "/" first, then printable
        ASCII without the blank and "#", shorter than maxAddressBytes. [any] */
    static bool isSendableAddress (const char* address) noexcept;

    /** Copies the message into a free slot; false when the address is not sendable, there are more
        than maxArguments, or the queue is full. [any] allocation-free */
    bool push (const char* address, const Argument* arguments, int numArguments) noexcept;

    /** Takes the oldest message; false when none waits. [sender thread] */
    bool pop (Message& message) noexcept;

    /** Forgets everything waiting. [sender thread, or while no thread reads] */
    void clear() noexcept;

    int getNumWaiting() const noexcept { return fifo.getNumReady(); }

private:
    juce::SpinLock writeLock;       // writers only; the reader needs none
    juce::AbstractFifo fifo { capacity };
    std::array<Message, capacity> slots {};
};
} // namespace zarpo
