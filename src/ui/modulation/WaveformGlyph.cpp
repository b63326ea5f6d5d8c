/*
 * Draws a small wave shape on a clickable tile. Mouse events and setters change the state and ask
 * for a repaint; paint then has the shared tile code fill the background and choose the ink, and
 * strokes the path from shapePath in it. A click is only reported through onClick, so the active
 * look changes when the owner calls setActive.
 */
#include "ui/modulation/WaveformGlyph.h"

#include "ui/modulation/TileBackground.h"

#include <cmath>

namespace zarpo
{
juce::Path WaveformGlyph::shapePath (int shape, juce::Rectangle<float> area)
{
    // Negative sizes become 0, so the path cannot turn inside out.
    const float L = area.getX(), T = area.getY(), W = juce::jmax (0.0f, area.getWidth()), H = juce::jmax (0.0f, area.getHeight());
    const float R = L + W, B = T + H, M = T + H * 0.5f;
    juce::Path p;
    switch (shape)
    {
        case 0:
            for (int i = 0; i < 24; ++i)
            {
                // Dividing by 23 makes the 24 points run from exactly 0 to 1, so the sine starts
                // at the left edge and ends at the right. The minus sign below puts the first half
                // wave on top, as y grows downwards.
                const float f = (float) i / 23.0f;
                const juce::Point<float> pt { L + f * W, M - std::sin (f * juce::MathConstants<float>::twoPi) * H * 0.4f };
                if (i == 0)
                    p.startNewSubPath (pt);
                else
                    p.lineTo (pt);
            }
            break;
        case 1:
            p.startNewSubPath (L, M);
            p.lineTo (L + 0.25f * W, T);
            p.lineTo (L + 0.75f * W, B);
            p.lineTo (R, M);
            break;
        case 2:
            p.startNewSubPath (L, B);
            p.lineTo (L, T);
            p.lineTo (L + 0.5f * W, T);
            p.lineTo (L + 0.5f * W, B);
            p.lineTo (R, B);
            p.lineTo (R, T);
            break;
        case 3:
            p.startNewSubPath (L, B);
            p.lineTo (R, T);
            p.lineTo (R, B);
            break;
        case 4:
            p.startNewSubPath (L, T);
            p.lineTo (R, B);
            p.lineTo (L, B);
            break;
        case 5:
        {
            constexpr float levels[] { 0.7f, 0.3f, 0.55f, 0.15f, 0.65f, 0.4f };
            p.startNewSubPath (L, T + levels[0] * H);
            for (int k = 1; k <= 6; ++k)
            {
                // Each level is a flat run of W / 6. With W = 60, k = 1 draws to x = 10 at 0.7 and
                // then steps to 0.3. The last run ends at the right edge without a step, since
                // levels[6] would be past the array.
                const float x = L + (float) k * W / 6.0f;
                p.lineTo (x, T + levels[k - 1] * H);
                if (k < 6)
                    p.lineTo (x, T + levels[k] * H);
            }
            break;
        }
        default:
            break;
    }
    return p;
}

void WaveformGlyph::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void WaveformGlyph::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void WaveformGlyph::mouseUp (const juce::MouseEvent& e)
{
    if (tilebackground::isClick (e, getLocalBounds()) && onClick)
        onClick();
}

void WaveformGlyph::paint (juce::Graphics& g)
{
    const auto tile = tilebackground::tileRect (getLocalBounds());
    const auto foreground = tilebackground::draw (g, tile, active, hovered, accent);
    // A 30 px wide glyph gives a 28 px tile and an 18 px wide path.
    const auto path = shapePath (shape, tile.reduced (5.0f)); // reduced() stops at an empty rectangle
    // A shape outside 0..5 leaves just the filled tile.
    if (path.isEmpty())
        return;
    g.setColour (foreground);
    g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace zarpo
