#include "support/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace zarpo::testing
{
namespace
{
thread_local bool threadIsRealtime = false;
std::atomic<std::int64_t> allocationCount { 0 };
std::atomic<std::int64_t> freeCount { 0 };

void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (threadIsRealtime)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    void* memory = nullptr;
    if (alignment > alignof (std::max_align_t))
    {
        const auto rounded = (size + alignment - 1) / alignment * alignment;
        memory = std::aligned_alloc (alignment, rounded);
    }
    else
    {
        memory = std::malloc (size);
    }
    return memory;
}

void release (void* memory) noexcept
{
    if (memory == nullptr)
        return;
    if (threadIsRealtime)
        freeCount.fetch_add (1, std::memory_order_relaxed);
    std::free (memory);
}
} // namespace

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
    return { allocationCount.load(), freeCount.load() };
}

void resetRealtimeAllocationCounts() noexcept
{
    allocationCount = 0;
    freeCount = 0;
}

ScopedAllocationCount::ScopedAllocationCount() noexcept : before (realtimeAllocationCounts()) {}

ScopedAllocationCount::~ScopedAllocationCount() = default;

AllocationCounts ScopedAllocationCount::get() const noexcept
{
    const auto now = realtimeAllocationCounts();
    return { now.allocations - before.allocations, now.frees - before.frees };
}
} // namespace zarpo::testing

// The replacements of the global allocation functions -----------------------------------------
using zarpo::testing::allocate;
using zarpo::testing::release;

void* operator new (std::size_t size)
{
    if (void* memory = allocate (size))
        return memory;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (void* memory = allocate (size))
        return memory;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (void* memory = allocate (size, (std::size_t) alignment))
        return memory;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (void* memory = allocate (size, (std::size_t) alignment))
        return memory;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate (size, (std::size_t) alignment);
}

void operator delete (void* memory) noexcept { release (memory); }
void operator delete[] (void* memory) noexcept { release (memory); }
void operator delete (void* memory, std::size_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { release (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { release (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { release (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { release (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { release (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { release (memory); }
void operator delete (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release (memory); }
void operator delete[] (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { release (memory); }
