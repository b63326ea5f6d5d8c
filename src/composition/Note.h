#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zarpo
{
/** One note, shared by everything that makes or takes notes. Times are in beats. */
struct Note
{
    double start = 0.0;
    double duration = 1.0;
    int pitch = 60;
    float velocity = 0.8f;      // 0 to 1
    int channel = 1;            // counted from 1
    double timingOffset = 0.0;
    float velocityVar = 0.0f;
    float aftertouch = 0.0f;    // per-note pressure, 0 to 1
    float pressure = 0.0f;      // channel pressure, 0 to 1
    float slide = 0.0f;         // controller 74, 0 to 1
    float pitchBend = 0.0f;     // fraction of the instrument's bend range, -1 to 1

    /** Notes order by start alone. */
    bool operator< (const Note& other) const noexcept { return start < other.start; }

    /** A "Note" tree; the expression keys are written only when they carry a value. */
    juce::ValueTree toValueTree() const;
    /** Reads a "Note" tree: defaults for missing keys, nothing clamped. */
    static Note fromValueTree (const juce::ValueTree& tree);
};

/** One note event passed between nodes, by const reference and synchronously. [clock] */
struct NoteEvent
{
    Note note;
    bool noteOn = true;
    double beat = 0.0;      // the emitting node's playhead position
    int port = 0;           // the lane it comes from (Pattern 0-3, Rhythm 0-7), else 0
};
} // namespace zarpo
