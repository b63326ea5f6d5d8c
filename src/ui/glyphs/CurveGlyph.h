#pragma once

#include "modulation/ModulationRoute.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** Shows a modulation route's response curve; a press picks another from a menu. [msg] */
class CurveGlyph : public juce::Component, public juce::SettableTooltipClient
{
public:
    CurveGlyph();

    void setCurveType (CurveType curve, juce::NotificationType notification = juce::sendNotification);
    void setColour (juce::Colour newColour);
    CurveType getCurveType() const noexcept { return curve; }

    /** The framed picture of the curve in the rectangle. */
    static void drawCurve (juce::Graphics& g, juce::Rectangle<float> area, CurveType curve, juce::Colour colour);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void (CurveType)> onChange;

private:
    CurveType curve = CurveType::Linear;
    juce::Colour colour;
};
} // namespace zarpo
