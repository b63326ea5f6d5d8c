#pragma once

#include "core/RelaxedAtomic.h"

#include "composition/transformers/Transformer.h"

namespace zarpo
{
/** Rescales note-on velocities as velocity x scale + offset, kept within 0 to 1. */
class VelocityScaler : public Transformer
{
public:
    VelocityScaler();

    /** [clock] */
    bool transformNote (NoteEvent& event) override;
    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    // Settings the clock thread reads: written on msg (editor, setState), atomic (relaxed),
    // so each is read whole without the clock lock.
    RelaxedAtomic<float> scale { 1.0f };         // also the parameter "scale", 0 to 2
    RelaxedAtomic<float> offset { 0.0f };        // also the parameter "offset", -1 to 1
};
} // namespace zarpo
