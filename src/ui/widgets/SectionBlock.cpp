/*
 * Frames one owned body component under a title bar that can fold it away. Folding hides the body
 * and reports the change, but the block does not resize itself: the parent is expected to ask for
 * the desired height and set new bounds. The free functions at the end cut rectangles off a
 * shrinking area and place components clipped to a limit.
 */
#include "ui/widgets/SectionBlock.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
SectionBlock::SectionBlock (const juce::String& t) : title (t) { setInterceptsMouseClicks (true, true); }

void SectionBlock::setTitle (const juce::String& text)
{
    title = text;
    repaint();
}

void SectionBlock::setCollapsible (bool shouldBeCollapsible)
{
    if (collapsible == shouldBeCollapsible)
        return;
    collapsible = shouldBeCollapsible;
    repaint();
}

void SectionBlock::setCollapsed (bool shouldBeCollapsed)
{
    if (collapsed == shouldBeCollapsed)
        return;
    collapsed = shouldBeCollapsed;
    // The body is hidden, not removed, and keeps its bounds, so its height can still be read on
    // expanding.
    if (body != nullptr)
        body->setVisible (! collapsed);
    repaint();
    // Runs before the parent's layout, so whatever the listener changes is already in place for
    // it.
    if (onCollapsedChange)
        onCollapsedChange (collapsed);
    if (auto* parent = getParentComponent())
        parent->resized();
}

void SectionBlock::setBody (std::unique_ptr<juce::Component> newBody)
{
    // The old body must leave the child list before the assignment below deletes it.
    if (body != nullptr)
        removeChildComponent (body.get());
    body = std::move (newBody);
    if (body != nullptr)
    {
        addAndMakeVisible (*body);
        // addAndMakeVisible has just shown the body, so a collapsed block must hide it again.
        body->setVisible (! collapsed);
    }
    resized();
}

int SectionBlock::getDesiredHeight() const
{
    if (collapsed || body == nullptr)
        return 26;
    return body->getHeight() > 0 ? body->getHeight() + 26 : 86;
}

void SectionBlock::resized()
{
    if (body == nullptr || collapsed)
        return;
    const auto b = getLocalBounds();
    const int header = juce::jmin (b.getHeight(), headerHeight);
    // A block of 200 by 100 gives a body of 188 by 70 at (6, 26); the clamps keep a tiny block
    // from producing negative sizes.
    body->setBounds (b.getX() + 6, b.getY() + header + 4, juce::jmax (0, b.getWidth() - 12), juce::jmax (0, b.getHeight() - header - 8));
}

void SectionBlock::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto w = juce::jmax (b.getWidth() - 1.0f, 0.0f);
    const auto h = juce::jmax (b.getHeight() - 1.0f, 0.0f);
    // The half-pixel inset puts the outline on pixel centres, with its far edges still inside the
    // bounds.
    const juce::Rectangle<float> frame (b.getX() + 0.5f, b.getY() + 0.5f, w, h);
    g.setColour (ZarpoLookAndFeel::getSurfaceColour().brighter (0.03f));
    g.fillRoundedRectangle (frame, 4.0f);
    g.setColour (ZarpoLookAndFeel::getDividerColour());
    g.drawRoundedRectangle (frame, 4.0f, 1.0f);

    const auto header = juce::jmin (h, (float) headerHeight);
    auto textBox = juce::Rectangle<float> (b.getX() + 8.5f, b.getY() + 0.5f, juce::jmax (w - 16.0f, 0.0f), header);
    if (collapsible)
    {
        // The triangle points right when collapsed and down when open.
        const auto left = textBox.getX(), cy = textBox.getY() + header / 2.0f;
        juce::Path chevron;
        if (collapsed)
            chevron.addTriangle (left, cy - 4.0f, left + 8.0f, cy, left, cy + 4.0f);
        else
            chevron.addTriangle (left, cy - 3.2f, left + 8.0f, cy - 3.2f, left + 4.0f, cy + 4.0f);
        g.setColour (ZarpoLookAndFeel::getDimTextColour());
        g.fillPath (chevron);
        // Reserves 8 px for the triangle and 6 px of gap, so the title of a block that cannot
        // collapse starts further left.
        textBox.removeFromLeft (juce::jmin (textBox.getWidth(), 14.0f));
    }

    g.setColour (ZarpoLookAndFeel::getTextColour().withAlpha (0.85f));
    g.setFont (ZarpoLookAndFeel::getInterStatic (12.0f, ZarpoLookAndFeel::FontWeight::SemiBold));
    g.drawText (title, textBox, juce::Justification::centredLeft, true);

    g.setColour (ZarpoLookAndFeel::getDividerColour());
    // Truncated to a whole pixel so that the line stays sharp: 0.5 + 22 becomes 22, less 1 is row
    // 21.
    const auto lineY = (float) (int) (b.getY() + 0.5f + header) - 1.0f;
    g.fillRect (juce::Rectangle<float> (b.getX() + 6.5f, lineY, juce::jmax (0.0f, w - 6.0f - 6.0f), 1.0f));
}

void SectionBlock::mouseDown (const juce::MouseEvent& e)
{
    // Rows 0 to 22 of the block toggle it.
    if (collapsible && e.y < 23)
        setCollapsed (! collapsed);
}

namespace sectionlayout
{
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    // Also trims the area passed in, so successive calls stack downwards. Asking for 40 from an
    // area 30 high yields 30 and leaves nothing.
    return area.removeFromTop (juce::jmin (juce::jmax (0, area.getHeight()), height));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
{
    // A negative width counts as 0 and leaves the area unchanged.
    return area.removeFromLeft (juce::jmin (juce::jmax (0, area.getWidth()), juce::jmax (0, width)));
}

juce::Rectangle<int> sectionBody (const SectionBlock& section)
{
    // These are coordinates of the section's parent, so the result suits siblings laid over the
    // section, not children of it.
    auto body = section.getBounds().reduced (8, 0);
    body.removeFromTop (juce::jmin (body.getHeight(), SectionBlock::headerHeight));
    return body;
}

void placeWithin (juce::Component& component, int x, int y, int width, int height, const juce::Rectangle<int>& limit)
{
    // A rectangle wholly outside the limit becomes empty, which leaves the component with no size.
    component.setBounds (juce::Rectangle<int> (x, y, juce::jmax (0, width), juce::jmax (0, height)).getIntersection (limit));
}

void placeKnobs (std::span<juce::Component* const> knobs, int x, int y, int height, const juce::Rectangle<int>& limit)
{
    // The pointers must not be null. The step does not depend on clipping, so the third knob
    // starts at x + 128 even when earlier ones were cut.
    for (auto* knob : knobs)
    {
        placeWithin (*knob, x, y, 60, height, limit);
        x += 64;
    }
}

void placeKnobs (std::initializer_list<juce::Component*> knobs, int x, int y, int height, const juce::Rectangle<int>& limit)
{
    // The explicit span selects the other overload; the list's array lives until this call
    // returns.
    placeKnobs (std::span<juce::Component* const> (knobs.begin(), knobs.size()), x, y, height, limit);
}
} // namespace sectionlayout
} // namespace zarpo
