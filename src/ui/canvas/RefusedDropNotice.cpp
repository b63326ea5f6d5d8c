#include "ui/canvas/RefusedDropNotice.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
juce::Font noticeFont()
{
    return ZarpoLookAndFeel::getInterStatic (13.0f, ZarpoLookAndFeel::FontWeight::Medium);
}
} // namespace

RefusedDropNotice::RefusedDropNotice()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

void RefusedDropNotice::show (const juce::String& newText, juce::Point<float> nearPoint, double nowSeconds)
{
    if (newText.isEmpty())
    {
        hide();
        return;
    }
    text = newText;
    shownAtSeconds = nowSeconds;
    const int width = (int) std::ceil (noticeFont().getStringWidthFloat (text)) + 24;
    const int height = 28;
    // Up and to the left of the input port the cable came to, over the canvas rather than the box.
    juce::Rectangle<int> area (juce::roundToInt (nearPoint.x) - width - 6, juce::roundToInt (nearPoint.y) - height - 6, width, height);
    // Kept whole on the canvas, as far as it fits: a drop near an edge puts it just inside.
    if (auto* parent = getParentComponent())
        area = area.constrainedWithin (parent->getLocalBounds());
    setBounds (area);
    setAlpha (1.0f);
    setVisible (true);
    toFront (false);
    repaint();
}

void RefusedDropNotice::hide()
{
    text.clear();
    setVisible (false);
}

void RefusedDropNotice::tick (double nowSeconds)
{
    if (text.isEmpty())
        return;
    const double elapsed = nowSeconds - shownAtSeconds;
    if (elapsed >= holdSeconds + fadeSeconds)
    {
        hide();
        return;
    }
    if (elapsed > holdSeconds)
        setAlpha ((float) (1.0 - (elapsed - holdSeconds) / fadeSeconds));
}

void RefusedDropNotice::paint (juce::Graphics& g)
{
    const auto plate = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (ZarpoLookAndFeel::getSurfaceColour().withAlpha (0.96f));
    g.fillRoundedRectangle (plate, 6.0f);
    g.setColour (ZarpoLookAndFeel::getStatusError());
    g.drawRoundedRectangle (plate, 6.0f, 1.5f);
    g.setColour (ZarpoLookAndFeel::getTextColour());
    g.setFont (noticeFont());
    g.drawText (text, getLocalBounds().reduced (12, 0), juce::Justification::centredLeft, true);
}
} // namespace zarpo
