#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/CompositionNode.h"
#include "composition/GeneratorRules.h"
#include "composition/Note.h"
#include "composition/RhythmPattern.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace zarpo
{
class Pattern;
class Rhythm;
struct ConductorState;

/** The rule-based composer: draws motives of scale degrees, plays them on a rhythm and shapes each
    pitch by contour, register, harmony and phrase tension, from the active one of up to 16 states.

    process runs on the clock thread under connectionLock and allocates nothing once its working
    lists are reserved (the constructor does so). State, rule and tree operations take the same
    recursive lock; learning and variations run on the message thread and hold it throughout. */
class Generator : public CompositionNode
{
public:
    static constexpr int maxStates = 16;
    static constexpr int maxMotiveNotes = 8;

    struct ActiveNote
    {
        Note note;
        double endBeat = 0.0;       // generator beat at which the note-off is due
    };

    struct VisualState
    {
        int activeNotes = 0;
        double phase = 0.0;         // 0 to 1 through the library pattern named by the state
    };

    Generator();
    ~Generator() override;

    //==============================================================================
    bool acceptsControlInput() const override;
    int getActivityCounter() const override;    // [any] atomic
    int getNumStates() const override;
    int getActiveStateIndex() const override;
    /** Ends the sounding notes and restarts playing from beat 0 with a new motive. */
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    void deleteState (int index) override;
    bool hasNonDeterministicBehavior() const override;
    /** Freezing also keeps the motive and its four counters, put back at every loop wrap. */
    void setFrozen (bool shouldBeFrozen) override;

    /** One clock step of deltaBeats. [clock] under connectionLock, no allocation */
    void process (double deltaBeats) override;
    /** Back to beat 0 with a new motive; ends the sounding notes. Takes connectionLock. */
    void reset() override;

    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    //==============================================================================
    // Rule setters: copy the whole record into the active state, under connectionLock.
    void setScaleRule (const ScaleRule& rule);
    void setRhythmRule (const RhythmRule& rule);
    void setHarmonyRule (const HarmonyRule& rule);
    void setDynamicsRule (const DynamicsRule& rule);
    void setContourRule (const ContourRule& rule);
    void setMotiveRule (const MotiveRule& rule);
    void setPhraseRule (const PhraseRule& rule);

    /** Sets scale and root of every state in use; the degree weights stay. */
    void applyScaleToAllStates (const juce::String& scaleName, int rootNote);

    GeneratorState& getActiveGeneratorState() noexcept { return states[(size_t) activeState]; }
    const GeneratorState& getActiveGeneratorState() const noexcept { return states[(size_t) activeState]; }

    /** Read by the canvas without a lock. [any] atomic */
    VisualState getVisualState() const noexcept;

    /** The chord the state plays over: the conductor's (1 to 7) while followed and enabled, else
        the state's own degree. [clock, or msg under the lock] */
    int effectiveChordDegree() const noexcept;

    /** Note-off for every sounding note, under connectionLock. */
    void sendAllNoteOffs();

    //==============================================================================
    // Learning and variations. [msg] each holds connectionLock throughout.
    /** Takes scale, range, rhythm, dynamics, contour, motive and phrase from the pattern's active
        state; an empty pattern changes nothing. Parameters stay. */
    void learnFromPattern (const Pattern& pattern);
    /** Takes rhythm, dynamics and phrase length from the rhythm's active state. */
    void learnFromRhythm (const Rhythm& rhythm);
    /** Plays lengthBeats from the start with the node's seed, collecting the note-ons into a new
        pattern (starts taken modulo the length). The node's beat is put back afterwards; its
        motive, phrase and counters stay where the capture left them. A length that is not a
        finite number captures nothing. */
    Pattern captureAsPattern (double lengthBeats);
    /** Adds up to count captured variations, each with its own seed, as states of target. The
        seeds follow baseSeed; 0 takes the node's seed (a draw of its generator when that is 0).
        With a baseSeed the node's seed and generator are put back afterwards. */
    void generateVariationsToPattern (Pattern& target, int count, double lengthBeats, std::uint64_t baseSeed = 0);
    /** Adds up to count seeded variations of target's active hits as new states of target; the
        seeds follow baseSeed as for patterns. */
    void generateVariationsToRhythm (Rhythm& target, int count, double lengthBeats, std::uint64_t baseSeed = 0);

    //==============================================================================
    // The steps of process, public for the editor's previews and tests. [clock]
    void generateMotive() noexcept;
    void developMotiveInPlace (MotiveRule::DevelopmentMode mode) noexcept;
    Note generateNoteFromMotive (double onsetBeat, const RhythmPattern& pattern) noexcept;
    float getTensionAtPhrasePosition() const noexcept;
    void updateChordProgression() noexcept;

    //==============================================================================
    std::array<GeneratorState, maxStates> states;
    // Changed on the clock thread (a Sequencer, a scene) and read by the canvas while it draws.
    RelaxedAtomic<int> numStates { 1 };
    RelaxedAtomic<int> activeState { 0 };
    double loopLength = 4.0;                // beats; 0 or less never wraps
    bool followConductor = false;
    ConductorState* conductor = nullptr;    // the project's, not owned; read on the clock thread
    int lastConductorDegree = -1;
    double beat = 0.0;
    double lastBeat = 0.0;
    std::function<void (const NoteEvent&)> onNoteEvent;

    // Playing state, clock side (or msg under the lock).
    std::vector<ActiveNote> activeNotes;
    int lastDegree = 0;
    int contourNoteIndex = 0;
    std::vector<MotiveNote> motive;
    std::vector<MotiveNote> previousMotive;
    int motivePosition = 0;
    int motiveCycles = 0;
    int sequenceOffset = 0;
    int motiveAnchor = 0;
    std::vector<MotiveNote> frozenMotive;
    std::array<int, 4> frozenCounters {};   // motivePosition, motiveCycles, sequenceOffset, motiveAnchor
    double phraseBeat = 0.0;
    bool resting = false;
    double restRemaining = 0.0;
    std::array<int, 8> pitchHistory {};
    int historyCount = 0;
    int historyWrite = 0;
    int voiceLeadNotes = 0;

private:
    static constexpr size_t reservedActiveNotes = 512;

    float param (const char* paramId) const noexcept;
    bool conductorActive() const noexcept;
    void flushNoteOffs() noexcept;
    void processActiveNotes() noexcept;
    void advancePhrase (double delta) noexcept;
    void renewMotive() noexcept;
    const RhythmPattern& rhythmForStep() noexcept;
    void playOnset (double onset, float probability, float accent, const RhythmPattern& pattern) noexcept;
    double generateDuration() noexcept;
    float generateVelocity() noexcept;
    int applyRegisterStability (int pitch) const noexcept;
    int applyVoiceLeading (int pitch) noexcept;
    int applyMetricAwareness (int pitch, double onset, const RhythmPattern& pattern) const noexcept;
    int currentChordRootPitch (int octave) const noexcept;
    void restartPlaying() noexcept;
    void publishDisplay() noexcept;

    // written by clock (or msg under the lock), read by the canvas
    std::atomic<int> displayActiveNotes { 0 };
    std::atomic<double> displayBeat { 0.0 };

    // clock only: sized in the constructor
    RhythmPattern lSystemRhythm, densityRhythm, nestedRhythm;
    std::vector<float> weightScratch;
};
} // namespace zarpo
