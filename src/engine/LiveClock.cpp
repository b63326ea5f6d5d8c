#include "engine/LiveClock.h"

#include <atomic>
#include <chrono>

namespace zarpo::engine
{
namespace
{
std::int64_t steadyNanos() noexcept
{
    return (std::int64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<LiveClock::Source> source { &steadyNanos };

// Threads with an arrival scope, counted so that a thread without one (the clock, the audio
// thread) never touches the thread-local below: in a plug-in loaded at run time its first use
// on a thread can allocate.
std::atomic<int> activeScopes { 0 };
thread_local bool hasArrival = false;
thread_local std::int64_t arrival = 0;
} // namespace

// Real-time: [any] -------------------------------------------------------------------------------
std::int64_t LiveClock::now() noexcept
{
    return source.load (std::memory_order_acquire)();
}

std::int64_t LiveClock::arrivalForThisThread() noexcept
{
    if (activeScopes.load (std::memory_order_relaxed) > 0 && hasArrival)
        return arrival;
    return now();
}

void LiveClock::setSource (Source s) noexcept
{
    source.store (s != nullptr ? s : &steadyNanos, std::memory_order_release);
}

LiveClock::ScopedArrival::ScopedArrival (std::int64_t arrivalTime) noexcept
{
    activeScopes.fetch_add (1, std::memory_order_relaxed);
    previous = arrival;
    hadPrevious = hasArrival;
    arrival = arrivalTime;
    hasArrival = true;
}

LiveClock::ScopedArrival::~ScopedArrival()
{
    arrival = previous;
    hasArrival = hadPrevious;
    activeScopes.fetch_sub (1, std::memory_order_relaxed);
}
} // namespace zarpo::engine
