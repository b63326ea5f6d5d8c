#pragma once

#include <cmath>

/** The one conversion of the program's 0..1 note values into MIDI data bytes, so a velocity that
    came in as a byte goes out as the same byte on every road. Header only: the CLAP wrapper,
    which links none of the program's libraries, converts its host's notes with it too. [any] */
namespace zarpo::midibytes
{
namespace detail
{
inline int roundedByte (float value, int lowest) noexcept
{
    const auto scaled = (double) value * 127.0;
    if (! std::isfinite (scaled))
        return lowest;
    const auto rounded = std::lround (scaled < 0.0 ? 0.0 : (scaled > 127.0 ? 127.0 : scaled));
    return rounded < lowest ? lowest : (int) rounded;
}
} // namespace detail

/** A note-on's velocity byte: 127 times the velocity, rounded to the nearest step, limited to
    1..127, since a note-on of velocity 0 is a note-off. A value that is not finite gives 1. */
inline int noteOnVelocity (float velocity) noexcept
{
    return detail::roundedByte (velocity, 1);
}

/** Any other data byte (note-off velocity, pressure, controller): 127 times the value, rounded,
    limited to 0..127. A value that is not finite gives 0. */
inline int dataByte (float value) noexcept
{
    return detail::roundedByte (value, 0);
}
} // namespace zarpo::midibytes
