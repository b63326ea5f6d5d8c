#pragma once

#include "composition/ChordType.h"

#include <span>
#include <utility>
#include <vector>

namespace zarpo
{
/** Fixed harmonic rules: likely next chords in a major or minor key, chord membership and voice
    leading. No state. [any] */
class HarmonyRules
{
public:
    using Candidate = std::pair<int, float>;    // chord degree 1 to 7, probability

    /** A new list of the next-chord candidates for a degree, in the fixed order a weighted pick
        walks; degrees outside 1 to 7 get the fallback row 1, 4, 5. */
    static std::vector<Candidate> getNextChordProbabilities (int currentDegree, bool minorMode);

    /** The same row as a view of the constant table, for the clock thread: no allocation. */
    static std::span<const Candidate> getNextChordCandidates (int currentDegree, bool minorMode) noexcept;

    /** True when (pitch - chordRoot) mod 12 is one of the chord's intervals. */
    static bool noteInChord (int pitch, int chordRoot, const ChordType& chord) noexcept;

    /** One pitch per chord interval in or near lowPitch..highPitch. Without a previous voicing
        each tone is moved by octaves into the range, in interval order; with one, each tone takes
        the in-range octave nearest to any previous voice and the result is sorted ascending. */
    static std::vector<int> voiceLead (const std::vector<int>& previousVoicing, int root, const ChordType& chord,
                                       int lowPitch, int highPitch);
};
} // namespace zarpo
