#pragma once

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

    float scale = 1.0f;         // also the parameter "scale", 0 to 2
    float offset = 0.0f;        // also the parameter "offset", -1 to 1
};
} // namespace zarpo
