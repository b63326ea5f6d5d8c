/*
 * Edits one mini-notation source through a line of text and two knobs. Typed text stays in the
 * editor until commitText sends it on, while the knobs write to the source as they move.
 * refreshFromSource carries text the other way, from the source into the editor.
 */
#include "ui/modulation/MiniNotationSourceCard.h"

#include "modulation/MiniNotationSource.h"
#include "ui/glyphs/LiveScopeStrip.h"

namespace zarpo
{
MiniNotationSourceCard::MiniNotationSourceCard (MiniNotationSource* sourceToShow, ModulationMatrix* owningMatrix)
    : SourceCardBase (sourceToShow, owningMatrix), pattern (sourceToShow)
{
    addAndMakeVisible (patternEditor);
    patternEditor.setMultiLine (false, true);
    patternEditor.setReturnKeyStartsNewLine (false);
    patternEditor.setText (pattern->patternText, false);
    patternEditor.onReturnKey = [this] { commitText(); };
    patternEditor.onFocusLost = [this] { commitText(); };

    addAndMakeVisible (rateKnob);
    setupKnob (rateKnob.knob, 0.1, 16.0, 0.01, pattern->rate.load(), "Cycles per beat");
    rateKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<MiniNotationSource>())
            s->rate.store ((float) rateKnob.knob.getValue());
    };

    addAndMakeVisible (smoothingKnob);
    setupKnob (smoothingKnob.knob, 0.0, 1.0, 0.01, pattern->smoothing.load(), "Smoothing");
    smoothingKnob.knob.onValueChange = [this]
    {
        if (auto* s = findSourceAs<MiniNotationSource>())
            s->smoothing.store (juce::jlimit (0.0f, 1.0f, (float) smoothingKnob.knob.getValue()));
    };

    getScope().setBipolar (false);
    getScope().repaint();
}

// Return followed by a loss of focus commits twice, the second time with the same text.
void MiniNotationSourceCard::commitText()
{
    if (auto* s = findSourceAs<MiniNotationSource>())
        s->setPatternText (patternEditor.getText());
}

void MiniNotationSourceCard::refreshFromSource()
{
    SourceCardBase::refreshFromSource();
    auto* s = findSourceAs<MiniNotationSource>();
    // The text is set only when it differs, so a refresh that brings nothing new leaves the
    // editor's caret and selection alone.
    if (s != nullptr && patternEditor.getText() != s->patternText)
        patternEditor.setText (s->patternText, false);
}

void MiniNotationSourceCard::layoutBody (juce::Rectangle<int> body)
{
    patternEditor.setBounds (body.removeFromTop (28));
    body.removeFromTop (4);
    auto row = body.removeFromTop (40);
    // The second knob takes whatever the first leaves, so an odd pixel goes to smoothing: 201
    // splits into 100 and 101.
    rateKnob.setBounds (row.removeFromLeft (body.getWidth() / 2).reduced (4, 0));
    smoothingKnob.setBounds (row.reduced (4, 0));
}
} // namespace zarpo
