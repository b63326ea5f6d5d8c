#include "support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zarpo::testing
{
namespace
{
// Plain thread-locals in the program itself live in static TLS: reading one inside malloc never
// allocates, so the allocator can consult it on every call.
thread_local bool threadIsRealtime = false;
std::atomic<std::int64_t> allocationCount { 0 };
std::atomic<std::int64_t> freeCount { 0 };
std::atomic<std::int64_t> writeCount { 0 };
std::atomic<std::int64_t> mutexLockCount { 0 };
std::atomic<std::int64_t> excludedMutexLockCount { 0 };
std::atomic<const void*> excludedMutex { nullptr };
} // namespace

void noteAllocation() noexcept
{
    if (threadIsRealtime)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

void noteFree() noexcept
{
    if (threadIsRealtime)
        freeCount.fetch_add (1, std::memory_order_relaxed);
}

void noteWrite() noexcept
{
    if (threadIsRealtime)
        writeCount.fetch_add (1, std::memory_order_relaxed);
}

void noteMutexLock (const void* mutex) noexcept
{
    if (! threadIsRealtime)
        return;
    if (mutex == excludedMutex.load (std::memory_order_relaxed))
        excludedMutexLockCount.fetch_add (1, std::memory_order_relaxed);
    else
        mutexLockCount.fetch_add (1, std::memory_order_relaxed);
}

void setLockProbeExcluded (const void* mutex) noexcept
{
    excludedMutex.store (mutex);
}

bool countsSystemCalls() noexcept
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

RealtimeScope::RealtimeScope() noexcept : wasMarked (threadIsRealtime)
{
    threadIsRealtime = true;
}

RealtimeScope::~RealtimeScope()
{
    threadIsRealtime = wasMarked;
}

AllocationCounts realtimeAllocationCounts() noexcept
{
    return { allocationCount.load(), freeCount.load(), writeCount.load(), mutexLockCount.load(),
             excludedMutexLockCount.load() };
}

void resetRealtimeAllocationCounts() noexcept
{
    allocationCount = 0;
    freeCount = 0;
    writeCount = 0;
    mutexLockCount = 0;
    excludedMutexLockCount = 0;
}

ScopedAllocationCount::ScopedAllocationCount() noexcept : before (realtimeAllocationCounts()) {}

ScopedAllocationCount::~ScopedAllocationCount() = default;

AllocationCounts ScopedAllocationCount::get() const noexcept
{
    const auto now = realtimeAllocationCounts();
    return { now.allocations - before.allocations, now.frees - before.frees, now.writes - before.writes,
             now.mutexLocks - before.mutexLocks, now.excludedMutexLocks - before.excludedMutexLocks };
}
} // namespace zarpo::testing

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer owns malloc; it reports every allocation and free (operator new included) to
// hooks installed before main runs.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
void allocationHook (const volatile void*, std::size_t) { zarpo::testing::noteAllocation(); }
void freeHook (const volatile void* memory)
{
    if (memory != nullptr)
        zarpo::testing::noteFree();
}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (&allocationHook, &freeHook);
} // namespace
#else
// The C library's own allocator, under the names it keeps for programs that interpose it.
// Everything that ends in malloc is counted here, operator new and the framework's heap blocks
// included.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);
void* __libc_memalign (std::size_t, std::size_t);
void* __libc_valloc (std::size_t);
void* __libc_pvalloc (std::size_t);
}

using zarpo::testing::noteAllocation;
using zarpo::testing::noteFree;
using zarpo::testing::noteWrite;

extern "C"
{
void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* memory, std::size_t size)
{
    // Growing or moving a block is an allocation, and a free of the old block when there was one.
    if (size != 0 || memory == nullptr)
        noteAllocation();
    if (memory != nullptr)
        noteFree();
    return __libc_realloc (memory, size);
}

void* reallocarray (void* memory, std::size_t count, std::size_t size)
{
    std::size_t bytes = 0;
    if (__builtin_mul_overflow (count, size, &bytes))
    {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc (memory, bytes);
}

void free (void* memory)
{
    if (memory != nullptr)
        noteFree();
    __libc_free (memory);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    noteAllocation();
    void* memory = __libc_memalign (alignment, size);
    if (memory == nullptr)
        return ENOMEM;
    *result = memory;
    return 0;
}

void* valloc (std::size_t size)
{
    noteAllocation();
    return __libc_valloc (size);
}

void* pvalloc (std::size_t size)
{
    noteAllocation();
    return __libc_pvalloc (size);
}

// A posted message wakes the message thread by writing to its socket: counting write() shows
// a real-time thread that posts, or touches a file or a socket at all.
ssize_t write (int fd, const void* data, std::size_t size)
{
    noteWrite();
    return (ssize_t) ::syscall (SYS_write, fd, data, size);
}

// The C library keeps its mutex functions under older versioned names too, bound here by version;
// std::mutex and the framework's critical sections end in the public ones.
int libcMutexLock (pthread_mutex_t*);
int libcMutexTrylock (pthread_mutex_t*);
__asm__ (".symver libcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver libcMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    zarpo::testing::noteMutexLock (mutex);
    return libcMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    zarpo::testing::noteMutexLock (mutex);
    return libcMutexTrylock (mutex);
}
} // extern "C"
#endif
