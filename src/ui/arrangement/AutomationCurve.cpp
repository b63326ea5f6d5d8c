/*
 * Evaluates a sorted breakpoint list at one beat: outside the points the end values hold, and
 * inside a binary search finds the two neighbours to interpolate.
 */
#include "ui/arrangement/AutomationCurve.h"

#include <algorithm>

namespace zarpo::automationcurve
{
float valueAt (const std::vector<AutomationSource::Breakpoint>& points, int mode, double beat) noexcept
{
    if (points.empty())
        return 0.0f;
    if (points.size() == 1 || beat <= points.front().beat)
        return points.front().value;
    if (beat >= points.back().beat)
        return points.back().value;

    // The neighbour after the beat: the first point whose beat lies above it.
    const auto next = std::upper_bound (points.begin(), points.end(), beat,
                                        [] (double b, const AutomationSource::Breakpoint& p) { return b < p.beat; });
    // The early returns leave only beats strictly between the first and last point, so next is
    // neither begin() nor end().
    const auto& q = *next;
    const auto& p = *(next - 1);
    if (q.beat == p.beat)
        return p.value;
    const auto t = (float) ((beat - p.beat) / (q.beat - p.beat));
    switch (mode)
    {
        case 0: return p.value + t * (q.value - p.value);
        case 1: return p.value;
        // Eases in and out: from 0 to 1, t = 0.25 gives 0.0625 * 2.5 = 0.15625.
        case 2: return p.value + (q.value - p.value) * t * t * (3.0f - 2.0f * t);
        default: return 0.0f;
    }
}
} // namespace zarpo::automationcurve
