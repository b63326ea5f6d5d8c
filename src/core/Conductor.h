#pragma once

#include "core/ConductorState.h"

#include <random>

namespace zarpo
{
/** Moves the project's conductor each clock step: the energy glides toward its target and, at each
    chord boundary, the chord steps along a built-in progression or by the key's likely next chords.
    [clock] Allocates nothing. */
class Conductor
{
public:
    /** seconds: the step's length; currentBeat: the position at the step's start. Nothing while the
        state is disabled; moves the chord at most once per call, drawing from rng only when the chord
        is chosen by probability. */
    /** Builds the chord tables the clock thread will read, so its first chord change allocates
        nothing. [msg] */
    static void prepare();

    static void advance (ConductorState& state, double seconds, double currentBeat, int beatsPerBar,
                         bool minorKey, std::mt19937_64& rng) noexcept;
};
} // namespace zarpo
