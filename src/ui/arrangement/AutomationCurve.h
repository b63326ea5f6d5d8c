#pragma once

#include "modulation/AutomationSource.h"

#include <vector>

namespace zarpo::automationcurve
{
/** The curve of a sorted breakpoint copy at a beat, as the lanes and the song strip draw it:
    before the first point its value, after the last the last's; between neighbours by the mode
    (0 linear, 1 step, 2 smooth), 0 for any other mode; 0 without points. */
float valueAt (const std::vector<AutomationSource::Breakpoint>& points, int mode, double beat) noexcept;
} // namespace zarpo::automationcurve
