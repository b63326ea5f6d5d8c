/*
 * Draws an envelope as a line through four draggable handles and turns pointer drags back into
 * three times and a sustain level. Painting, hover and drag each rebuild a Layout from the stored
 * values through envelopeArea and computeLayout, so the picture and the hit test agree. A press
 * chooses the handle, each drag event writes its value and reports it through onChange, and the
 * release lets go. setValues stores without reporting, so an owner can push values in without
 * getting them back as edits.
 */
#include "ui/glyphs/AdsrShapeEditor.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
// The minimum is tested first and wins if a range is set with its maximum below its minimum;
// juce::jlimit would assert on such a range.
float clampToRange (float value, const AdsrShapeEditor::Range& range) noexcept
{
    return value < range.minimum ? range.minimum : juce::jmin (value, range.maximum);
}

// A maximum of zero or less gives 0 instead of a division by zero.
float fraction (float value, float maximum) noexcept { return maximum > 0.0f ? juce::jlimit (0.0f, 1.0f, value / maximum) : 0.0f; }

// Handles are numbered from left to right along the line, which lets paint build the curve by
// counting 1 to 4. Any number outside 1 to 3 gives the release end.
juce::Point<float> handlePosition (int handle, const AdsrShapeEditor::Layout& l) noexcept
{
    switch (handle)
    {
        case 1: return { l.attackPeakX, l.topY };
        case 2: return { l.decayEndX, l.sustainY };
        case 3: return { l.sustainEndX, l.sustainY };
        default: return { l.releaseEndX, l.bottomY };
    }
}
} // namespace

AdsrShapeEditor::AdsrShapeEditor() : colour (ZarpoLookAndFeel::getModSourcePaletteColour (0)) {}

void AdsrShapeEditor::setValues (float a, float d, float s, float r)
{
    attack = clampToRange (a, attackRange);
    decay = clampToRange (d, decayRange);
    sustain = juce::jlimit (0.0f, 1.0f, s);
    release = clampToRange (r, releaseRange);
    repaint();
}

void AdsrShapeEditor::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

juce::Rectangle<float> AdsrShapeEditor::envelopeArea() const
{
    return getLocalBounds().toFloat().withWidth ((float) juce::jlimit (0, maxAreaWidth, getWidth()));
}

// The three time segments share 78 % of the usable width and the sustain plateau has a fixed 22 %,
// so with all times at their maximum the line ends exactly 6 px from the right edge. For a 312 px
// area at x 0, usable is 300, a full segment 78 and the plateau 66: 6 + 3 x 78 + 66 = 306. An
// attack of 2.5 with maximum 5 puts the peak at 6 + 39 = 45.
AdsrShapeEditor::Layout AdsrShapeEditor::computeLayout (juce::Rectangle<float> area) const
{
    Layout l;
    l.leftX = area.getX() + 6.0f;
    const auto usable = area.getWidth() - 12.0f;
    l.segmentWidth = 0.78f * usable / 3.0f;
    l.topY = area.getY() + 6.0f;
    l.bottomY = area.getBottom() - 6.0f;
    // y grows downwards, so the bracket is negative: sustain 1 lands on topY and 0 on bottomY.
    l.sustainY = l.bottomY + (l.topY - l.bottomY) * sustain;
    l.attackPeakX = l.leftX + fraction (attack, attackRange.maximum) * l.segmentWidth;
    l.decayEndX = l.attackPeakX + fraction (decay, decayRange.maximum) * l.segmentWidth;
    l.sustainEndX = l.decayEndX + 0.22f * usable;
    l.releaseEndX = l.sustainEndX + fraction (release, releaseRange.maximum) * l.segmentWidth;
    return l;
}

// Where handles overlap, as the peak and the decay end do with full sustain and a very short
// decay, the lower number wins. Squared distances spare the square root.
int AdsrShapeEditor::handleAt (juce::Point<float> point, const Layout& layout) noexcept
{
    for (int handle = 1; handle <= 4; ++handle)
        if (handlePosition (handle, layout).getDistanceSquaredFrom (point) < handleHitRadius * handleHitRadius)
            return handle;
    return 0;
}

void AdsrShapeEditor::notify (const juce::String& name, float value)
{
    if (onChange)
        onChange (name, value);
}

void AdsrShapeEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto hover = handleAt (e.position, computeLayout (envelopeArea()));
    // Mouse moves arrive constantly; only a change of handle needs a new cursor and a repaint.
    if (hover == hoverHandle)
        return;
    hoverHandle = hover;
    setMouseCursor (hover != 0 ? handCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void AdsrShapeEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto area = envelopeArea();
    // The component can be wider than the capped drawing. A press beyond it stores handle 0, which
    // makes the following mouseDrag calls do nothing.
    if (e.position.x > area.getRight())
    {
        dragHandle = 0;
        return;
    }
    const auto l = computeLayout (area);
    dragHandle = handleAt (e.position, l);
    // A press that misses the handles takes the one whose segment it falls in: before the peak
    // attack, before the decay end decay, on the plateau sustain, and further right release. No
    // value changes until the first drag event.
    if (dragHandle == 0)
        dragHandle = e.position.x < l.attackPeakX ? 1 : e.position.x < l.decayEndX ? 2 : e.position.x < l.sustainEndX ? 3 : 4;
    repaint();
}

void AdsrShapeEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragHandle == 0)
        return;
    const auto l = computeLayout (envelopeArea());
    // A time is measured from the start of its own segment, which the earlier times determine, so
    // changing the attack shifts the later handles without changing their values. With a 78 px
    // segment and maximum 5, a pointer 39 px past the start gives 2.5; one left of the start gives
    // the minimum.
    auto valueFrom = [&] (float segmentStart, const Range& range)
    {
        auto dx = e.position.x - segmentStart;
        // In a very narrow component the offset stays in pixels, which avoids dividing by a width
        // near zero or below it.
        if (l.segmentWidth > 1.0f)
            dx /= l.segmentWidth;
        const auto value = juce::jlimit (0.0f, 1.0f, dx) * range.maximum;
        return value < range.minimum ? range.minimum : value;
    };
    // Inverts the sustainY formula of computeLayout: with topY 6 and bottomY 106, a pointer at y
    // 36 gives -70 / -100 = 0.7.
    auto sustainStep = [&]
    {
        const auto yc = juce::jlimit (l.topY, l.bottomY, e.position.y);
        // + 0 turns the -0 of a pointer on the bottom line into 0
        sustain = juce::jlimit (0.0f, 1.0f, (yc - l.bottomY) / (l.topY - l.bottomY)) + 0.0f;
        notify ("sustain", sustain);
    };

    switch (dragHandle)
    {
        case 1:
            attack = valueFrom (l.leftX, attackRange);
            notify ("attack", attack);
            break;
        // This handle moves in both directions, so one event reports twice. During the decay
        // callback getSustain still returns the previous level.
        case 2:
            decay = valueFrom (l.attackPeakX, decayRange);
            notify ("decay", decay);
            sustainStep();
            break;
        // The plateau has a fixed width, so sideways movement has no effect here.
        case 3:
            sustainStep();
            break;
        default:
            release = valueFrom (l.sustainEndX, releaseRange);
            notify ("release", release);
            break;
    }
    repaint();
}

void AdsrShapeEditor::mouseUp (const juce::MouseEvent&)
{
    dragHandle = 0;
    repaint();
}

void AdsrShapeEditor::paint (juce::Graphics& g)
{
    const auto area = envelopeArea();
    g.setColour (ZarpoLookAndFeel::getModMatrixBackground().withAlpha (0.7f));
    g.fillRoundedRectangle (area, 4.0f);

    const auto l = computeLayout (area);
    juce::Path fill, line;
    // Both paths take the same points, but only the fill is closed. Its closing edge runs along
    // bottomY, and the stroked line stays open so that no base line is drawn.
    fill.startNewSubPath (l.leftX, l.bottomY);
    line.startNewSubPath (l.leftX, l.bottomY);
    for (int handle = 1; handle <= 4; ++handle)
    {
        fill.lineTo (handlePosition (handle, l));
        line.lineTo (handlePosition (handle, l));
    }
    fill.closeSubPath();
    g.setColour (colour.withAlpha (0.25f));
    g.fillPath (fill);
    g.setColour (colour);
    g.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (ZarpoLookAndFeel::getModMatrixGrid().withAlpha (0.4f));
    // Two pixels drawn, three skipped.
    const float dashes[] { 2.0f, 3.0f };
    for (const auto x : { l.attackPeakX, l.decayEndX, l.sustainEndX })
        g.drawDashedLine ({ x, l.topY, x, l.bottomY }, dashes, 2, 1.0f);

    // The handles come last to lie over the curve. The background disc is 2 px wider than the
    // coloured one, which leaves a 1 px ring that sets the handle off from the line.
    for (int handle = 1; handle <= 4; ++handle)
    {
        const bool active = handle == hoverHandle || handle == dragHandle;
        const auto centre = handlePosition (handle, l);
        const auto inner = active ? 12.0f : 9.0f, outer = active ? 14.0f : 11.0f;
        g.setColour (ZarpoLookAndFeel::getBackgroundColour());
        g.fillEllipse (juce::Rectangle<float> (outer, outer).withCentre (centre));
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (inner, inner).withCentre (centre));
    }
}
} // namespace zarpo
