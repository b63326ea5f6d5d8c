#pragma once

#include <atomic>
#include <cstdint>

namespace zarpo::engine
{
/** A start and a length written together by one thread and read together by another without a
    lock: a reader never sees the start of one write with the length of another. */
class SeqLockedRange
{
public:
    SeqLockedRange (double initialStart = 0.0, double initialLength = 0.0) noexcept
        : start (initialStart), length (initialLength)
    {
    }

    /** [msg] the one writer */
    void write (double newStart, double newLength) noexcept
    {
        const auto v = version.load (std::memory_order_relaxed);
        version.store (v + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        start.store (newStart, std::memory_order_relaxed);
        length.store (newLength, std::memory_order_relaxed);
        version.store (v + 2, std::memory_order_release);
    }

    /** Both values of one write; false, leaving them untouched, while a write is under way. [any] */
    bool tryRead (double& outStart, double& outLength) const noexcept
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const auto before = version.load (std::memory_order_acquire);
            if ((before & 1) != 0)
                continue;
            const auto s = start.load (std::memory_order_relaxed);
            const auto l = length.load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (version.load (std::memory_order_relaxed) == before)
            {
                outStart = s;
                outLength = l;
                return true;
            }
        }
        return false;
    }

private:
    std::atomic<std::uint64_t> version { 0 };
    std::atomic<double> start, length;
};
} // namespace zarpo::engine
