/*
 * Draws one stem per item of a data source and turns clicks and drags into new values for the stem
 * near the pointer. The mode decides which value is read, which setter is called, and the colour,
 * label and axis: pitch bend runs from -1 to 1 around the middle, the others from 0 to 1 up from
 * the bottom. Painting and picking share getStemArea and beatToX, so a stem is picked where it is
 * drawn. Items are asked from the source afresh each time. A gesture edits live from mouseDown on,
 * and mouseUp ends it with onValuesChanged.
 */
#include "ui/editors/VelocityLaneComponent.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
// In pixels, and compared with a strict less-than, so a stem exactly 8 px away is not picked.
constexpr float pickDistance = 8.0f;
// A selected stem still wins against an unselected one this much nearer.
constexpr float selectedPreference = 0.5f;

bool isBipolar (VelocityLaneComponent::Mode mode) { return mode == VelocityLaneComponent::Mode::PitchBend; }
} // namespace

VelocityLaneComponent::VelocityLaneComponent()
{
    setTitle ("Velocity Editor");
    setDescription ("Note velocity editor");
    // Added hidden; setDataSource shows it once a source offers more than plain velocity.
    addChildComponent (modeButton);
    modeButton.onClick = [this] { cycleMode(); };
}

void VelocityLaneComponent::setDataSource (VelocityLaneDataSource* source)
{
    dataSource = source;
    showModeButton = source != nullptr && (source->supportsAftertouch() || source->supportsMpeExpression());
    modeButton.setVisible (showModeButton);
    repaint();
}

void VelocityLaneComponent::setStemColour (juce::Colour colour)
{
    stemColour = colour;
    repaint();
}

juce::Rectangle<float> VelocityLaneComponent::getStemArea() const
{
    auto area = getLocalBounds().toFloat();
    float inset = showModeButton ? 32.0f : 0.0f;
    // The wider of the button's 32 px and the source's grid edge wins, so beat positions start
    // where the source's grid does. An edge at 60 gives an inset of 60, and the limit below keeps
    // it within the component.
    if (dataSource != nullptr)
        inset = juce::jmax (inset, dataSource->getGridLeftEdgeX());
    area.removeFromLeft (juce::jlimit (0.0f, area.getWidth(), inset));
    area.removeFromTop (juce::jmin (2.0f, area.getHeight()));
    area.removeFromBottom (juce::jmin (2.0f, area.getHeight()));
    return area;
}

float VelocityLaneComponent::beatToX (double beat) const
{
    if (dataSource == nullptr)
        return 0.0f;
    const auto area = getStemArea();
    const double length = dataSource->getVisibleLength();
    const double visibleBeats = length / dataSource->getHorizontalZoom();
    // The negated test also catches a visible length that is not a number, which `<= 0.0` would
    // let through. Every beat then falls on the left edge.
    if (length <= 0.0 || ! (visibleBeats > 0.0))
        return area.getX();
    // With a length of 16 and a zoom of 2, 8 beats are visible. On an area starting at 32 and 800
    // px wide, scrolled to beat 4, beat 6 lands at 32 + 2 * 100 = 232. Beats out of view give an x
    // outside the area, which paint skips.
    return (float) (area.getX() + (beat - dataSource->getHorizontalScrollOffset()) * area.getWidth() / visibleBeats);
}

float VelocityLaneComponent::velocityToY (float value) const
{
    const auto area = getStemArea();
    // Y grows downwards, so values are measured up from the bottom: in an area from 2 to 98, 0.75
    // lies at 98 - 72 = 26. yToVelocity is the inverse.
    return area.getBottom() - juce::jlimit (0.0f, 1.0f, value) * area.getHeight();
}

float VelocityLaneComponent::yToVelocity (float y) const
{
    const auto area = getStemArea();
    // Positions above or below the area clamp to 1 and 0, so a drag may leave the lane. A lane
    // without height gives 0 rather than a division by zero.
    return area.getHeight() > 0.0f ? juce::jlimit (0.0f, 1.0f, (area.getBottom() - y) / area.getHeight()) : 0.0f;
}

float VelocityLaneComponent::bipolarToY (float value) const
{
    const auto area = getStemArea();
    // In an area from 2 to 98, +1 lies at 2, 0 at 50 and -1 at 98. yToBipolar turns these back.
    return area.getY() + area.getHeight() * (1.0f - juce::jlimit (-1.0f, 1.0f, value)) * 0.5f;
}

float VelocityLaneComponent::yToBipolar (float y) const
{
    const auto area = getStemArea();
    return area.getHeight() > 0.0f ? juce::jlimit (-1.0f, 1.0f, 1.0f - 2.0f * (y - area.getY()) / area.getHeight()) : 0.0f;
}

