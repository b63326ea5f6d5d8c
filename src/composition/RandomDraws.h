#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <type_traits>

namespace zarpo::random
{
/** The generator every node owns and every library helper draws from. */
using Generator = std::mt19937_64;

/*  The draws below fix every step from a 64-bit output to the value handed out, so that one seed
    gives the same numbers in every node, on every compiler and standard library. A frozen node or a
    seeded variation repeats itself only because of this. Each function takes any engine whose
    call returns a 64-bit unsigned output (normally a Generator). All are allocation-free. [any,
    one thread per generator at a time]
*/

/** x converted to single precision, rounded to nearest, ties to even. */
inline float toFloat (std::uint64_t x) noexcept
{
    // Above 2^63 a signed conversion cannot take x; halving keeps the lowest bit as a sticky bit,
    // so the rounding of the halved value is the rounding of x.
    if (x >= (std::uint64_t (1) << 63))
        return float (std::int64_t ((x >> 1) | (x & 1))) * 2.0f;
    return float (std::int64_t (x));
}

/** x converted to double precision, rounded to nearest, ties to even. */
inline double toDouble (std::uint64_t x) noexcept
{
    if (x >= (std::uint64_t (1) << 63))
        return double (std::int64_t ((x >> 1) | (x & 1))) * 2.0;
    return double (std::int64_t (x));
}

/** One 64-bit output as a fraction in [0, 1), single precision: x times 2^-64, 1 becomes 0.99999994. */
inline float unitFloatFromBits (std::uint64_t x) noexcept
{
    const float u = toFloat (x) * 0x1p-64f;
    return u >= 1.0f ? 0x1.fffffep-1f : u;
}

/** One 64-bit output as a fraction in [0, 1), double precision; 1 becomes 1 - 2^-53. */
inline double unitDoubleFromBits (std::uint64_t x) noexcept
{
    const double u = toDouble (x) * 0x1p-64;
    return u >= 1.0 ? 0x1.fffffffffffffp-1 : u;
}

/** A fraction in [0, 1) from one output, single precision. */
template <typename Engine>
float unitFloat (Engine& rng) noexcept
{
    return unitFloatFromBits (std::uint64_t (rng()));
}

/** A fraction in [0, 1) from one output, double precision. */
template <typename Engine>
double unitDouble (Engine& rng) noexcept
{
    return unitDoubleFromBits (std::uint64_t (rng()));
}

/** a + (b - a) * u in single precision, u a unit float: a value in [a, b). */
template <typename Engine>
float uniformFloat (Engine& rng, float a, float b) noexcept
{
    return a + (b - a) * unitFloat (rng);
}

/** A uniform integer in the closed range [lo, hi] by the 128-bit multiply-and-reject method.
    One or more outputs per draw. When hi < lo the result is lo and nothing is drawn. */
template <typename Int, typename Engine>
Int uniformInt (Engine& rng, Int lo, Int hi) noexcept
{
    static_assert (std::is_integral_v<Int> && sizeof (Int) <= 8);
    if (hi < lo)
        return lo;

    using Wide = unsigned __int128;
    const auto low = std::uint64_t (std::int64_t (lo));
    const auto n = std::uint64_t (std::int64_t (hi)) - low + 1;     // 0 means the full 64-bit range

    std::uint64_t x = std::uint64_t (rng());
    if (n == 0)
        return Int (low + x);

    Wide m = Wide (x) * n;
    if (std::uint64_t (m) < n)
    {
        const std::uint64_t threshold = (0 - n) % n;    // (2^64 - n) mod n
        while (std::uint64_t (m) < threshold)
        {
            x = std::uint64_t (rng());
            m = Wide (x) * n;
        }
    }
    return Int (low + std::uint64_t (m >> 64));
}

/** A standard normal deviate by the polar method, in single precision. Draws u1 then u2 until
    0 < s <= 1 and returns y * sqrt ((ln(s) * -2) / s); nothing is kept for the next call, so every
    deviate costs two or more outputs. */
template <typename Engine>
float normalFloat (Engine& rng) noexcept
{
    float x, y, s;
    do
    {
        x = 2.0f * unitFloat (rng) - 1.0f;
        y = 2.0f * unitFloat (rng) - 1.0f;
        s = x * x + y * y;
    } while (s > 1.0f || s == 0.0f);
    return y * std::sqrt (std::log (s) * -2.0f / s);
}

/** The same polar method in double precision. */
template <typename Engine>
double normalDouble (Engine& rng) noexcept
{
    double x, y, s;
    do
    {
        x = 2.0 * unitDouble (rng) - 1.0;
        y = 2.0 * unitDouble (rng) - 1.0;
        s = x * x + y * y;
    } while (s > 1.0 || s == 0.0);
    return y * std::sqrt (std::log (s) * -2.0 / s);
}

/** Index of a weighted choice: total = the weights summed in order in single precision, target =
    total times one unit float; the first index whose running sum reaches the target, else the
    last index. An empty list gives 0 without drawing. */
template <typename Engine>
std::size_t weightedIndex (Engine& rng, std::span<const float> weights) noexcept
{
    if (weights.empty())
        return 0;

    float total = 0.0f;
    for (const float w : weights)
        total += w;

    const float target = total * unitFloat (rng);
    float running = 0.0f;
    for (std::size_t i = 0; i < weights.size(); ++i)
    {
        running += weights[i];
        if (running >= target)
            return i;
    }
    return weights.size() - 1;
}
} // namespace zarpo::random
