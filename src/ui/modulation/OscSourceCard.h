#pragma once

#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/SourceCardBase.h"

namespace zarpo
{
class OscSource;

/** The card of an OSC source: the followed address (typed or learnt), input range, smoothing, polarity. [msg] */
class OscSourceCard : public SourceCardBase
{
public:
    static constexpr int bodyHeight = 114;

    OscSourceCard (OscSource* source, ModulationMatrix* matrix);

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    juce::TextEditor addressEditor;
    juce::TextButton learnButton { "Learn" };
    juce::Slider rangeMinSlider, rangeMaxSlider;
    CaptionedKnob smoothingKnob { "Smooth", "Smoothing" };
    GlyphToggle bipolarToggle;

private:
    /** Stored as typed: an empty address follows nothing. */
    void commitAddress();

    OscSource* const osc;
};
} // namespace zarpo
