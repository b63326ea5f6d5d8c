#pragma once

#include "composition/Note.h"
#include "ui/canvas/NodeComponent.h"

#include <array>
#include <vector>

namespace zarpo
{
class Pattern;

/** The box of a Pattern: a miniature of the active state's notes and the four lane playheads. [msg] */
class PatternNodeComponent : public NodeComponent
{
public:
    explicit PatternNodeComponent (Pattern* patternToShow);

    juce::Point<float> getOutputPortPosition (int port) const override;
    int getNumInputPorts() const override { return 1; }
    /** 4 while the active state routes each lane to its own output, else 1. */
    int getNumOutputPorts() const override;
    void updateVisualState() override;
    juce::Colour getNodeColour() const override;
    void paintNode (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The lane playheads. */
    void paintMoving (juce::Graphics&, juce::Rectangle<float> content) override;
    /** The notes and the state's length. */
    std::optional<juce::uint64> getContentDigest() override;

private:
    struct Lane
    {
        double position = 0.0;
        int soundingNotes = 0;
        bool forward = true;
    };

    /** The active state's notes into noteCopy, unless the clock holds them just now. */
    void copyNotes();

    Pattern* pattern = nullptr;
    std::array<Lane, 4> lanes {};
    // The notes as last copied; kept while the clock holds the note list, so a box never waits.
    std::vector<Note> noteCopy;
    int copiedForPaint = -1;   // the paint whose digest made noteCopy
};
} // namespace zarpo
