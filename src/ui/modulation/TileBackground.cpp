#include "ui/modulation/TileBackground.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo::tilebackground
{
juce::Rectangle<float> tileRect (juce::Rectangle<int> b) noexcept
{
    return { (float) b.getX() + 1.0f, (float) b.getY() + 1.0f, (float) juce::jmax (0, b.getWidth() - 2),
             (float) juce::jmax (0, b.getHeight() - 2) };
}

juce::Colour draw (juce::Graphics& g, juce::Rectangle<float> tile, bool active, bool hovered, juce::Colour accent)
{
    if (active)
    {
        g.setColour (accent.withAlpha (0.85f));
        g.fillRoundedRectangle (tile, 4.0f);
        // The ink is whichever of the theme's background and text colours stands out more on the
        // lit tile, so a light accent on the light theme still reads.
        const auto background = ZarpoLookAndFeel::getBackgroundColour(), text = ZarpoLookAndFeel::getTextColour();
        const float lit = background.overlaidWith (accent.withAlpha (0.85f)).getPerceivedBrightness();
        return std::abs (background.getPerceivedBrightness() - lit) >= std::abs (text.getPerceivedBrightness() - lit) ? background : text;
    }
    g.setColour (ZarpoLookAndFeel::getModMatrixGrid().withAlpha (hovered ? 0.5f : 0.25f));
    g.fillRoundedRectangle (tile, 4.0f);
    return ZarpoLookAndFeel::getTextColour();
}

bool isClick (const juce::MouseEvent& e, juce::Rectangle<int> localBounds)
{
    return ! e.mouseWasDraggedSinceMouseDown() && localBounds.contains (e.getPosition());
}
} // namespace zarpo::tilebackground
