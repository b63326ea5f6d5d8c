#pragma once

#include <cstdint>
#include <new>

namespace zarpo::testing
{
/** Counts heap allocations and frees made on threads that are marked real-time.

    The test and benchmark programs interpose the C allocator (malloc, calloc, realloc, free and
    the aligned forms), which operator new and delete, the framework's heap blocks and the C
    library all end in; sanitizer builds count through the sanitizer's allocation hooks instead.
    A thread that holds a RealtimeScope (the test thread standing in for the audio or clock
    thread) has every allocation and free counted; other threads are never counted.
*/
class RealtimeScope
{
public:
    RealtimeScope() noexcept;
    ~RealtimeScope();

    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;

private:
    bool wasMarked;
};

/** Marks the calling thread real-time for the rest of its life, as a pool's worker that runs
    for as long as the pool does. The scope is kept in trivial thread-local storage and never
    destroyed, so marking allocates nothing (a thread-local object with a destructor would
    register one). */
inline void markThreadRealtimeForLife() noexcept
{
    alignas (RealtimeScope) thread_local unsigned char storage[sizeof (RealtimeScope)];
    new (storage) RealtimeScope();
}

struct AllocationCounts
{
    std::int64_t allocations = 0;
    std::int64_t frees = 0;
    /** Calls of write(), which is how the framework wakes the message thread for a posted
        message. Counted only in builds without a sanitizer (which owns write); not in total(). */
    std::int64_t writes = 0;
    /** Mutex acquisitions (pthread_mutex_lock and trylock, which std::mutex and the framework's
        critical sections end in), leaving out the one mutex named by setLockProbeExcluded.
        Counted only in builds without a sanitizer; not in total(). */
    std::int64_t mutexLocks = 0;
    /** Acquisitions of the excluded mutex. */
    std::int64_t excludedMutexLocks = 0;

    std::int64_t total() const noexcept { return allocations + frees; }
};

/** Called by the interposed allocator; count only on marked threads. [any] */
void noteAllocation() noexcept;
void noteFree() noexcept;
void noteWrite() noexcept;
void noteMutexLock (const void* mutex) noexcept;

/** Whether this build counts writes and mutex acquisitions (no sanitizer owns them). */
bool countsSystemCalls() noexcept;
/** One mutex counted apart, such as a lock the real-time thread holds by design; null for none. */
void setLockProbeExcluded (const void* mutex) noexcept;

/** What all marked threads have done since the last reset. [any] */
AllocationCounts realtimeAllocationCounts() noexcept;
void resetRealtimeAllocationCounts() noexcept;

/** Counts the calling thread's allocations and frees while alive, whatever its marking. */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    AllocationCounts get() const noexcept;

private:
    RealtimeScope scope;
    AllocationCounts before;
};
} // namespace zarpo::testing
