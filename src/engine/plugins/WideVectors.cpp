/*
 * Answers whether the wide paths run: the processor must have AVX2, asked once and kept, and the
 * flag behind setAllowed must be set.
 */
#include "engine/plugins/WideVectors.h"

#include <atomic>

namespace zarpo::engine::widevectors
{
namespace
{
// Relaxed access is enough, since the flag publishes no other data.
std::atomic<bool> allowed { true };

bool supported() noexcept
{
#if ZARPO_WIDE_VECTORS
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
#else
    return false;
#endif
}
} // namespace

bool enabled() noexcept
{
    return supported() && allowed.load (std::memory_order_relaxed);
}

void setAllowed (bool shouldBeAllowed) noexcept
{
    allowed.store (shouldBeAllowed, std::memory_order_relaxed);
}
} // namespace zarpo::engine::widevectors
