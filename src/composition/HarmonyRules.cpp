/*
 * Answers harmony questions from constant tables and plain pitch arithmetic. Chord degrees select
 * a row of weighted successors, while membership and voicing work on semitone distances from a
 * root. The octave helpers serve the case with no previous voicing; otherwise voiceLead searches a
 * few octaves of each tone for the one closest to what sounded before.
 */
#include "composition/HarmonyRules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace zarpo
{
namespace
{
    using Candidate = HarmonyRules::Candidate;
    using Row = std::span<const Candidate>;

    // The weights of each row add up to 1 and run from largest to smallest, and none of the seven
    // degrees lists itself as its successor. An edit should keep the sum, for example 0.25 + 0.25
    // + 0.2 + 0.15 + 0.15 here.
    constexpr Candidate major1[] = { { 4, 0.25f }, { 5, 0.25f }, { 6, 0.2f }, { 2, 0.15f }, { 3, 0.15f } };
    constexpr Candidate major2[] = { { 5, 0.4f }, { 7, 0.25f }, { 4, 0.2f }, { 1, 0.15f } };
    constexpr Candidate major3[] = { { 6, 0.35f }, { 4, 0.25f }, { 2, 0.2f }, { 1, 0.2f } };
    constexpr Candidate major4[] = { { 5, 0.35f }, { 1, 0.25f }, { 2, 0.2f }, { 7, 0.2f } };
    constexpr Candidate major5[] = { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.15f }, { 3, 0.15f } };
    constexpr Candidate major6[] = { { 2, 0.3f }, { 4, 0.25f }, { 5, 0.25f }, { 1, 0.2f } };
    constexpr Candidate major7[] = { { 1, 0.5f }, { 3, 0.25f }, { 6, 0.15f }, { 5, 0.1f } };

    constexpr Candidate minor1[] = { { 4, 0.3f }, { 5, 0.25f }, { 6, 0.2f }, { 3, 0.15f }, { 7, 0.1f } };
    constexpr Candidate minor2[] = { { 5, 0.4f }, { 7, 0.3f }, { 1, 0.2f }, { 4, 0.1f } };
    constexpr Candidate minor3[] = { { 4, 0.3f }, { 6, 0.3f }, { 1, 0.2f }, { 7, 0.2f } };
    constexpr Candidate minor4[] = { { 5, 0.35f }, { 1, 0.25f }, { 7, 0.2f }, { 2, 0.2f } };
    constexpr Candidate minor5[] = { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.2f }, { 7, 0.1f } };
    constexpr Candidate minor6[] = { { 4, 0.3f }, { 5, 0.25f }, { 2, 0.25f }, { 7, 0.2f } };
    constexpr Candidate minor7[] = { { 1, 0.4f }, { 3, 0.3f }, { 6, 0.2f }, { 4, 0.1f } };

    constexpr Candidate fallback[] = { { 1, 0.5f }, { 4, 0.25f }, { 5, 0.25f } };

    constexpr std::array<Row, 7> majorRows { Row (major1), Row (major2), Row (major3), Row (major4), Row (major5), Row (major6), Row (major7) };
    constexpr std::array<Row, 7> minorRows { Row (minor1), Row (minor2), Row (minor3), Row (minor4), Row (minor5), Row (minor6), Row (minor7) };

    // Moves p by whole octaves, computed at once rather than one octave per loop turn, so that
    // far-off ranges cost nothing; the result is the one the step-by-step rule gives.
    std::int64_t raiseToAtLeast (std::int64_t p, std::int64_t low) noexcept
    {
        // Adding 11 before the division rounds the octave count up: p 50 with low 60 gives 21 / 12
        // = 1 octave and 62, while p 48 lands exactly on 60.
        return p < low ? p + 12 * ((low - p + 11) / 12) : p;
    }

    std::int64_t lowerToAtMost (std::int64_t p, std::int64_t high) noexcept
    {
        return p > high ? p - 12 * ((p - high + 11) / 12) : p;
    }
} // namespace

std::span<const Candidate> HarmonyRules::getNextChordCandidates (int currentDegree, bool minorMode) noexcept
{
    if (currentDegree < 1 || currentDegree > 7)
        return Row (fallback);
    return (minorMode ? minorRows : majorRows)[size_t (currentDegree - 1)];
}

std::vector<Candidate> HarmonyRules::getNextChordProbabilities (int currentDegree, bool minorMode)
{
    const auto row = getNextChordCandidates (currentDegree, minorMode);
    return { row.begin(), row.end() };
}

bool HarmonyRules::noteInChord (int pitch, int chordRoot, const ChordType& chord) noexcept
{
    // Widening to 64 bits keeps the subtraction from overflowing. The remainder takes the sign of
    // the difference, so pitch 59 over root 60 gives -1, which the next step turns into 11.
    auto pc = int ((std::int64_t (pitch) - chordRoot) % 12);
    if (pc < 0)
        pc += 12;
    return std::find (chord.intervals.begin(), chord.intervals.end(), pc) != chord.intervals.end();
}

std::vector<int> HarmonyRules::voiceLead (const std::vector<int>& previousVoicing, int root, const ChordType& chord,
                                          int lowPitch, int highPitch)
{
    std::vector<int> voicing;
    voicing.reserve (chord.intervals.size());

    if (previousVoicing.empty())
    {
        for (const int interval : chord.intervals)
        {
            // The upper limit is applied last and wins when the range is narrower than an octave:
            // 59 in 60..65 rises to 71, then drops back to 59.
            const auto p = lowerToAtMost (raiseToAtLeast (std::int64_t (root) + interval, lowPitch), highPitch);
            voicing.push_back (int (p));
        }
        return voicing;
    }

    for (const int interval : chord.intervals)
    {
        const std::int64_t base = std::int64_t (root) + interval;
        std::int64_t winner = base;
        // -1 means that no octave was in range yet; if that lasts, winner remains the unshifted
        // base, even outside the limits.
        std::int64_t bestDistance = -1;
        for (const std::int64_t candidate : { base - 12, base, base + 12, base + 24 })
        {
            if (candidate < lowPitch || candidate > highPitch)
                continue;
            for (const int voice : previousVoicing)
            {
                const auto distance = std::llabs (candidate - voice);
                // The strict comparison keeps the first of two equally near octaves, which is the
                // lower one because candidates ascend. With previous voices 60, 64, 67 and range
                // 48..84, a base of 72 becomes 60 at distance 0.
                if (bestDistance < 0 || distance < bestDistance)
                {
                    bestDistance = distance;
                    winner = candidate;
                }
            }
        }
        voicing.push_back (int (winner));
    }
    std::sort (voicing.begin(), voicing.end());
    return voicing;
}
} // namespace zarpo
