#pragma once

#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/SourceCardBase.h"

namespace zarpo
{
class RandomSource;

/** The card of a random source: sample and hold, smooth or noise, its rate and smoothness. [msg] */
class RandomSourceCard : public SourceCardBase
{
public:
    static constexpr int bodyHeight = 80;

    RandomSourceCard (RandomSource* source, ModulationMatrix* matrix);

    int getBodyHeight() const override { return bodyHeight; }
    void refreshFromSource() override;
    void layoutBody (juce::Rectangle<int> body) override;

    juce::OwnedArray<GlyphToggle> modeToggles;
    CaptionedKnob rateKnob { "Rate", "Triggers per beat" }, smoothKnob { "Smooth", "Smoothness" };

private:
    void showMode (int mode);

    RandomSource* const random;
};
} // namespace zarpo
