#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/SoundingNotes.h"
#include "composition/transformers/Transformer.h"

#include <vector>

namespace zarpo
{
/** Plays the held notes one after another on its own clock, in one of six patterns over one or
    more octaves, each note lasting a gate fraction of the step. The input is never forwarded. */
class Arpeggiator : public Transformer
{
public:
    enum PatternKind { Up = 0, Down = 1, UpDown = 2, DownUp = 3, Random = 4, Order = 5 };

    static constexpr int maxOctaveRange = 4;
    static constexpr std::size_t maxHeldNotes = 128;

    Arpeggiator();

    bool hasNonDeterministicBehavior() const override { return true; }

    /** Updates the held notes; always false. A pitch beyond the first 128 held ones is ignored. [clock] */
    bool transformNote (NoteEvent& event) override;
    /** Ends notes whose gate has passed, then plays every step that falls due. [clock] */
    void process (double deltaBeats) override;
    /** Ends every sounding note and forgets the held ones. */
    void reset() override;
    juce::ValueTree getState() const override;
    /** Reads the settings, octave range at most 4; the sequence keeps its shape until the next
        held-note change. */
    void setState (const juce::ValueTree& tree) override;

    /** Builds the playing order from the held notes, pattern and octave range. Allocates nothing. */
    void rebuildSequence() noexcept;
    /** The pitch the next step would play, advancing the position; -1 with nothing to play. */
    int getNextNote() noexcept;

    const std::vector<int>& getSequence() const noexcept { return sequence; }
    /** The index into the sequence of the next step. [any] */
    std::size_t getCurrentStepIndex() const noexcept { return sequenceIndex.load(); }
    /** Copies the sequence into out when the clock lock is free at once; false (out untouched)
        while the clock holds it. Never waits. [msg] */
    bool tryCopySequence (std::vector<int>& out) const;
    const std::vector<int>& getHeldNotes() const noexcept { return heldNotes; }
    const SoundingNotes& getSoundingNotes() const noexcept { return soundingNotes; }

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<int> pattern { Up };
    RelaxedAtomic<double> rate { 0.25 };         // beats per step; also the parameter "rate", 0.0625 to 2
    RelaxedAtomic<int> octaveRange { 1 };
    RelaxedAtomic<float> gateLength { 0.8f };    // fraction of the step each note sounds

private:
    void playStep (double stepRate);

    // Reserved at construction to their largest sizes; they never grow past that.
    std::vector<int> heldNotes;     // arrival order, no duplicates
    std::vector<int> sequence;
    RelaxedAtomic<std::size_t> sequenceIndex { 0 };    // the clock moves it, the canvas reads it
    double stepAccumulator = 0.0;
    SoundingNotes soundingNotes;
};
} // namespace zarpo
