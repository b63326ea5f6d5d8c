#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** A named set of pitch classes, as semitones above a root, with the pitch operations of all
    melodic code. A root is a pitch class 0 to 11 or a full MIDI note: only pitch - root matters.
    Nothing is clamped to 0..127 and nothing allocates. [any] */
struct Scale
{
    juce::String name;
    juce::String category;
    std::vector<int> intervals;     // 0 to 11, ascending, starting with 0

    bool containsPitch (int pitch, int root) const noexcept;

    /** Index in intervals of the pitch's class relative to the root, or -1 when not in the scale. */
    int getScaleDegree (int pitch, int root) const noexcept;

    /** The pitch itself when in the scale, else the nearest scale pitch; halfway goes to the
        lower tone, except that the root reached upward across the octave wins its tie. */
    int quantizePitch (int pitch, int root) const noexcept;

    /** Degrees 0 to n-1 lie in the octave that starts at root + 12 * octave; larger and negative
        degrees continue into the octaves above and below. */
    int getPitchForDegree (int degree, int root, int octave) const noexcept;
};
} // namespace zarpo
