#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/Transformer.h"

namespace zarpo
{
/** Shifts every note by a number of semitones; each note-off leaves with the pitch its note-on
    was sent with, even when the shift changed in between. */
class TransposeTransformer : public Transformer
{
public:
    TransposeTransformer();

    /** [clock] */
    bool transformNote (NoteEvent& event) override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<int> semitones { 0 };          // also the parameter "semitones", -48 to 48

private:
    PerPitchFifo<std::uint8_t> sentPitches;
};
} // namespace zarpo
