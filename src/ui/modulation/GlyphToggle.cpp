/*
 * Draws a small clickable tile and reports clicks on it. Hovering is tracked here, but a click
 * only calls onClick: the active state changes when the owner calls setActive, so the tile can
 * show what the source holds. Painting draws the background first, takes the foreground colour
 * from it, and then draws either text, the sine path or an icon glyph.
 */
#include "ui/modulation/GlyphToggle.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/TileBackground.h"

#include <cmath>

namespace zarpo
{
float GlyphToggle::foregroundHeight (int tileHeight) const noexcept
{
    // A 22 px tile leaves h = 20, so text is 11 px and a glyph 14 px high. From a 28 px tile on,
    // the caps of 14 and 18 apply.
    const float h = (float) juce::jmax (0, tileHeight - 2);
    return textMode ? juce::jmin (0.55f * h, 14.0f) : juce::jmin (0.7f * h, 18.0f);
}

void GlyphToggle::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void GlyphToggle::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void GlyphToggle::mouseUp (const juce::MouseEvent& e)
{
    // onClick may be unset, and calling an empty std::function would throw.
    if (tilebackground::isClick (e, getLocalBounds()) && onClick)
        onClick();
}

void GlyphToggle::paint (juce::Graphics& g)
{
    const auto tile = tilebackground::tileRect (getLocalBounds());
    g.setColour (tilebackground::draw (g, tile, active, hovered, accent));
    const float height = foregroundHeight (getHeight());
    if (textMode)
    {
        if (text == juce::String::charToString (sineWaveSign))
        {
            // The embedded Inter faces have no sine-wave sign; it is drawn as one period of a sine.
            const auto area = tile.toFloat().withSizeKeepingCentre (height * 1.4f, height * 0.7f);
            juce::Path wave;
            for (int i = 0; i <= 24; ++i)
            {
                const float t = (float) i / 24.0f;
                // Screen y grows downwards, so the sine is subtracted to make the first half rise:
                // at i = 6, t is 0.25 and the point lies on the area's top edge.
                const juce::Point<float> p { area.getX() + t * area.getWidth(),
                                             area.getCentreY() - 0.5f * area.getHeight() * std::sin (t * juce::MathConstants<float>::twoPi) };
                if (i == 0)
                    wave.startNewSubPath (p);
                else
                    wave.lineTo (p);
            }
            g.strokePath (wave, juce::PathStrokeType (juce::jmax (1.2f, height * 0.12f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            return;
        }
        g.setFont (ZarpoLookAndFeel::getInterStatic (height, ZarpoLookAndFeel::FontWeight::SemiBold));
        g.drawText (text, tile, juce::Justification::centred, false);
    }
    else
    {
        g.setFont (ZarpoLookAndFeel::getMaterialIconStatic (height));
        g.drawText (juce::String::charToString ((juce::juce_wchar) glyph), tile, juce::Justification::centred, false);
    }
}
} // namespace zarpo
