#pragma once

#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/SourceCardBase.h"

namespace zarpo
{
class MiniNotationSource;

/** The card of a mini-notation source: the pattern line, its rate in cycles per beat and smoothing. [msg] */
class MiniNotationSourceCard : public SourceCardBase
{
public:
    static constexpr int bodyHeight = 76;

    MiniNotationSourceCard (MiniNotationSource* source, ModulationMatrix* matrix);

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    juce::TextEditor patternEditor;
    CaptionedKnob rateKnob { "Rate", "Cycles per beat" }, smoothingKnob { "Smooth", "Smoothing" };

private:
    /** Return and focus loss hand the whole line over; typing alone changes nothing. */
    void commitText();

    MiniNotationSource* const pattern;
};
} // namespace zarpo
