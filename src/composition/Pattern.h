#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/CompositionNode.h"
#include "composition/Note.h"
#include "composition/PlayheadLane.h"

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace zarpo
{
/** The piano-roll source: up to 16 states of notes, four playhead lanes that play the active state,
    and a mutation engine that rewrites the notes at every loop.

    State, note and tree operations take connectionLock (re-entrant); process runs on the clock
    thread under the same lock and allocates nothing once storage is reserved (reserveStorage).
*/
class Pattern : public CompositionNode
{
public:
    static constexpr int maxStates = 16;
    static constexpr int numLanes = 4;
    /** Mutation adds notes to a state only while it holds fewer than this many. */
    static constexpr size_t maxMutatedNotes = 1024;

    struct LaneConfig
    {
        bool enabled = false;
        float speedRatio = 1.0f;
        int direction = 0;          // 0 forward, 1 reverse, 2 pendulum, any other value stands still
        int pitchOffset = 0;
        bool inverted = false;
        float velocityScale = 1.0f;
        bool looping = true;
    };

    struct MutationConfig
    {
        bool enabled = false;
        float pitchDrift = 0.0f;        // chance per note and pass that its pitch moves
        float timingDrift = 0.0f;       // start shifts by at most timingDrift / 8 beats
        float velocityDrift = 0.0f;     // velocity changes by at most 0.3 * velocityDrift
        float noteDrop = 0.0f;          // chance per note and pass that it is removed
        float noteAdd = 0.0f;           // chance per pass that one note is added
        float driftAccumulation = 0.0f; // below 0.5 each pass starts from the baseline
        int maxPitchDeviation = 7;      // semitones from the baseline pitch
    };

    struct PatternState
    {
        std::vector<Note> notes;
        double length = 4.0;            // beats
        double loopStart = 0.0;
        double loopEnd = -1.0;          // negative: the loop ends at length
        std::array<LaneConfig, numLanes> lanes { LaneConfig { true }, LaneConfig {}, LaneConfig {}, LaneConfig {} };
        MutationConfig mutation;
        int outputRouting = 0;          // 0 every output, 1 lane i leaves through source port i
        bool songGenerated = false;     // written by a song generation, which may remove it again
        std::vector<Note> mutationBaseline;     // never saved
    };

    struct LaneVisualState
    {
        double position = 0.0;          // 0 to 1 of the state's length
        int activeNoteCount = 0;
        bool movingForward = true;
    };

    /** The lane colours as opaque ARGB: white, red, cyan, yellow. */
    static constexpr std::array<std::uint32_t, numLanes> laneColours { 0xffffffffu, 0xffff7f7fu, 0xff7fffffu, 0xffffff7fu };

    Pattern();
    Pattern (const Pattern& other);
    Pattern (Pattern&& other) noexcept;
    Pattern& operator= (const Pattern& other);
    Pattern& operator= (Pattern&& other) noexcept;
    ~Pattern() override;

    //==============================================================================
    bool acceptsControlInput() const override;
    int getActivityCounter() const override;     // sounding notes of all lanes [any]
    int getNumStates() const override;
    int getActiveStateIndex() const override;
    /** Sends note-offs for the sounding notes and restarts the lanes at the new loop start. */
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    void deleteState (int index) override;
    void setRandomSeed (std::uint64_t seed) override;
    bool hasNonDeterministicBehavior() const override;
    void process (double deltaBeats) override;
    void reset() override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    /** Adds a state holding the notes (sorted) and length; -1 when 16 states are in use. */
    int addStateFromNotes (const std::vector<Note>& newNotes, double length);

    //==============================================================================
    // Notes of the active state, under connectionLock.
    void addNote (const Note& note);
    /** Appends the notes to the active state and sorts it once, all under one hold of the lock:
        the same list as adding them one by one, without a sort per note. */
    void addNotes (const std::vector<Note>& newNotes);
    void removeNote (unsigned int index);
    void clearNotes();
    void sortNotes();
    /** Records a live note at beat (taken into the state's length), at least 1/16 beat long. */
    void recordNote (int pitch, float velocity, double beat, double duration);

    //==============================================================================
    // Transforms of the active state into a new one-state pattern named after this one.
    Pattern transpose (int semitones) const;
    Pattern reverse() const;
    Pattern stretch (double factor) const;
    Pattern quantize (double grid) const;

    void saveLaneConfigsToState();
    void loadLaneConfigsFromState();

    //==============================================================================
    // Playback, the steps of process. [clock]
    void applyPendingLaneChanges (double previousBeat, double newBeat) noexcept;
    void processPart (double deltaBeats, bool landOnLoopEnd) noexcept;
    /** Beats of process until lane 0 reaches its loop end, or -1 when it is not heading there. */
    double beatsUntilLoopEnd() const noexcept;
    void processLane (PlayheadLane& lane, double deltaBeats, int laneIndex, bool landOnLoopEnd) noexcept;
    void processLaneNotesInRange (PlayheadLane& lane, double from, double to, int laneIndex) noexcept;
    void updateLaneActiveNotes (PlayheadLane& lane, double advance, int laneIndex) noexcept;

    /** Notes of the active state whose place in the pattern lies in [from, to), in list order. */
    std::vector<const Note*> getNotesInRange (double from, double to) const;
    Note transformNote (const Note& note, const PlayheadLane& lane) const noexcept;
    /** A note-off for every sounding note, when onNoteEvent is set. */
    void sendAllNoteOffs() noexcept;
    std::array<LaneVisualState, numLanes> getLaneVisualStates() const;

    /** One mutation pass over the active state (called by lane 0 at its wrap). [clock] */
    void applyMutation() noexcept;
    void captureMutationBaseline();
    void resetToBaseline();

    /** Sizes the clock thread's working lists for the notes of every state. Every operation
        here calls it; code that edits states[...].notes directly calls it afterwards. [msg] */
    void reserveStorage();

    /** Sorts by start; a start that is not a number sorts last, so damaged data cannot break the sort. */
    static void sortNotesByStart (std::vector<Note>& notes) noexcept;

    //==============================================================================
    juce::SpinLock noteListLock;            // held while a note list is copied or exchanged
    std::array<PatternState, maxStates> states;
    /** The part song generation wrote this pattern as (an ElementRole), -1 for the user's own;
        a generated pad's close chords would otherwise read as a melody. Saved; not copied. */
    int createdForRole = -1;
    // Changed on the clock thread (a Sequencer, a scene) and read by the canvas while it draws.
    RelaxedAtomic<int> numStates { 1 };
    RelaxedAtomic<int> activeState { 0 };
    std::array<PlayheadLane, numLanes> lanes;
    std::function<void (const NoteEvent&)> onNoteEvent;
    bool loopCompleted = false;
    std::mt19937_64 mutationRng { 42 };
    double currentBeat = 0.0;               // beats given to process since the last reset
    std::uint32_t stepCount = 0;            // process calls, to tell the notes a step started

private:
    void copyPlaybackFrom (const Pattern& other);
    void collectNotesInRange (double from, double to) noexcept;
    void sendNoteOff (const PlayheadLane& lane, const Note& note, int laneIndex) noexcept;
    void silenceLane (PlayheadLane& lane, int laneIndex) noexcept;
    Pattern makeTransformed (const juce::String& suffix, double length, std::vector<Note> notes) const;

    // clock only: sized on the message thread by reserveStorage
    std::vector<const Note*> rangeScratch;
    std::vector<Note> mutationWork, mutationBase;
};
} // namespace zarpo
