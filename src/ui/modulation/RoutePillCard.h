#pragma once

#include "ui/glyphs/BipolarArc.h"
#include "ui/glyphs/CurveGlyph.h"
#include "ui/modulation/SourceTypeIconComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class ModulationMatrix;

/** One modulation route as source, arrow and target, editing depth, polarity, curve, bypass and rate in place. [msg] */
class RoutePillCard : public juce::Component
{
public:
    /** The matrix is not owned, never null, and outlives the pill. */
    RoutePillCard (const juce::Uuid& routeId, ModulationMatrix* matrix);

    std::function<void()> onRemoveRequested;
    std::function<void (bool hovered)> onHoverChanged;
    std::function<void()> onRouteEdited;

    /** Shows the route as the matrix holds it now; a route that is gone changes nothing. */
    void refreshFromRoute();
    void setDimmed (bool shouldBeDimmed);
    bool isDimmed() const noexcept { return dimmed; }
    bool isHovered() const noexcept { return hovered; }
    void showRouteContextMenu();
    juce::Colour getAccentColour() const noexcept { return accentColour; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    const juce::Uuid routeId;
    ModulationMatrix* const matrix;
    SourceTypeIconComponent typeIcon;
    juce::Label sourceLabel, arrowLabel, targetLabel;
    BipolarArc depthArc;
    CurveGlyph curveGlyph;
    juce::TextButton bypassButton, removeButton;

private:
    void edited();
    void applyThemeColours();
    void setBypassed (bool shouldBeBypassed);

    juce::Colour accentColour = juce::Colours::white;
    bool dimmed = false, hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutePillCard)
};
} // namespace zarpo
