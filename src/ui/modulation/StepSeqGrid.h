#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zarpo
{
class ModulationMatrix;
class StepSequencerSource;

/** The step values of a step sequencer as bars around a centre line, drawn with the mouse. [msg] */
class StepSeqGrid : public juce::Component, private juce::Timer
{
public:
    static constexpr int pollRateHz = 20;

    /** The source is found by id in the matrix on every use; neither is owned. */
    StepSeqGrid (ModulationMatrix* matrix, const juce::Uuid& sourceId);
    ~StepSeqGrid() override;

    void setAccent (juce::Colour newAccent);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** What each 20 Hz tick does: repaints when the playing step moved. */
    void pollCurrentStep();

private:
    void timerCallback() override { pollCurrentStep(); }
    StepSequencerSource* findSource() const;
    void editAt (juce::Point<float> position);

    ModulationMatrix* const matrix;
    const juce::Uuid sourceId;
    juce::Colour accent = juce::Colours::white;
    int lastPaintedStep = -1;
    std::vector<float> shownSteps;  // what the last paint drew, kept for a source that went
    int shownCurrentStep = -1;
};
} // namespace zarpo
