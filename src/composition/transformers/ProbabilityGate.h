#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/Transformer.h"

namespace zarpo
{
/** Lets each note-on through by chance; note-offs always pass. */
class ProbabilityGate : public Transformer
{
public:
    ProbabilityGate();

    bool hasNonDeterministicBehavior() const override { return true; }
    /** One draw per note-on: it passes when the probability is above the draw. [clock] */
    bool transformNote (NoteEvent& event) override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<float> probability { 0.5f };   // also the parameter "probability", 0 to 1
};
} // namespace zarpo
