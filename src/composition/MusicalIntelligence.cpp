/*
 * Scores beat positions and pitches with fixed tables and finds the chord tone closest to a pitch.
 * The functions do not call one another and keep no state, so each result depends only on the
 * arguments.
 */
#include "composition/MusicalIntelligence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zarpo
{
namespace
{
    bool near (double value, double target) noexcept { return std::abs (value - target) <= 0.001; }

    bool hasInterval (const Scale& scale, int interval) noexcept
    {
        return std::find (scale.intervals.begin(), scale.intervals.end(), interval) != scale.intervals.end();
    }
} // namespace

float MusicalIntelligence::getMetricStrength (double beatPosition, double /*patternLength*/) noexcept
{
    // The remainder keeps the sign, so beat -1 becomes 3 after the shift.
    double p = std::fmod (beatPosition, 4.0);
    if (p < 0.0)
        p += 4.0;

    // A position just short of the next bar, such as 3.9995, counts as its downbeat; the eighth
    // test below does the same at 0.5.
    if (near (p, 0.0) || near (p, 4.0))
        return 1.0f;
    if (near (p, 2.0))
        return 0.8f;
    if (near (p, 1.0) || near (p, 3.0))
        return 0.6f;
    const double withinEighth = std::fmod (p, 0.5);
    if (near (withinEighth, 0.0) || near (withinEighth, 0.5))
        return 0.3f;
    return 0.1f;
}

int MusicalIntelligence::nearestChordTone (int pitch, int chordRoot, const Scale& scale, int minPitch, int maxPitch) noexcept
{
    const int third = (hasInterval (scale, 3) && ! hasInterval (scale, 4)) ? 3 : 4;
    const int tones[] = { 0, third, 7 };

    std::int64_t bestDistance = 999;
    int result = pitch;
    for (const int tone : tones)
    {
        // For a root of 7 the fifth is 14, which wraps to 2; the octave loop then visits every
        // register from the bottom.
        const auto k = (std::int64_t (chordRoot) + tone) % 12;
        for (int octave = 0; octave <= 10; ++octave)
        {
            const auto candidate = k + 12 * octave;
            if (candidate < minPitch)
                continue;
            // Candidates rise with the octave, so none after this one can fit.
            if (candidate > maxPitch)
                break;
            const auto distance = std::llabs (candidate - pitch);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                result = int (candidate);
            }
        }
    }
    return result;
}

float MusicalIntelligence::calculateTension (int pitch, int keyRoot, const Scale& scale, int chordRoot) noexcept
{
    const bool inScale = scale.containsPitch (pitch, keyRoot);
    // 0 to 11 for non-negative arguments; a negative argument's remainder is folded back so that
    // every interval class finds its row.
    const int intervalClass = int (std::llabs (std::int64_t (pitch % 12) - chordRoot % 12) % 12);

    float inScaleValue = 0.0f, outOfScaleValue = 0.5f;     // unison, fourth, fifth
    // Classes adding up to 12 share a row, so it makes no difference which of the two notes is
    // higher. Class 1 scores 0.3 inside the scale and 0.8 outside.
    switch (intervalClass)
    {
        case 1: case 2: case 10: case 11: inScaleValue = 0.3f; outOfScaleValue = 0.8f; break;
        case 3: case 4: case 8: case 9:   inScaleValue = 0.1f; outOfScaleValue = 0.6f; break;
        case 6:                           inScaleValue = 0.4f; outOfScaleValue = 0.9f; break;
        default:                          break;
    }
    const float value = inScale ? inScaleValue : outOfScaleValue;
    return std::min (value, 1.0f);
}
} // namespace zarpo
