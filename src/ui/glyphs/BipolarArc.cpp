/*
 * Paints a signed depth as an arc with its percentage in the middle, and turns vertical drags into
 * depth changes and right clicks into polarity flips. mouseDown records the depth that mouseDrag
 * counts from, and each drag goes through setDepth, which clamps, drops unchanged values, repaints
 * and then reports. setBipolar and setColour only alter the picture; a polarity change is reported
 * from the right click alone.
 */
#include "ui/glyphs/BipolarArc.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>
#include <limits>

namespace zarpo
{
BipolarArc::BipolarArc() : colour (ZarpoLookAndFeel::getModSourcePaletteColour (0))
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

// The relative bound shrinks with the values, so the fixed one is needed next to zero. At 0.5 the
// relative bound is about 0.00000006.
bool BipolarArc::approximatelyEqual (float a, float b) noexcept
{
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
}

void BipolarArc::setDepth (float newDepth, juce::NotificationType notification)
{
    const auto clamped = juce::jlimit (-1.0f, 1.0f, newDepth);
    // The comparison uses the clamped value, so dragging on past either end neither repaints nor
    // reports again.
    if (approximatelyEqual (clamped, depth))
        return;
    depth = clamped;
    repaint();
    // The depth is stored before the call, so a listener that asks getDepth gets the new value.
    if (notification != juce::dontSendNotification && onDepthChange)
        onDepthChange (depth);
}

void BipolarArc::setBipolar (bool shouldBeBipolar)
{
    if (bipolar == shouldBeBipolar)
        return;
    bipolar = shouldBeBipolar;
    repaint();
}

void BipolarArc::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

juce::String BipolarArc::getDepthText() const { return juce::String (juce::roundToInt (depth * 100.0f)) + "%"; }

void BipolarArc::mouseDown (const juce::MouseEvent& e)
{
    // The right button returns before a drag start is recorded, and mouseDrag ignores it as well,
    // so flipping the polarity cannot move the depth.
    if (e.mods.isRightButtonDown())
    {
        bipolar = ! bipolar;
        repaint();
        if (onBipolarChange)
            onBipolarChange (bipolar);
        return;
    }
    dragStartDepth = depth;
}

void BipolarArc::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    // The distance counts from the press, not from the last event, so rounding does not add up. It
    // is positive downwards, hence the minus: 40 px up from 0.25 gives 0.25 + 40 / 80 = 0.75.
    setDepth (dragStartDepth - (float) e.getDistanceFromDragStartY() / pixelsPerUnit, juce::sendNotification);
}

void BipolarArc::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // A component smaller than the 2 px margins gets size 0 instead of a negative radius.
    const auto wi = juce::jmax (b.getWidth() - 4.0f, 0.0f), hi = juce::jmax (b.getHeight() - 4.0f, 0.0f);
    const auto size = juce::jmin (wi, hi);
    const auto r = size / 2.0f;
    const auto cx = b.getX() + 2.0f + wi / 2.0f, cy = b.getY() + 2.0f + hi / 2.0f;
    const auto thickness = size * 0.1f > 2.0f ? size * 0.1f : 2.0f;
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // JUCE measures these angles clockwise from the top, so negative ones lie on the left.
    auto arc = [&] (float from, float to, juce::Colour c)
    {
        juce::Path p;
        p.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
        g.setColour (c);
        g.strokePath (p, stroke);
    };
    arc (-halfSweepRadians, halfSweepRadians, ZarpoLookAndFeel::getModMatrixGrid().withAlpha (0.6f));

    // In bipolar mode the arc spreads equally to both sides, so the sign of the depth shows only
    // in the text: 0.5 and -0.5 both cover 76.5 degrees either way. Otherwise it starts at the top
    // and runs right for a positive depth, left for a negative one. Depth 0 leaves the bare track.
    const auto a = std::abs (depth) * halfSweepRadians;
    if (a > 0.0f)
    {
        if (bipolar)
            arc (-a, a, colour);
        else if (depth >= 0.0f)
            arc (0.0f, 2.0f * a, colour);
        else
            arc (-2.0f * a, 0.0f, colour);
    }

    const auto t2 = juce::jmax (size * 0.07f, 1.0f);
    g.setColour (colour);
    g.fillEllipse (cx - t2, cy - r - t2 / 2.0f, 2.0f * t2, 2.0f * t2);

    g.setColour (ZarpoLookAndFeel::getTextColour().withAlpha (0.85f));
    g.setFont (ZarpoLookAndFeel::getInterStatic (juce::jmax (size * 0.34f, 8.0f), ZarpoLookAndFeel::FontWeight::Medium));
    g.drawText (getDepthText(), juce::Rectangle<float> (b.getX() + 2.0f, b.getY() + 2.0f, wi, hi), juce::Justification::centred, false);
}
} // namespace zarpo
