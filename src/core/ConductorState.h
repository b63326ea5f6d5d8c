#pragma once

#include <atomic>

namespace zarpo
{
/** The project's conductor: a chord and an energy that Generators follow while it is enabled.
    Read by the Generators and moved by the project tick on the clock thread. */
struct ConductorState
{
    std::atomic<bool> enabled { false };
    int chordDegree = 1;                            // scale degree 1 to 7
    std::atomic<float> harmonicRhythmBars { 1.0f }; // bars per chord, at least 0.25 in effect
    std::atomic<int> progressionTemplate { -1 };    // built-in progression, or chords by chance
    std::atomic<float> energy { 0.5f };
    float densityFactor = 1.0f;
    std::atomic<double> lastChordStep { -1.0 };     // negative: none seen yet; set back by msg
    float targetEnergy = 0.5f;                      // energy glides toward it
    std::atomic<int> sectionRole { -1 };            // the playing song section's role, -1 = none
};
} // namespace zarpo