int VelocityLaneComponent::findStemAt (float x) const
{
    if (dataSource == nullptr)
        return -1;
    const auto items = dataSource->getVelocityItems();
    int found = -1;
    float best = pickDistance;
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const float d = std::abs (x - beatToX (items[(size_t) i].beat));
        // On a tie, such as a chord on one beat, the first item wins. Selection plays no part
        // here, unlike in applyVelocityAtX, and the result is a position in the list, not the
        // item's `index`.
        if (d < best)
        {
            best = d;
            found = i;
        }
    }
    return found;
}

juce::Colour VelocityLaneComponent::getColourForMode() const
{
    switch (mode)
    {
        case Mode::Aftertouch: return ZarpoLookAndFeel::getAftertouchColour();
        case Mode::Pressure: return ZarpoLookAndFeel::getCategoricalColour (1);
        case Mode::Slide: return ZarpoLookAndFeel::getCategoricalColour (3);
        case Mode::PitchBend: return ZarpoLookAndFeel::getCategoricalColour (4);
        // Velocity falls through to the colour given to setStemColour.
        case Mode::Velocity: break;
    }
    return stemColour;
}

juce::String VelocityLaneComponent::getLabelForMode() const
{
    switch (mode)
    {
        case Mode::Aftertouch: return "AT";
        case Mode::Pressure: return "Prs";
        case Mode::Slide: return "Sld";
        case Mode::PitchBend: return "PB";
        case Mode::Velocity: break;
    }
    return "Vel";
}

void VelocityLaneComponent::cycleMode()
{
    const bool mpe = dataSource != nullptr && dataSource->supportsMpeExpression();
    switch (mode)
    {
        case Mode::Velocity: mode = Mode::Aftertouch; break;
        // Without MPE the button just alternates between velocity and aftertouch; with it, the
        // cycle runs through all five modes.
        case Mode::Aftertouch: mode = mpe ? Mode::Pressure : Mode::Velocity; break;
        case Mode::Pressure: mode = Mode::Slide; break;
        case Mode::Slide: mode = Mode::PitchBend; break;
        case Mode::PitchBend: mode = Mode::Velocity; break;
    }
    modeButton.setButtonText (getLabelForMode());
    repaint();
}

// The source is used unchecked, so callers must have tested it, as paint does. Velocity travels in
// the item itself, while the other values are looked up by the item's own `index`.
float VelocityLaneComponent::valueOf (const VelocityLaneDataSource::VelocityItem& item) const
{
    switch (mode)
    {
        case Mode::Aftertouch: return dataSource->getAftertouchForItem (item.index);
        case Mode::Pressure: return dataSource->getPressureForItem (item.index);
        case Mode::Slide: return dataSource->getSlideForItem (item.index);
        case Mode::PitchBend: return dataSource->getPitchBendForItem (item.index);
        case Mode::Velocity: break;
    }
    return item.velocity;
}

void VelocityLaneComponent::applyVelocityAtX (float x, float y)
{
    if (dataSource == nullptr)
        return;
    const auto items = dataSource->getVelocityItems();
    if (items.empty())
        return;

    // Once anything is selected, only selected items can be changed; without a selection every
    // item can.
    bool hasSelection = false;
    for (const auto& item : items)
        hasSelection = hasSelection || item.selected;

    float best = pickDistance;
    int chosen = -1;
    for (int j = 0; j < (int) items.size(); ++j)
    {
        const auto& item = items[(size_t) j];
        const float d = std::abs (x - beatToX (item.beat));
        const bool chosenSelected = chosen >= 0 && items[(size_t) chosen].selected;
        if (d < best)
        {
            // A nearer stem takes over, except that an unselected one must beat a selected one by
            // more than half a pixel. Against a selected stem at 3.0 px, one at 2.7 loses and one
            // at 2.4 wins.
            if (chosen < 0 || ! hasSelection || ! chosenSelected || item.selected || d < best - selectedPreference)
            {
                chosen = j;
                best = d;
            }
        }
        else if (d <= best + selectedPreference && hasSelection && item.selected && chosen >= 0 && ! chosenSelected)
        {
            chosen = j;
            best = d;
        }
    }
    // An unselected stem that is clearly nearest blocks the edit instead of passing it to a
    // selected one farther off.
    if (chosen < 0 || (hasSelection && ! items[(size_t) chosen].selected))
        return;

    const auto& item = items[(size_t) chosen];
    const auto area = getStemArea();
    juce::String status;
    if (isBipolar (mode))
    {
        const float v = area.getHeight() > 0.0f ? juce::jlimit (-1.0f, 1.0f, 1.0f - 2.0f * (y - area.getY()) / area.getHeight()) : 0.0f;
        dataSource->setPitchBendForItem (item.index, v);
        status = "Pitch Bend: " + juce::String ((int) (v * 100.0f)) + "%";
    }
    else
    {
        const float v = yToVelocity (y);
        // Only the status text is cut to whole steps, so 0.5 reads 63; the source receives the
        // exact fraction.
        const juce::String amount ((int) (v * 127.0f));
        switch (mode)
        {
            case Mode::Aftertouch: dataSource->setAftertouchForItem (item.index, v); status = "Aftertouch: " + amount; break;
            case Mode::Pressure: dataSource->setPressureForItem (item.index, v); status = "Pressure: " + amount; break;
            case Mode::Slide: dataSource->setSlideForItem (item.index, v); status = "Slide: " + amount; break;
            case Mode::Velocity:
            // Pitch bend was handled by the branch above and is listed only to complete the
            // switch.
            case Mode::PitchBend: dataSource->setVelocityForItem (item.index, v); status = "Velocity: " + amount; break;
        }
    }
    if (onStatusMessage)
        onStatusMessage (status);
    repaint();
}

