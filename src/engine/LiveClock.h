#pragma once

#include <cstdint>

namespace zarpo::engine
{
/** The monotonic clock of live MIDI, in nanoseconds: a message is stamped with it when it
    arrives, and the audio side reads it at the start of every device block, so each message
    plays one block after it arrived, at its own sample.

    A message that was received on one thread and is handed on later from another (a device
    message delivered on the message thread) keeps its receipt time through a ScopedArrival. */
class LiveClock
{
public:
    using Source = std::int64_t (*)() noexcept;

    /** [any; never blocks, never allocates] */
    static std::int64_t now() noexcept;

    /** Replaces the clock for the whole process; null brings back the steady clock. For tests,
        which drive time by hand. [msg, while nothing else reads the clock] */
    static void setSource (Source) noexcept;

    /** The calling thread's arrival time for a message it hands on now: the time of the
        innermost ScopedArrival on this thread, else now(). [any] */
    static std::int64_t arrivalForThisThread() noexcept;

    /** While alive, live messages this thread hands on count as arrived at the given time. */
    class ScopedArrival
    {
    public:
        explicit ScopedArrival (std::int64_t arrivalTime) noexcept;
        ~ScopedArrival();

        ScopedArrival (const ScopedArrival&) = delete;
        ScopedArrival& operator= (const ScopedArrival&) = delete;

    private:
        std::int64_t previous;
        bool hadPrevious;
    };
};
} // namespace zarpo::engine
