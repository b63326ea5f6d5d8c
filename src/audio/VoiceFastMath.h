#pragma once

#include <cstdint>
#include <cstring>

#include "engine/FastMath.h"

namespace zarpo::voicemath
{
// Library-free stand-ins for what the instruments' voices compute every sample: the LFOs' and
// the glottal pulse's sines, pitch and cut-off octaves, and the filter prewarp.
// Each one's largest error against the library over its range is stated beside it (and checked
// by the voices' tests); all lie far below what can be heard.

/** sin (2 pi turns) for |turns| up to 1e6 (a phase in cycles); within 3e-7 of the library. [any] */
inline float sineOfTurns (float turns) noexcept
{
    // To -1/2..1/2 of a turn by the nearest whole turn (exact in float), folded to -1/4..1/4
    // (sin (pi - x) = sin x), where the series up to x^11 is within 6e-8.
    const auto nearest = (float) (std::int32_t) (turns + (turns >= 0.0f ? 0.5f : -0.5f));
    float r = turns - nearest;
    if (r > 0.25f)
        r = 0.5f - r;
    else if (r < -0.25f)
        r = -0.5f - r;
    const float x = r * 6.28318530718f;
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f
                + x2 * (-1.0f / 39916800.0f))))));
}

/** cos (2 pi turns) for |turns| up to 1e6; within 3e-7 of the library. [any] */
inline float cosineOfTurns (float turns) noexcept
{
    // To 0..1/2 of a turn (exact in float), folded to 0..1/4 (cos (pi - x) = -cos x), where the
    // series up to x^12 is within 7e-9.
    const auto nearest = (float) (std::int32_t) (turns + (turns >= 0.0f ? 0.5f : -0.5f));
    float r = turns - nearest;
    r = r < 0.0f ? -r : r;
    const float sign = r > 0.25f ? -1.0f : 1.0f;
    r = r > 0.25f ? 0.5f - r : r;
    const float x = r * 6.28318530718f;
    const float x2 = x * x;
    return sign * (1.0f + x2 * (-0.5f + x2 * (1.0f / 24.0f + x2 * (-1.0f / 720.0f + x2 * (1.0f / 40320.0f
                   + x2 * (-1.0f / 3628800.0f + x2 * (1.0f / 479001600.0f)))))));
}

/** sin (radians) for |radians| up to 1e4, worked in double and rounded to float. The series is
    within 1e-13 of the sine, so the result is the correctly rounded float (within half a step of
    the sine, where the library's sinf is within one), but where the sine lies within 1e-13 of
    halfway between two floats. [any] */
inline float sine (float radians) noexcept
{
    constexpr double twoPi = 6.283185307179586, pi = 3.141592653589793, halfPi = 1.5707963267948966;
    double x = radians;
    const double turns = x * (1.0 / twoPi);
    x -= twoPi * (double) (std::int32_t) (turns + (turns >= 0.0 ? 0.5 : -0.5));
    if (x > halfPi)
        x = pi - x;
    else if (x < -halfPi)
        x = -pi - x;

    // Up to x^17: within 5e-14 for |x| <= pi / 2.
    const double x2 = x * x;
    double sum = 1.0 / 355687428096000.0;   // 1 / 17!
    constexpr double coefficients[] = { -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
                                        -1.0 / 5040.0,          1.0 / 120.0,        -1.0 / 6.0,         1.0 };
    for (const auto c : coefficients)
        sum = c + x2 * sum;
    return (float) (x * sum);
}

/** 2^x for x in -1000..1000 (beyond, clamped); within a relative 1e-14 of the library. [any] */
inline double exp2 (double x) noexcept
{
    // 2^(n / 16) from a table for the nearest sixteenth n / 16 (exact), times e^y for the rest,
    // |y| <= ln 2 / 32, where the series up to y^7 is within 1e-18.
    static constexpr double sixteenths[16] = { 1.0, 1.0442737824274138, 1.0905077326652577, 1.1387886347566916,
                                               1.189207115002721, 1.241857812073484, 1.2968395546510096, 1.3542555469368927,
                                               1.4142135623730951, 1.4768261459394993, 1.5422108254079407, 1.6104903319492543,
                                               1.681792830507429, 1.7562521603732995, 1.8340080864093424, 1.9152065613971474 };
    x = x < -1000.0 ? -1000.0 : (x > 1000.0 ? 1000.0 : x);
    const int n = (int) (x * 16.0 + 16384.5) - 16384;   // the nearest, without a library call
    const double y = (x - (double) n * (1.0 / 16.0)) * 0.6931471805599453;
    const double rest = 1.0 + y * (1.0 + y * (0.5 + y * (1.0 / 6.0 + y * (1.0 / 24.0 + y * (1.0 / 120.0 + y * (1.0 / 720.0
                        + y * (1.0 / 5040.0)))))));
    const std::uint64_t bits = (std::uint64_t) ((n >> 4) + 1023) << 52;   // 2^floor (n / 16)
    double scale = 0.0;
    std::memcpy (&scale, &bits, sizeof (scale));
    return rest * sixteenths[n & 15] * scale;
}

/** tan (pi x hz / sampleRate) for hz up to 0.49 of the rate and at least 1e-5 of it: a
    state-variable filter's prewarped gain; within a relative 1e-6 of the library. [any] */
inline double prewarp (double hz, double sampleRate) noexcept
{
    return engine::fastmath::tanBelowQuarterTurn (3.141592653589793 * hz / sampleRate);
}
} // namespace zarpo::voicemath
