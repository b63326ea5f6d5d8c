#pragma once

#include <cstring>

namespace zarpo::engine::fourlanes
{
/** Four floats side by side in one vector register: the lanes of the recursions the effects and
    the synth's filters run together. */
typedef float FourLanes __attribute__ ((vector_size (4 * sizeof (float))));

inline FourLanes loadFour (const float* p) noexcept
{
    FourLanes v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void storeFour (float* p, FourLanes v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

/** Rows to columns or back: a, b, c, d become their first, second, third and fourth lanes. */
inline void transpose (FourLanes& a, FourLanes& b, FourLanes& c, FourLanes& d) noexcept
{
    const FourLanes ab01 = __builtin_shufflevector (a, b, 0, 4, 1, 5), ab23 = __builtin_shufflevector (a, b, 2, 6, 3, 7);
    const FourLanes cd01 = __builtin_shufflevector (c, d, 0, 4, 1, 5), cd23 = __builtin_shufflevector (c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector (ab01, cd01, 0, 1, 4, 5);
    b = __builtin_shufflevector (ab01, cd01, 2, 3, 6, 7);
    c = __builtin_shufflevector (ab23, cd23, 0, 1, 4, 5);
    d = __builtin_shufflevector (ab23, cd23, 2, 3, 6, 7);
}
} // namespace zarpo::engine::fourlanes
