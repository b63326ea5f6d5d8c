/*
 * Moves the conductor state along with the beat position. A call first glides the energy, then
 * works out which chord step the beat lies in, and picks a new degree only when that step is past
 * lastChordStep, from a progression's table or by a weighted draw.
 */
#include "core/Conductor.h"

#include "composition/ChordProgressionLibrary.h"
#include "composition/HarmonyRules.h"
#include "composition/RandomDraws.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zarpo
{
void Conductor::prepare()
{
    ChordProgressionLibrary::getProgressions();
}

// Real-time: [clock] --------------------------------------------------------
void Conductor::advance (ConductorState& state, double seconds, double currentBeat, int beatsPerBar,
                         bool minorKey, std::mt19937_64& rng) noexcept
{
    if (! state.enabled)
        return;

    // Half the gap per second: a 0.01 s step closes 0.5 % of what is left, and the clamp keeps a
    // step over 2 s from overshooting.
    const auto glide = (float) std::clamp (0.5 * seconds, 0.0, 1.0);
    const auto energy = state.energy.load();
    state.energy = energy + (state.targetEnergy - energy) * glide;

    const auto barsPerChord = (double) std::max (state.harmonicRhythmBars.load(), 0.25f);
    // With 4 beats per bar and 0.5 bars per chord, beat 9 gives 9 / 4 / 0.5 = 4.5, so step 4.
    const auto step = std::floor (currentBeat / (double) std::max (1, beatsPerBar) / barsPerChord);
    if (! std::isfinite (step))
        return;

    // The first step seen is only recorded, so starting in mid-song keeps the current chord.
    if (state.lastChordStep < 0.0)
    {
        state.lastChordStep = step;
        return;
    }
    if (step <= state.lastChordStep)
        return;

    state.lastChordStep = step;
    auto degree = state.chordDegree;

    const auto templateIndex = state.progressionTemplate.load();
    const auto& progressions = ChordProgressionLibrary::getProgressions();
    if (templateIndex >= 0 && templateIndex < (int) progressions.size())
    {
        const auto& degrees = ChordProgressionLibrary::getByIndex (templateIndex).degrees;
        if (! degrees.empty())
        {
            const auto length = (double) degrees.size();
            // Taken from the position, not counted up: step 9 of a four-chord progression is entry
            // 1, even when steps were skipped.
            const auto entry = std::fmod (step, length);
            degree = degrees[(size_t) std::clamp (entry, 0.0, length - 1.0)];
        }
    }
    else
    {
        // The weighted pick over the key's row, with the weights in storage of our own so the
        // clock thread allocates nothing; the draw is the one a weighted choice makes.
        const auto candidates = HarmonyRules::getNextChordCandidates (state.chordDegree, minorKey);
        std::array<float, 16> weights {};
        const auto count = std::min (candidates.size(), weights.size());
        for (size_t i = 0; i < count; ++i)
            weights[i] = candidates[i].second;
        if (count > 0)
            degree = candidates[random::weightedIndex (rng, std::span<const float> (weights.data(), count))].first;
    }

    // Table and draw both pass here, so the next row lookup gets a degree of 1 to 7.
    state.chordDegree = std::clamp (degree, 1, 7);
}
} // namespace zarpo
