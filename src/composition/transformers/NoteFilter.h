#pragma once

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

    int minPitch = 0;
    int maxPitch = 127;
    float minVelocity = 0.0f;
    float maxVelocity = 1.0f;
};
} // namespace zarpo
