#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/Transformer.h"

namespace zarpo
{
/** Jitters the timing offset and velocity of each note-on; a humanized note never falls silent. */
class Humanize : public Transformer
{
public:
    Humanize();

    bool hasNonDeterministicBehavior() const override { return true; }
    /** Two draws per note-on, timing first. [clock] */
    bool transformNote (NoteEvent& event) override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<float> timingAmount { 0.1f };      // also the parameter "timing", 0 to 1; 1 moves up to 0.05 beats
    RelaxedAtomic<float> velocityAmount { 0.1f };    // also the parameter "velocity", 0 to 1; 1 moves up to 0.2
};
} // namespace zarpo
