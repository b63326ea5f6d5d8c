/*
 * Puts three mode toggles and two knobs on a random source's card. An edit looks the source up by
 * id and writes to it with store(), so it does nothing once the source has left the matrix. In the
 * other direction, refreshFromSource() lets the base class update the frame first, then recolours
 * the toggles and lights the stored mode.
 */
#include "ui/modulation/RandomSourceCard.h"

#include "modulation/RandomSource.h"
#include "ui/glyphs/LiveScopeStrip.h"

namespace zarpo
{
RandomSourceCard::RandomSourceCard (RandomSource* sourceToShow, ModulationMatrix* owningMatrix)
    : SourceCardBase (sourceToShow, owningMatrix), random (sourceToShow)
{
    // The index in both arrays is the number stored in the source's mode (0 sample and hold, 1
    // smooth, 2 noise), so the two must keep the same order.
    const juce::String texts[] = { "S/H", juce::String::charToString (0x223f), "N" };
    const char* const tips[] = { "Sample & Hold", "Smooth", "Noise" };
    for (int i = 0; i < 3; ++i)
    {
        auto* t = modeToggles.add (new GlyphToggle());
        addAndMakeVisible (t);
        t->setText (texts[i]);
        t->setTooltip (tips[i]);
        t->setAccent (random->getColour());
        t->onClick = [this, i]
        {
            if (auto* s = findSourceAs<RandomSource>())
            {
                s->mode.store (i);
                showMode (i);
            }
        };
    }

    addAndMakeVisible (rateKnob);
    setupKnob (rateKnob.knob, 0.25, 16.0, 0.25, random->rate.load(), "Triggers per beat");
    rateKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<RandomSource>())
            s->rate.store ((float) rateKnob.knob.getValue());
    };

    addAndMakeVisible (smoothKnob);
    setupKnob (smoothKnob.knob, 0.0, 1.0, 0.01, random->smoothness.load(), "Smoothness");
    smoothKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<RandomSource>())
            s->smoothness.store ((float) smoothKnob.knob.getValue());
    };

    getScope().setBipolar (true);
    showMode (random->mode.load());
}

// Lights one toggle and clears the rest; a mode outside 0 to 2 leaves none lit.
void RandomSourceCard::showMode (int mode)
{
    for (int i = 0; i < modeToggles.size(); ++i)
        modeToggles[i]->setActive (i == mode);
}

void RandomSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    auto* s = findSourceAs<RandomSource>();
    if (s == nullptr)
        return;
    for (auto* t : modeToggles)
        t->setAccent (s->getColour());
    showMode (s->mode.load());
}

void RandomSourceCard::layoutBody (juce::Rectangle<int> body)
{
    auto modeRow = body.removeFromTop (28);
    // Integer division: a body 200 px wide gives cells of 66 px and leaves 2 px free at the right.
    const int cell = body.getWidth() / 3;
    for (auto* t : modeToggles)
        t->setBounds (modeRow.removeFromLeft (cell).reduced (2));
    body.removeFromTop (4);
    auto row = body.removeFromTop (40);
    rateKnob.setBounds (row.removeFromLeft (body.getWidth() / 2).reduced (4, 0));
    smoothKnob.setBounds (row.reduced (4, 0));
}
} // namespace zarpo
