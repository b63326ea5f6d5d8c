#pragma once

#include "composition/GeneratorRules.h"
#include "composition/MusicalProfile.h"
#include "composition/Note.h"

#include <cstdint>
#include <vector>

namespace zarpo::generatorstyle
{
/*  What a Generator takes from analysed material, and the seeded drum variations it writes.
    Pure functions on values. [any] */

/** The 64-bit golden-ratio step between the seeds of successive variations. */
constexpr std::uint64_t seedStep = 0x9E3779B97F4A7C15ull;

/** Nothing was found to learn from: no continuations and no degree weights. */
bool isEmptyProfile (const MusicalProfile& profile) noexcept;

/** Probabilities, durations (when found), library pattern by density, dynamics and phrase length. */
void applyRhythmicProfile (const MusicalProfile& profile, GeneratorState& state);

/** Everything of applyRhythmicProfile plus scale, root and register, degree weights, contour and
    motive length. */
void applyMelodicProfile (const MusicalProfile& profile, GeneratorState& state);

/** One drum variation of baseNotes: velocity nudges, a chance of drops, ghost notes a quarter
    beat later (only before lengthBeats), sorted by start. All draws come from an MT19937-64
    seeded with seed, so the same seed and intensity give the same notes. */
std::vector<Note> makeRhythmVariation (const std::vector<Note>& baseNotes, std::uint64_t seed, float intensity,
                                       double lengthBeats);
} // namespace zarpo::generatorstyle
