#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** A rhythm to lay notes on: hits with an onset in beats, a chance to sound and an accent
    (velocity factor), plus the loop length. The three lists always have the same length. */
struct RhythmPattern
{
    juce::String name;
    std::vector<double> onsets;         // beats from the pattern start, in playing order
    std::vector<float> probabilities;   // 0 to 1
    std::vector<float> accents;         // 0 to 1
    double lengthBeats = 4.0;

    int size() const noexcept { return int (onsets.size()); }

    /** Empties the lists, keeping their storage. */
    void clearHits() noexcept
    {
        onsets.clear();
        probabilities.clear();
        accents.clear();
    }

    void addHit (double onsetBeats, float probability, float accent)
    {
        onsets.push_back (onsetBeats);
        probabilities.push_back (probability);
        accents.push_back (accent);
    }
};
} // namespace zarpo
