#pragma once

#include "composition/Note.h"
#include "core/RelaxedAtomic.h"

#include <cstdint>

#include <vector>

namespace zarpo
{
/** One live playhead of a Pattern: the active state's lane settings, its position and the notes
    it has started and not yet ended.

    The settings, enabled and pendingChange may be written by the editor on the message thread
    between steps; position, movingForward and soundingCount are read by the editor and the canvas
    while the clock moves them. The rest belongs to the clock thread.
*/
struct PlayheadLane
{
    struct ActiveNote
    {
        Note note;                  // exactly as sent in the note-on
        double remainingBeats = 0.0;
        std::uint32_t startStep = 0; // the clock step it started in; it ends in a later one
    };

    enum PendingChange
    {
        noChange = 0,
        enableAtNextBeat = 1,
        disableAtNextBeat = 2
    };

    PlayheadLane() { activeNotes.reserve (128); }

    RelaxedAtomic<bool> enabled { false };
    RelaxedAtomic<int> pendingChange { noChange };
    RelaxedAtomic<float> speedRatio { 1.0f };      // lane beats per clock beat
    RelaxedAtomic<int> direction { 0 };            // 0 forward, 1 reverse, 2 pendulum, else standing
    RelaxedAtomic<int> pitchOffset { 0 };          // semitones
    RelaxedAtomic<bool> inverted { false };        // pitch p becomes 120 - p
    RelaxedAtomic<float> velocityScale { 1.0f };
    RelaxedAtomic<bool> looping { true };

    RelaxedAtomic<double> position { 0.0 };        // beats from the pattern's start
    double lastPosition = 0.0;
    RelaxedAtomic<bool> movingForward { true };
    bool bounced = false;
    double bouncePoint = 0.0;

    std::vector<ActiveNote> activeNotes;            // in start order
    RelaxedAtomic<int> soundingCount { 0 };        // activeNotes.size() as last published by the clock
};
} // namespace zarpo
