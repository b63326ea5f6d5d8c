#include "ui/support/TextContrast.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>
#include <map>

namespace zarpo::testing
{
namespace
{
double linear (juce::uint8 channel)
{
    const auto c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
}

double luminance (juce::Colour c)
{
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

juce::String textOf (juce::Component& c)
{
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return label->isBeingEdited() ? juce::String() : label->getText();
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText();
    return {};
}

/** The part of the component's bounds that its ancestors up to the root leave visible. */
juce::Rectangle<int> visibleArea (juce::Component& root, juce::Component& c)
{
    auto area = root.getLocalArea (&c, c.getLocalBounds());
    for (auto* p = c.getParentComponent(); p != nullptr && p != &root; p = p->getParentComponent())
        area = area.getIntersection (root.getLocalArea (p, p->getLocalBounds()));
    return area.getIntersection (root.getLocalBounds());
}

/** The deepest visible component under the point (in c's coordinates), topmost first. */
juce::Component* topmostAt (juce::Component& c, juce::Point<int> p)
{
    for (int i = c.getNumChildComponents(); --i >= 0;)
    {
        auto* child = c.getChildComponent (i);
        if (child->isVisible() && child->getBounds().contains (p))
            return topmostAt (*child, p - child->getPosition());
    }
    return &c;
}

/** Whether nothing else lies over the component at the centre of its visible area. */
bool onTop (juce::Component& root, juce::Component& c, juce::Rectangle<int> area)
{
    auto* found = topmostAt (root, area.getCentre());
    return found == &c || c.isParentOf (found);
}

void collect (juce::Component& root, juce::Component& c, std::vector<ShownText>& out)
{
    if ((&c != &root && ! c.isVisible()) || ! c.isEnabled() || c.getAlpha() < 1.0f)
        return; // the root may be off screen itself: what it holds is what counts; faded parts are
                // deliberately in the background, as disabled ones are
    for (auto* child : c.getChildren())
        collect (root, *child, out);
    if (&c == &root)
        return;
    const auto text = textOf (c);
    if (text.trim().isEmpty())
        return;
    const auto area = visibleArea (root, c);
    if (area.getWidth() < 8 || area.getHeight() < 8 || area != root.getLocalArea (&c, c.getLocalBounds()).getIntersection (root.getLocalBounds())
        || ! onTop (root, c, area))
        return;
    out.push_back ({ &c, text, area });
}
} // namespace

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

TextReading readText (const juce::Image& image, juce::Rectangle<int> area)
{
    TextReading reading;
    area = area.getIntersection (image.getBounds());
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).withAlpha (1.0f).getARGB()];
    if (counts.empty())
        return reading;
    auto most = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > most->second)
            most = it;
    reading.background = reading.text = juce::Colour (most->first);
    for (const auto& [argb, count] : counts)
    {
        if (argb == most->first)
            continue;
        reading.inkPixels += count;
        const auto ratio = contrastRatio (juce::Colour (argb), reading.background);
        if (ratio > reading.ratio)
        {
            reading.ratio = ratio;
            reading.text = juce::Colour (argb);
        }
    }
    return reading;
}

juce::Image magnifiedSnapshotOf (juce::Component& component, int factor)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth() * factor), juce::jmax (1, component.getHeight() * factor), true);
    juce::Graphics g (image);
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
    g.addTransform (juce::AffineTransform::scale ((float) factor));
    component.paintEntireComponent (g, true);
    return image;
}

std::vector<ShownText> shownTexts (juce::Component& root)
{
    std::vector<ShownText> out;
    collect (root, root, out);
    return out;
}
} // namespace zarpo::testing
