/*
 * Shows one of four response curves in a small frame and lets the user pick another from a menu. A
 * press opens the menu, whose answer arrives later in a callback and goes through setCurveType,
 * the same path outside callers use; it stores the curve, repaints and reports if asked. The
 * drawing sits in a static function that needs no glyph, and paint only passes it the inset bounds
 * with the current curve and colour.
 */
#include "ui/glyphs/CurveGlyph.h"

#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
// Expects u in 0..1; every curve starts at 0 and ends at 1, so the line stays in its frame. For u
// = 0.25 Exponential gives 0.0625, Logarithmic 0.5, SCurve 0.0625 x 2.5 = 0.15625 and Linear 0.25.
// An unlisted value is drawn as Linear.
float shape (CurveType curve, float u) noexcept
{
    switch (curve)
    {
        case CurveType::Exponential: return u * u;
        case CurveType::Logarithmic: return std::sqrt (u);
        case CurveType::SCurve:      return u * u * (3.0f - 2.0f * u);
        case CurveType::Linear:      break;
    }
    return u;
}

struct MenuEntry { const char* text; CurveType curve; };
// The menu takes its item numbers from the positions here and maps the answer back the same way,
// so rows can be added or reordered without touching mouseDown.
constexpr MenuEntry menuEntries[] {
    { "Linear", CurveType::Linear },
    { "Exponential", CurveType::Exponential },
    { "Logarithmic", CurveType::Logarithmic },
    { "S-Curve", CurveType::SCurve },
};
} // namespace

CurveGlyph::CurveGlyph() : colour (ZarpoLookAndFeel::getModSourcePaletteColour (0))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Response curve  -  click to change");
}

void CurveGlyph::setCurveType (CurveType newCurve, juce::NotificationType notification)
{
    // Picking the ticked curve again ends here, without a repaint or a report.
    if (newCurve == curve)
        return;
    curve = newCurve;
    repaint();
    if (notification != juce::dontSendNotification && onChange)
        onChange (curve);
}

void CurveGlyph::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

void CurveGlyph::drawCurve (juce::Graphics& g, juce::Rectangle<float> r, CurveType curve, juce::Colour colour)
{
    g.setColour (ZarpoLookAndFeel::getModMatrixGrid().withAlpha (0.4f));
    // The half pixel inset centres the 1 px stroke on whole pixels, which keeps the straight edges
    // sharp.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                            juce::jmax (r.getHeight() - 1.0f, 0.0f), 2.0f, 1.0f);

    juce::Path line;
    for (int j = 0; j < 20; ++j)
    {
        // Twenty points make 19 steps, so the last u is exactly 1. y is subtracted from the bottom
        // because it grows downwards: in a 40 x 20 rectangle at the origin the line runs from (2,
        // 18) to (38, 2).
        const auto u = (float) j / 19.0f;
        const juce::Point<float> p (r.getX() + 2.0f + u * (r.getWidth() - 4.0f), (r.getBottom() - 2.0f) - shape (curve, u) * (r.getHeight() - 4.0f));
        if (j == 0)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
    }
    g.setColour (colour);
    g.strokePath (line, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void CurveGlyph::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    drawCurve (g, { b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax (b.getWidth() - 2.0f, 0.0f), juce::jmax (b.getHeight() - 2.0f, 0.0f) }, curve, colour);
}

void CurveGlyph::mouseDown (const juce::MouseEvent&)
{
    juce::PopupMenu menu;
    // Numbers start at 1 because JUCE returns 0 for a menu closed without a choice.
    for (size_t i = 0; i < std::size (menuEntries); ++i)
        menu.addItem ((int) i + 1, menuEntries[i].text, true, menuEntries[i].curve == curve);

    // The answer may come after the glyph is gone (its route pill was rebuilt): then it does nothing.
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (140),
                             [safe = juce::Component::SafePointer<CurveGlyph> (this)] (int result)
    {
        // The pointer must be tested before it is used, and the range before result - 1 serves as
        // an index.
        if (safe == nullptr || result < 1 || result > (int) std::size (menuEntries))
            return;
        safe->setCurveType (menuEntries[result - 1].curve, juce::sendNotification);
    });
}
} // namespace zarpo