void VelocityLaneComponent::mouseDown (const juce::MouseEvent& e)
{
    if (dataSource == nullptr)
        return;
    // Set even if no stem is hit, so a stroke may begin in empty space and edit the stems it then
    // meets.
    dragging = true;
    applyVelocityAtX (e.position.x, e.position.y);
}

void VelocityLaneComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The stem is picked anew at each move, so one stroke can shape a whole row of stems. The
    // source is tested again because it may have been cleared since mouseDown.
    if (dragging && dataSource != nullptr)
        applyVelocityAtX (e.position.x, e.position.y);
}

void VelocityLaneComponent::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    dragging = false;
    // An empty message clears the status shown during the drag.
    if (onStatusMessage)
        onStatusMessage ({});
    // Called once per gesture that began with a source, after the live edits are done, whether or
    // not a stem was hit.
    if (onValuesChanged)
        onValuesChanged();
}

void VelocityLaneComponent::paint (juce::Graphics& g)
{
    using LF = ZarpoLookAndFeel;
    g.fillAll (LF::getBackgroundColour().darker (0.15f));
    g.setColour (LF::getSurfaceColour().brighter (0.1f));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    if (dataSource == nullptr)
        return;

    // At most 26 px wide from x = 2, which stays inside the 32 px that getStemArea keeps free.
    if (showModeButton)
        modeButton.setBounds (2, 8, juce::jmax (0, juce::jmin (getWidth(), 30) - 4), juce::jmax (0, getHeight() - 16));

    const auto area = getStemArea();
    const auto dim = LF::getDimTextColour();
    g.setFont (LF::getInterStatic (8.0f, LF::FontWeight::Regular));
    auto guide = [&] (float y, const char* label, juce::Colour line)
    {
        g.setColour (line);
        g.drawHorizontalLine ((int) y, area.getX(), area.getRight());
        g.setColour (dim.withAlpha (0.35f));
        g.drawText (label, juce::Rectangle<float> (area.getX() + 2.0f, y - 6.0f, 24.0f, 12.0f), juce::Justification::centredLeft, false);
    };
    if (isBipolar (mode))
    {
        const std::pair<float, const char*> levels[] = { { 1.0f, "+1" }, { 0.5f, "+.5" }, { 0.0f, "0" }, { -0.5f, "-.5" }, { -1.0f, "-1" } };
        for (const auto& [level, label] : levels)
            guide (bipolarToY (level), label, dim.withAlpha (level == 0.0f ? 0.5f : 0.2f));
    }
    else
    {
        // The labels are quarters of 128 with the top shown as 127, so 0.75 is marked 96. Zero
        // needs no line, being the bottom edge.
        const std::pair<float, const char*> levels[] = { { 1.0f, "127" }, { 0.75f, "96" }, { 0.5f, "64" }, { 0.25f, "32" } };
        for (const auto& [level, label] : levels)
            guide (velocityToY (level), label, dim.withAlpha (0.2f));
    }

    const auto items = dataSource->getVelocityItems();
    bool anySelected = false;
    for (const auto& item : items)
        anySelected = anySelected || item.selected;
    const auto colour = getColourForMode();
    const float middle = area.getY() + area.getHeight() * 0.5f;
    for (const auto& item : items)
    {
        const float x = beatToX (item.beat);
        // The margin of 4 px covers the head's radius of 3.5, so a head that is partly in view is
        // still drawn.
        if (x < area.getX() - 4.0f || x > area.getRight() + 4.0f)
            continue;
        // Without a selection every stem is drawn strong; otherwise the unselected ones fade to
        // 30% of that opacity.
        const bool strong = ! anySelected || item.selected;
        const float value = valueOf (item);
        const float y = isBipolar (mode) ? bipolarToY (value) : velocityToY (value);
        g.setColour (colour.withAlpha (strong ? 0.7f : 0.21f));
        if (isBipolar (mode))
            g.fillRect (x - 1.0f, juce::jmin (middle, y), 2.0f, std::abs (y - middle));
        else
            g.fillRect (x - 1.0f, y, 2.0f, area.getBottom() - y);
        g.setColour (colour.withAlpha (strong ? 1.0f : 0.3f));
        g.fillEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f);
    }
}
} // namespace zarpo
