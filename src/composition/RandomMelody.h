#pragma once

#include "composition/Note.h"

#include <random>
#include <vector>

/** A fresh scale melody for the Pattern editor's randomizer: notes on a half- or quarter-beat
    grid, weighted towards strong degrees and the middle octave. [any, one thread per generator] */
namespace zarpo::randommelody
{
/** The key a melody is drawn in. */
struct Key
{
    juce::String scaleName;     // a scale library name; unknown names play as "Major"
    int root = 0;               // pitch class 0 to 11
};

/** The key drawn from the weighted scale table and a uniform root. */
Key drawKey (std::mt19937_64& rng);

/** Notes in step order over lengthBeats (channel 1, no expression). The draws per step are
    placement, degree, octave, velocity, jitter and duration multiplier, after the step and the
    density. A length shorter than one step gives no notes. */
std::vector<Note> makeNotes (double lengthBeats, const Key& key, std::mt19937_64& rng);
} // namespace zarpo::randommelody
