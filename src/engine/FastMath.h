#pragma once

#include <cstdint>
#include <cstring>

namespace zarpo::engine::fastmath
{
// Library-free stand-ins for the decibel conversions and the tangent the built-in processors
// need once per sample or once per few samples. Each stays far below what can be heard: the
// decibel pair within 1e-4 dB of the library over the ranges named, the sine and the tangent
// within 1e-6 of it.

/** 20 log10 (gain) for a gain of at least 1e-30; smaller gains read as -600 dB. [any] */
inline float gainToDecibels (float gain) noexcept
{
    if (! (gain >= 1.0e-30f))
        return -600.0f;

    std::uint32_t bits = 0;
    std::memcpy (&bits, &gain, sizeof (bits));
    int exponent = (int) ((bits >> 23) & 0xffu) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;   // mantissa in [1, 2)
    float mantissa = 0.0f;
    std::memcpy (&mantissa, &bits, sizeof (mantissa));
    if (mantissa > 1.41421356f)
    {
        mantissa *= 0.5f;
        ++exponent;
    }

    // ln m = 2 atanh (s) with s = (m - 1) / (m + 1), |s| < 0.172: five terms are exact to 1e-9.
    const float s = (mantissa - 1.0f) / (mantissa + 1.0f);
    const float s2 = s * s;
    const float lnMantissa = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    constexpr float decibelsPerNeper = 8.68588963807f;   // 20 / ln 10
    constexpr float decibelsPerOctave = 6.02059991328f;  // 20 log10 2
    return lnMantissa * decibelsPerNeper + (float) exponent * decibelsPerOctave;
}

/** 10^(dB / 20) for dB in -700..700; beyond they are clamped. [any] */
inline float decibelsToGain (float dB) noexcept
{
    dB = dB < -700.0f ? -700.0f : (dB > 700.0f ? 700.0f : dB);
    constexpr float octavesPerDecibel = 0.166096404744f;   // log2 (10) / 20
    const float octaves = dB * octavesPerDecibel;          // within -117..117
    const int whole = (int) (octaves + 128.5f) - 128;      // nearest integer, without a library call
    const float y = (octaves - (float) whole) * 0.69314718056f;   // |y| <= ln 2 / 2

    // e^y up to y^7: within 6e-9 for |y| <= 0.35.
    const float fraction = 1.0f + y * (1.0f + y * (0.5f + y * (1.0f / 6.0f + y * (1.0f / 24.0f + y * (1.0f / 120.0f
                           + y * (1.0f / 720.0f + y * (1.0f / 5040.0f)))))));
    const std::uint32_t bits = (std::uint32_t) (whole + 127) << 23;
    float scale = 0.0f;
    std::memcpy (&scale, &bits, sizeof (scale));
    return fraction * scale;
}

/** tan (x) for x in 0..1.55 (below 0.493 of a half turn), the range of a bilinear prewarp up to
    0.49 of the sample rate. [any] */
inline double tanBelowQuarterTurn (double x) noexcept
{
    // Halving the angle keeps both series short: tan x = 2t / (1 - t^2) with t = tan (x / 2).
    const double h = 0.5 * x;
    const double h2 = h * h;
    const double sine = h * (1.0 + h2 * (-1.0 / 6.0 + h2 * (1.0 / 120.0 + h2 * (-1.0 / 5040.0 + h2 * (1.0 / 362880.0
                        + h2 * (-1.0 / 39916800.0))))));
    const double cosine = 1.0 + h2 * (-0.5 + h2 * (1.0 / 24.0 + h2 * (-1.0 / 720.0 + h2 * (1.0 / 40320.0
                          + h2 * (-1.0 / 3628800.0 + h2 * (1.0 / 479001600.0))))));
    const double t = sine / cosine;
    return 2.0 * t / (1.0 - t * t);
}
/** sin (x) for x in radians within -50..50. [any] */
inline double sine (double x) noexcept
{
    // To -pi..pi by whole turns, then to -pi/2..pi/2 (sin (pi - x) = sin x), where the series up
    // to x^11 is within 6e-8.
    constexpr double twoPi = 6.283185307179586, pi = 3.141592653589793, halfPi = 1.5707963267948966;
    const int turns = (int) (x * (1.0 / twoPi) + 8.5) - 8;
    x -= turns * twoPi;
    if (x > halfPi)
        x = pi - x;
    else if (x < -halfPi)
        x = -pi - x;
    const double x2 = x * x;
    return x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0
                + x2 * (-1.0 / 39916800.0))))));
}
} // namespace zarpo::engine::fastmath
