#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/Transformer.h"

namespace zarpo
{
/** Keeps the note-ons inside a pitch and velocity window (bounds inclusive); note-offs pass. */
class NoteFilter : public Transformer
{
public:
    NoteFilter();

    /** [clock] */
    bool transformNote (NoteEvent& event) override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<int> minPitch { 0 };
    RelaxedAtomic<int> maxPitch { 127 };
    RelaxedAtomic<float> minVelocity { 0.0f };
    RelaxedAtomic<float> maxVelocity { 1.0f };
};
} // namespace zarpo
