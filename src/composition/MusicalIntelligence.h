#pragma once

#include "composition/RandomDraws.h"
#include "composition/Scale.h"

#include <algorithm>
#include <vector>

namespace zarpo
{
/** Musical rules of thumb as numbers: weighted choice, metric weight, nearest chord tone,
    tension and humanizing. No state; randomness comes only from the caller's generator, which is
    advanced. Nothing allocates. [any, one thread per generator at a time] */
class MusicalIntelligence
{
public:
    /** A weighted random item. No items: a default item, nothing drawn. Weights not matching the
        items in number: the first item, nothing drawn. Otherwise one unit float. */
    template <typename T, typename Engine = random::Generator>
    static T selectWeighted (const std::vector<T>& items, const std::vector<float>& weights, Engine& rng)
    {
        if (items.empty())
            return T {};
        if (weights.size() != items.size())
            return items.front();
        return items[random::weightedIndex (rng, weights)];
    }

    /** 1.0 on beat 0 of a 4-beat bar, 0.8 on beat 2, 0.6 on beats 1 and 3, 0.3 on the other
        eighths, 0.1 elsewhere, within 0.001 beats. The pattern length does not enter. */
    static float getMetricStrength (double beatPosition, double patternLength) noexcept;

    /** The root, third or fifth of the triad on chordRoot within minPitch..maxPitch nearest to
        pitch (ties: root, then third, then fifth, lower octave first); pitch when none is in range.
        The scale decides the third: minor when it holds 3 but not 4. */
    static int nearestChordTone (int pitch, int chordRoot, const Scale& scale, int minPitch, int maxPitch) noexcept;

    /** 0 to 1: how much the pitch pulls against the chord root, more outside the key's scale. */
    static float calculateTension (int pitch, int keyRoot, const Scale& scale, int chordRoot) noexcept;

    /** velocity plus normal noise of deviation 0.1 per unit of amount, clamped to 0..1. Always draws. */
    template <typename Engine = random::Generator>
    static float humanizeVelocity (float velocity, float amount, Engine& rng) noexcept
    {
        const float n = random::normalFloat (rng);
        const float result = n * (amount * 0.1f) + velocity;
        return result < 0.0f ? 0.0f : std::min (result, 1.0f);
    }

    /** time (beats) plus normal noise of deviation 0.03 beats per unit of amount; not clamped. */
    template <typename Engine = random::Generator>
    static double humanizeTiming (double timeBeats, float amount, Engine& rng) noexcept
    {
        const double n = random::normalDouble (rng);
        return n * (double (amount) * 0.03) + timeBeats;
    }
};
} // namespace zarpo
