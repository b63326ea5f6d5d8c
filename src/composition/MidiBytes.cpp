/*
 * Scales a float by 127 and clamps it before rounding. The two entry points differ just in the
 * floor they pass, so 0.0 gives velocity 1 but data byte 0.
 */
#include "composition/MidiBytes.h"

#include <cmath>

namespace zarpo::midibytes
{
namespace
{
int roundedByte (float value, int lowest) noexcept
{
    const auto scaled = (double) value * 127.0;
    if (! std::isfinite (scaled))
        return lowest;
    const auto rounded = std::lround (scaled < 0.0 ? 0.0 : (scaled > 127.0 ? 127.0 : scaled));
    return rounded < lowest ? lowest : (int) rounded;
}
} // namespace

int noteOnVelocity (float velocity) noexcept
{
    return roundedByte (velocity, 1);
}

int dataByte (float value) noexcept
{
    return roundedByte (value, 0);
}
} // namespace zarpo::midibytes
