/*
 * Keeps the latest 256 values of a callback in a ring and draws them as a filled trace. The
 * constructor registers with the frame clock and the destructor leaves it; each tick runs
 * takeSample, which overwrites the oldest value and repaints. paint reads from oldest to newest,
 * so the trace moves left as values arrive. Slots not yet written hold 0.
 */
#include "ui/glyphs/LiveScopeStrip.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
LiveScopeStrip::LiveScopeStrip (std::function<float()> valueFunction, juce::Colour c) : value (std::move (valueFunction)), colour (c)
{
    // Clicks pass through to whatever lies under the strip.
    setInterceptsMouseClicks (false, false);
    UiFrameClock::getInstance().addListener (this, rateHz);
}

// The clock was given a pointer to this object, so the strip must leave it before it is gone.
LiveScopeStrip::~LiveScopeStrip() { UiFrameClock::getInstance().removeListener (this); }

void LiveScopeStrip::setColour (juce::Colour newColour)
{
    if (newColour == colour)
        return;
    colour = newColour;
    repaint();
}

void LiveScopeStrip::setBipolar (bool shouldBeBipolar)
{
    bipolar = shouldBeBipolar;
    repaint();
}

void LiveScopeStrip::takeSample()
{
    // Without a value function the ring stays as it is and nothing needs repainting.
    if (! value)
        return;
    // Writing first and advancing afterwards leaves writeIndex on the oldest value, where
    // getSample (0) starts. After slot 255 it wraps to 0.
    ring[(size_t) writeIndex] = juce::jlimit (-1.0f, 1.0f, value());
    writeIndex = (writeIndex + 1) % ringSize;
    repaint();
}

void LiveScopeStrip::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return;

    g.setColour (ZarpoLookAndFeel::getModMatrixBackground().withAlpha (0.6f));
    g.fillRoundedRectangle (b, 3.0f);
    if (bipolar)
    {
        g.setColour (ZarpoLookAndFeel::getModMatrixGrid().withAlpha (0.5f));
        // Cutting y to a whole number keeps the 1 px centre line sharp.
        g.fillRect (juce::Rectangle<float> (b.getX() + 2.0f, (float) (int) (b.getY() + b.getHeight() / 2.0f), b.getWidth() - 4.0f, 1.0f));
    }

    const auto left = b.getX() + 2.0f, top = b.getY() + 2.0f, width = b.getWidth() - 4.0f, height = b.getHeight() - 4.0f;
    const auto baseline = bipolar ? b.getY() + b.getHeight() / 2.0f : b.getBottom() - 2.0f;

    juce::Path line, fill;
    // The fill starts and ends on the baseline, so it shades the space between the trace and that
    // line, on both sides of it when bipolar.
    fill.startNewSubPath (left, baseline);
    for (int j = 0; j < ringSize; ++j)
    {
        const auto s = getSample (j);
        const auto px = left + ((float) j / (float) (ringSize - 1)) * width;
        // A value of 0.5 lies a quarter of the height below the top when bipolar and halfway down
        // when not; unipolar drawing holds negative values at the bottom.
        const auto py = bipolar ? top + (1.0f - (s + 1.0f) / 2.0f) * height : top + (1.0f - juce::jlimit (0.0f, 1.0f, s)) * height;
        if (j == 0)
            line.startNewSubPath (px, py);
        else
            line.lineTo (px, py);
        fill.lineTo (px, py);
    }
    fill.lineTo (left + width, baseline);
    fill.closeSubPath();

    g.setColour (colour.withAlpha (0.2f));
    g.fillPath (fill);
    g.setColour (colour);
    g.strokePath (line, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace zarpo
