#pragma once

#include "composition/Note.h"
#include "composition/Pattern.h"

#include <random>
#include <vector>

namespace zarpo::patternmutation
{
/** One mutation pass: rewrites working (the current notes) against the baseline, drawing from rng
    in a fixed order so a given generator state always gives the same notes. The result is sorted.
    Allocation-free while working has room for the baseline and one added note. [clock] */
void mutate (std::vector<Note>& working, const std::vector<Note>& baseline,
             const Pattern::MutationConfig& config, double length, std::mt19937_64& rng) noexcept;
} // namespace zarpo::patternmutation
