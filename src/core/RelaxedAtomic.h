#pragma once

#include <atomic>

namespace zarpo
{
/** A value written by one thread and read by others without ordering, that can still be copied
    with the object holding it (a lane setting the editor writes and the clock reads). [any] */
template <typename T>
class RelaxedAtomic
{
public:
    RelaxedAtomic() noexcept = default;
    RelaxedAtomic (T initial) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.load()) {}

    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        store (other.load());
        return *this;
    }

    RelaxedAtomic& operator= (T newValue) noexcept
    {
        store (newValue);
        return *this;
    }

    operator T() const noexcept { return load(); }

    // For a value only one thread writes at a time (under the clock lock): a plain
    // read-modify-write, not an atomic increment.
    RelaxedAtomic& operator++() noexcept { store (T (load() + 1)); return *this; }
    RelaxedAtomic& operator--() noexcept { store (T (load() - 1)); return *this; }
    T operator++ (int) noexcept { const auto old = load(); store (T (old + 1)); return old; }
    T operator-- (int) noexcept { const auto old = load(); store (T (old - 1)); return old; }
    RelaxedAtomic& operator+= (T delta) noexcept { store (T (load() + delta)); return *this; }
    RelaxedAtomic& operator-= (T delta) noexcept { store (T (load() - delta)); return *this; }

    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<T> value {};
};
} // namespace zarpo
