/*
 * Shows one step sequencer for editing: a drawn step grid above two knobs and a smoothing toggle.
 * The constructor fills the controls from the source it is given, which must not be null. After
 * that, each control callback and refreshFromSource look the source up again and do nothing when
 * it is not found. A refresh picks up colour and smoothing, while the knobs keep what the
 * constructor or the user set.
 */
#include "ui/modulation/StepSeqSourceCard.h"

#include "modulation/StepSequencerSource.h"
#include "ui/glyphs/LiveScopeStrip.h"

namespace zarpo
{
StepSeqSourceCard::StepSeqSourceCard (StepSequencerSource* sourceToShow, ModulationMatrix* owningMatrix)
    : SourceCardBase (sourceToShow, owningMatrix), sequencer (sourceToShow)
{
    grid = std::make_unique<StepSeqGrid> (owningMatrix, sourceToShow->id);
    addAndMakeVisible (*grid);
    grid->setAccent (sequencer->getColour());

    addAndMakeVisible (rateKnob);
    setupKnob (rateKnob.knob, 0.25, 16.0, 0.25, sequencer->rate.load(), "Steps per beat");
    rateKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<StepSequencerSource>())
            s->rate.store ((float) rateKnob.knob.getValue());
    };

    addAndMakeVisible (stepsKnob);
    setupKnob (stepsKnob.knob, 1.0, 32.0, 1.0, sequencer->getNumSteps(), "Number of steps");
    stepsKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<StepSequencerSource>())
        {
            s->setNumSteps ((int) stepsKnob.knob.getValue()); // resizes under the matrix lock
            grid->repaint();
        }
    };

    addAndMakeVisible (smoothToggle);
    smoothToggle.setText (juce::String::charToString (0x222b));
    smoothToggle.setTooltip ("Smooth between steps");
    smoothToggle.setAccent (sequencer->getColour());
    smoothToggle.onClick = [this]
    {
        if (auto* s = findSourceAs<StepSequencerSource>())
        {
            s->smooth.store (! s->smooth.load());
            // The toggle shows the value read back from the source, so its look follows the stored
            // flag.
            smoothToggle.setActive (s->smooth.load());
        }
    };

    getScope().setBipolar (true);
    smoothToggle.setActive (sequencer->smooth.load());
}

StepSeqSourceCard::~StepSeqSourceCard()
{
    // The grid is a public owning pointer, so nothing may use it once this has run.
    grid.reset(); // its timer stops in its destructor, before anything else of the card goes
}

void StepSeqSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    auto* s = findSourceAs<StepSequencerSource>();
    if (s == nullptr)
        return;
    grid->setAccent (s->getColour());
    smoothToggle.setAccent (s->getColour());
    smoothToggle.setActive (s->smooth.load());
}

// The heights 80 + 4 + 40 add up to the 124 of bodyHeight, so changing one means changing the
// other. The row uses 60 + 4 + 60 + 4 + 44 = 172 px of width, and the toggle ends up 40 by 24
// after its reduction.
void StepSeqSourceCard::layoutBody (juce::Rectangle<int> body)
{
    grid->setBounds (body.removeFromTop (80));
    body.removeFromTop (4);
    auto row = body.removeFromTop (40);
    rateKnob.setBounds (row.removeFromLeft (60));
    row.removeFromLeft (4);
    stepsKnob.setBounds (row.removeFromLeft (60));
    row.removeFromLeft (4);
    smoothToggle.setBounds (row.removeFromLeft (44).reduced (2, 8));
}
} // namespace zarpo
