#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/MusicalProfile.h"
#include "composition/transformers/SoundingNotes.h"
#include "composition/transformers/Transformer.h"

#include <atomic>
#include <vector>

namespace zarpo
{
/** Learns a style from its inputs (port 1 only learns), pulls passing notes toward it and composes notes of its own. */
class StyleLearner : public Transformer
{
public:
    static constexpr int maxOrder = 8;

    StyleLearner();
    ~StyleLearner() override;

    bool hasNonDeterministicBehavior() const override { return true; }

    /** Composes in mode Generate and ends composed notes once their length has passed. [clock] */
    void process (double deltaBeats) override;
    /** Ends every composed note, forgets the history and the learn input; keeps the model. */
    void reset() override;
    juce::ValueTree getState() const override;
    /** Reads the settings (order at most 8) and the saved model. [msg] */
    void setState (const juce::ValueTree& tree) override;

    /** Learns a note-on of the learn input; passes nothing on. [clock] */
    void receiveLearnNoteEvent (const NoteEvent& event) override;
    /** Learns and/or moves the note toward the model by mode; always true. [clock] */
    bool transformNote (NoteEvent& event) override;

    /** Asks for the model to be cleared at the next clock tick or main-input note. Never blocks. [msg] */
    void clearModel();
    /** Replaces the model by the analysis of the notes; an empty list changes nothing. [msg] */
    void learnFromNotes (const std::vector<Note>& notes);

    /** The nearest well-used pitch class, weighted by distance, in the pitch's own octave. */
    int transformPitchToStyle (int pitch) const noexcept;
    /** The next composed pitch, which joins the history. [clock] */
    int generatePitchFromModel() noexcept;
    /** The next composed length in beats. [clock] */
    double generateDurationFromModel() noexcept;
    /** The next composed velocity, 0.01 to 1. [clock] */
    float generateVelocityFromModel() noexcept;

    /** A copy of the model, taken under the lock. [msg] */
    MusicalProfile getModel() const;
    bool isModelEmpty() const noexcept;
    bool isLearnInputActive() const noexcept { return learnInputActive.load(); }
    const SoundingNotes& getSoundingNotes() const noexcept { return soundingNotes; }

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<int> order { 2 };              // notes that key a continuation
    RelaxedAtomic<int> mode { 3 };               // 0 Learn, 1 Generate, 2 Transform, 3 Both
    RelaxedAtomic<float> temperature { 0.5f };   // also the parameter "temperature", 0 to 1
    RelaxedAtomic<float> similarity { 0.7f };    // also the parameter "similarity", 0 to 1

private:
    void learn (const Note& note);
    /** transformPitchToStyle with modelLock already held. */
    int styleTarget (int pitch) const noexcept;
    void serveClearRequest() noexcept;
    void appendToHistory (const Note& note) noexcept;
    int getUsableOrder() const noexcept;
    /** Frees a model the clock thread cleared. [msg] */
    void freeRetiredModel();

    // Held only for short steps: the message thread analyses and builds trees outside it and only
    // swaps or copies inside, and a model cleared on the clock thread is freed by the message thread.
    mutable juce::SpinLock modelLock;
    // guarded by modelLock
    MusicalProfile model;
    MusicalProfile retiredModel;            // a cleared model waiting for the message thread
    std::vector<Note> history;              // reserved; only the last notes can ever be read
    MultiDimContext lookupKey;              // reserved; the key of each composed pitch

    std::atomic<bool> clearRequested { false };
    std::atomic<bool> learnInputActive { false };

    // clock only, under the clock lock
    double beatAccumulator = 0.0;
    PerPitchFifo<std::uint8_t> sentPitches;
    SoundingNotes soundingNotes;
};
} // namespace zarpo
