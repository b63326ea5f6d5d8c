/*
 * Stateless arithmetic for shaping a melody: one function reweights candidate degrees around the
 * last one played, another turns a phrase position into tension, and two more find a pitch's
 * nearest octave to a mean and move a pitch part of the way to a target. Results depend on the
 * arguments alone, and only the weights are changed in place.
 */
#include "composition/GeneratorMelody.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zarpo::generatormelody
{
namespace
{
float shapeBias (int shape, int j, int dist, float position) noexcept
{
    switch (shape)
    {
        case 1: return j > 0 ? 1.0f : (j == 0 ? 0.0f : -0.5f);
        case 2: return j < 0 ? 1.0f : (j == 0 ? 0.0f : -0.5f);
        case 3:
            if (position < 0.5f)
                return j > 0 ? 1.0f : -0.3f;
            return j < 0 ? 1.0f : -0.3f;
        case 4:
            if (position < 0.5f)
                return j < 0 ? 1.0f : -0.3f;
            return j > 0 ? 1.0f : -0.3f;
        case 5: return dist <= 1 ? 1.0f : (dist == 2 ? 0.3f : -0.3f);
        case 6:
        {
            // Positive in the first half, so rising steps gain, then negative, so falling ones do;
            // a repeat (j of 0) gets -s.
            const float s = std::sin (6.28318f * position);
            return j > 0 ? s : -s;
        }
        default: return 0.0f;
    }
}
} // namespace

void applyContourBias (std::span<float> weights, const ContourRule& rule, int lastDegree, float position) noexcept
{
    const int n = int (weights.size());
    if (n < 2)
        return;

    for (int c = 0; c < n; ++c)
    {
        const int j = c - lastDegree;
        const int dist = std::abs (j);
        float b = shapeBias (rule.shape, j, dist, position);
        if (dist > rule.maxLeap)
            b -= 1.0f;
        if (dist > 2)
            b -= (1.0f - rule.stepBias) * float (dist - 2) * 0.2f;
        // With shape 1, strength 1, maxLeap 3 and stepBias 0.5, a rise of 4 gives b = 1 - 1 - 0.2
        // = -0.2, a factor of 0.8. The 0.01 floor stops a strong penalty from zeroing a weight or
        // turning it negative.
        weights[(size_t) c] *= std::max (1.0f + b * rule.strength, 0.01f);
    }
}

float tensionAt (const PhraseRule& rule, double phraseBeat) noexcept
{
    // Negated so that a NaN length also takes this exit, before the division.
    if (! (rule.phraseLength > 0.0))
        return 0.5f;

    const float t = (float) std::clamp (phraseBeat / rule.phraseLength, 0.0, 1.0);
    switch (rule.tensionArc)
    {
        case 0: return 0.5f;
        case 1: return t;
        case 2: return 1.0f - t;
        case 3: return 0.5f + 0.5f * std::sin (6.28318f * t);
        // Peaks at 1 three quarters through, then falls four times as fast as t grows, reaching 0
        // at the end.
        case 4: return t < 0.75f ? t / 0.75f : 1.0f - 4.0f * (t - 0.75f);
        default: return 0.5f;
    }
}

int registerTarget (int pitch, int meanPitch) noexcept
{
    const int pitchClass = pitch % 12;
    // Keeps candidates within 127: 7 + 120 fits, 8 + 120 does not. Relies on pitch not being
    // negative.
    const int lastOctave = pitchClass <= 7 ? 10 : 9;
    int best = pitchClass;
    long bestDistance = std::labs (long (pitchClass) - meanPitch);
    for (int k = 1; k <= lastOctave; ++k)
    {
        const int candidate = pitchClass + 12 * k;
        const long distance = std::labs (long (candidate) - meanPitch);
        // Strict, so a tie keeps the lower octave: pitch 60 with mean 66 stays 60, not 72.
        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

int blendPitch (int pitch, int target, float amount) noexcept
{
    const float mixed = float (pitch) * (1.0f - amount) + float (target) * amount;
    // Converting NaN or infinity to int is undefined, so a non-finite amount falls back to the
    // unblended pitch.
    if (! std::isfinite (mixed))
        return std::clamp (pitch, 0, 127);
    return (int) std::clamp (std::round (mixed), 0.0f, 127.0f);
}
} // namespace zarpo::generatormelody
