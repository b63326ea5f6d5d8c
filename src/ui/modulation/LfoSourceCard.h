#pragma once

#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/WaveformGlyph.h"

namespace zarpo
{
class LFOSource;

/** The card of an LFO: wave shape, free rate or tempo division, phase and polarity. [msg] */
class LfoSourceCard : public SourceCardBase
{
public:
    static constexpr int bodyHeight = 76;

    LfoSourceCard (LFOSource* source, ModulationMatrix* matrix);

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    juce::OwnedArray<WaveformGlyph> waveGlyphs;
    GlyphToggle hzToggle, syncToggle;
    CaptionedKnob rateKnob { "Rate", "Rate (Hz)" };
    juce::ComboBox divisionBox;
    CaptionedKnob phaseKnob { "Phase", "Phase" };
    GlyphToggle bipolarToggle, unipolarToggle;

private:
    /** Lights the glyph, rate mode and polarity toggles as the source has them. */
    void updateState();
    void setSyncMode (int mode);
    void setUnipolar (bool shouldBeUnipolar);

    LFOSource* const lfo;
};
} // namespace zarpo
