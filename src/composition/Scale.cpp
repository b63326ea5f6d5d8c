/*
 * Does scale arithmetic by splitting pitch - root into an octave and a pitch class from 0 to 11.
 * The class is looked up in the intervals, and the octave is added back to form a pitch.
 */
#include "composition/Scale.h"

#include <cstdint>
#include <cstdlib>

namespace zarpo
{
namespace
{
    // Pitch arithmetic in 64 bits, so that no pitch or root a caller passes can overflow.
    int pitchClassOf (std::int64_t relative) noexcept
    {
        // The remainder of a negative value is negative: -1 becomes 11.
        const auto pc = int (relative % 12);
        return pc < 0 ? pc + 12 : pc;
    }

    // Rounds down where / rounds toward zero, so -1 / 12 gives -1, the octave below.
    std::int64_t floorDiv (std::int64_t value, std::int64_t divisor) noexcept
    {
        auto quotient = value / divisor;
        if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
            --quotient;
        return quotient;
    }
} // namespace

bool Scale::containsPitch (int pitch, int root) const noexcept
{
    return getScaleDegree (pitch, root) >= 0;
}

int Scale::getScaleDegree (int pitch, int root) const noexcept
{
    const int pc = pitchClassOf (std::int64_t (pitch) - root);
    for (size_t i = 0; i < intervals.size(); ++i)
        if (intervals[i] == pc)
            return int (i);
    return -1;
}

int Scale::quantizePitch (int pitch, int root) const noexcept
{
    const std::int64_t relative = std::int64_t (pitch) - root;
    const int pc = pitchClassOf (relative);
    if (getScaleDegree (pitch, root) >= 0)
        return pitch;

    int target = 0;
    int bestDistance = 1 << 30;
    for (const int interval : intervals)
    {
        const int direct = std::abs (pc - interval);
        // Distance around the octave: classes 11 and 0 are 1 apart, not 11.
        const int distance = std::min (direct, 12 - direct);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            target = interval;
        }
    }

    // Starts in the pitch's own octave. In Pentatonic Major with root 60, pitch 71 has class 11
    // and target 0: this gives 60, and the correction below makes it 72.
    std::int64_t result = root + 12 * floorDiv (relative, 12) + target;
    if (! intervals.empty())
    {
        // The nearest pitch of the target's class may lie across the octave boundary.
        if (target - pc > 6)
            result -= 12;
        else if (pc - target > 6)
            result += 12;
    }
    return int (result);
}

int Scale::getPitchForDegree (int degree, int root, int octave) const noexcept
{
    if (intervals.empty())
        return int (root + 12 * std::int64_t (octave));

    const auto n = std::int64_t (intervals.size());
    // Degree -1 of a seven-note scale gives shift -1 and index 6.
    const auto shift = floorDiv (degree, n);
    const auto index = size_t (degree - shift * n);
    return int (root + 12 * (std::int64_t (octave) + shift) + intervals[index]);
}
} // namespace zarpo
