#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/Transformer.h"

namespace zarpo
{
/** Shifts each note-on by a random interval; its note-off leaves with the same pitch. */
class RandomTranspose : public Transformer
{
public:
    RandomTranspose();

    bool hasNonDeterministicBehavior() const override { return true; }
    /** One uniform integer draw per note-on. [clock] */
    bool transformNote (NoteEvent& event) override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<int> minSemitones { -12 };     // also the parameter "minSemi", -24 to 24
    RelaxedAtomic<int> maxSemitones { 12 };      // also the parameter "maxSemi", -24 to 24

private:
    PerPitchFifo<std::uint8_t> sentPitches;
};
} // namespace zarpo
