#pragma once

#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/StepSeqGrid.h"

#include <memory>

namespace zarpo
{
class StepSequencerSource;

/** The card of a step sequencer: the drawn step grid, its rate, step count and glide. [msg] */
class StepSeqSourceCard : public SourceCardBase
{
public:
    static constexpr int bodyHeight = 124;

    StepSeqSourceCard (StepSequencerSource* source, ModulationMatrix* matrix);
    ~StepSeqSourceCard() override;

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    std::unique_ptr<StepSeqGrid> grid;
    CaptionedKnob rateKnob { "Rate", "Steps per beat" }, stepsKnob { "Steps", "Number of steps" };
    GlyphToggle smoothToggle;

private:
    StepSequencerSource* const sequencer;
};
} // namespace zarpo
