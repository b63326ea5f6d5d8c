#pragma once

#include "composition/CompositionNode.h"
#include "core/RelaxedAtomic.h"
#include "composition/Note.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zarpo
{
class Pattern;

/** One drum hit: a position in beats from the start of its state and a velocity 0 to 1. */
struct DrumHit
{
    double start = 0.0;
    float velocity = 0.8f;

    /** Hits order by start alone. */
    bool operator< (const DrumHit& other) const noexcept { return start < other.start; }
};

/** One drum lane: the note it plays and its hits, sorted by start after every edit that adds. */
struct DrumLane
{
    int midiNote = 36;
    std::vector<DrumHit> hits;
};

/** The drum grid: up to 16 states of eight lanes, swept on the clock into quarter-beat notes.

    Editing and state operations take connectionLock (re-entrant) when the node has one; process
    runs on the clock thread with that lock held. getState takes no lock.
*/
class Rhythm : public CompositionNode
{
public:
    static constexpr int numLanes = 8;
    static constexpr int maxStates = 16;
    static constexpr std::array<int, numLanes> defaultNotes { 36, 38, 42, 46, 39, 45, 49, 51 };
    static constexpr double hitBeats = 0.25;         // length of every note a hit plays
    static constexpr double matchToleranceBeats = 0.01;

    struct RhythmState
    {
        RhythmState() noexcept;

        std::array<DrumLane, numLanes> lanes;
        double length = 4.0;        // beats
        double loopStart = 0.0;     // beats
        double loopEnd = -1.0;      // beats; negative stands for the length
        int outputRouting = 0;      // 0 all outputs, 1 one output per lane (port = lane index)
        bool songGenerated = false; // written by a song generation, which may remove it again
    };

    /** A sounding note: as sent at note-on, with the beats left until its note-off. */
    struct ActiveNote
    {
        Note note;
        double remainingBeats = 0.0;
        int port = 0;
    };

    struct VisualState
    {
        int activeNotes = 0;
        double position = 0.0;      // playhead as a fraction 0 to 1 of the length
    };

    Rhythm();
    ~Rhythm() override;

    //==============================================================================
    bool acceptsControlInput() const override { return true; }
    int getActivityCounter() const override;
    int getNumStates() const override { return numStates; }
    int getActiveStateIndex() const override { return activeState; }
    /** Silences the node and restarts the new state from its loop start. Called from
        onLoopComplete inside process, the new state starts at the boundary itself and keeps
        the rest of that step. */
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    void deleteState (int index) override;

    //==============================================================================
    // Editing of the active state; lane indices outside 0 to 7 are ignored.
    void setHit (int lane, double beat, float velocity);
    void toggleHit (int lane, double beat);
    void removeHit (int lane, double beat);
    void clearLane (int lane);
    void clearAllLanes();
    /** Callers hold the lock. */
    void sortLaneHits (int lane);
    void setLaneNote (int lane, int note);
    /** 60 for a lane index outside 0 to 7. */
    int getLaneNote (int lane) const;

    /** Records a played note at beat (wrapped into the state's length) in the lane that plays it,
        or the first empty lane, or lane 7. Does nothing when the length is not above 0. */
    void recordHit (int midiNote, float velocity, double beat);

    /** Adds a state of the given length built from the notes' pitches, starts and velocities;
        returns its index, or -1 when 16 states exist. The active state stays. */
    int addStateFromHits (const std::vector<Note>& notes, double length);

    /** Rebuilds the active state from the pattern's active state (its length and each note's
        start, pitch and velocity), as importNotes does. Holds the clock lock for the whole call. */
    void importFromPattern (const Pattern& pattern);

    /** Rebuilds the active state from a pattern's notes over length beats: distinct pitches take
        the lane whose default note they are, then the lowest free lanes (the rest are dropped).
        Loop bounds and routing stay. */
    void importNotes (const std::vector<Note>& notes, double length);

    //==============================================================================
    /** [clock] under the lock; allocates nothing while fewer than reservedActiveNotes sound. */
    void process (double deltaBeats) override;
    /** Note-offs for every sounding note, then the playhead goes to the loop start. */
    void reset() override;
    /** Note-offs for every sounding note through onNoteEvent (nothing when it is empty). */
    void sendAllNoteOffs();
    /** The playhead and sounding count as last published by the clock; takes no lock. [any] */
    VisualState getVisualState() const noexcept;

    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    //==============================================================================
    static constexpr size_t reservedActiveNotes = 1024;

    std::array<RhythmState, maxStates> states;
    // Changed on the clock thread (a Sequencer, a scene) and read by the canvas while it draws.
    RelaxedAtomic<int> numStates { 1 };
    RelaxedAtomic<int> activeState { 0 };
    std::function<void (const NoteEvent&)> onNoteEvent;
    double playheadPosition = 0.0;
    double lastPosition = 0.0;
    std::vector<ActiveNote> activeNotes;

private:
    RelaxedAtomic<double> publishedPosition { 0.0 };   // 0 to 1 of the length
    RelaxedAtomic<int> publishedActiveNotes { 0 };

    RhythmState& active() noexcept { return states[(size_t) activeState]; }
    const RhythmState& active() const noexcept { return states[(size_t) activeState]; }
    static bool isLane (int lane) noexcept { return lane >= 0 && lane < numLanes; }
    void advance (double deltaBeats);
    /** Copies the playhead fraction and sounding count where other threads read them whole. */
    void publishVisualState() noexcept;
    static double loopEndOf (const RhythmState& s) noexcept { return s.loopEnd >= 0.0 ? s.loopEnd : s.length; }

    void processHitsInRange (double from, double to);
    void sweepRange (const RhythmState& s, double from, double to);
    void updateActiveNotes (double deltaBeats);
    static void readSlot (RhythmState& slot, const juce::ValueTree& tree);

    // clock lock: counts setActiveState calls, so process can tell a switch made from the loop
    // callback
    std::uint32_t stateSwitches = 0;
};
} // namespace zarpo
