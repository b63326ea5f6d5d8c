#include "ui/canvas/MinimapOverlay.h"

#include "ui/canvas/BoxPicture.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

bool showsNode (const NodeComponent& c) { return c.isVisible() && c.getNode() != nullptr; }
} // namespace

MinimapOverlay::MinimapOverlay (NodeCanvas& canvasToShow) : canvas (canvasToShow)
{
    setInterceptsMouseClicks (true, false);
    setSize (defaultWidth, defaultHeight);
    UiFrameClock::getInstance().addListener (this, repaintRateHz);
}

MinimapOverlay::~MinimapOverlay()
{
    UiFrameClock::getInstance().removeListener (this);
}

juce::Rectangle<float> MinimapOverlay::visibleWorld() const noexcept
{
    const auto pan = canvas.getPanOffset();
    const float z = canvas.getZoomLevel();
    const juce::Point<float> topLeft ((0.0f - pan.x) / z, (0.0f - pan.y) / z);
    const juce::Point<float> bottomRight (((float) canvas.getWidth() - pan.x) / z, ((float) canvas.getHeight() - pan.y) / z);
    return { topLeft, bottomRight };
}

juce::uint64 MinimapOverlay::shownDigest() const
{
    BoxPicture::Digest d;
    d.add (canvas.getPanOffset()).add (canvas.getZoomLevel()).add (canvas.getWidth()).add (canvas.getHeight());
    d.add (getWidth()).add (getHeight());
    d.add (LF::getBackgroundColour()).add (LF::getDividerColour()).add (LF::getHighlightColour()).add (LF::getMinimapAccent());
    for (auto& c : canvas.getNodeComponents())
    {
        if (! showsNode (*c))
            continue;
        d.add (c->getNode()->posX).add (c->getNode()->posY).add (c->getWidth()).add (c->getHeight());
        d.add (c->getNodeColour()).add (c->isSelected());
    }
    return d.get();
}

void MinimapOverlay::uiFrameTick()
{
    if (const auto shown = shownDigest(); shown != lastShown)
    {
        lastShown = shown;
        repaint();
    }
}

juce::Rectangle<float> MinimapOverlay::computeWorldBounds() const
{
    bool any = false;
    juce::Rectangle<float> bounds;
    for (auto& c : canvas.getNodeComponents())
    {
        if (! showsNode (*c))
            continue;
        const juce::Rectangle<float> box (c->getNode()->posX, c->getNode()->posY, (float) c->getWidth(), (float) c->getHeight());
        bounds = any ? bounds.getUnion (box) : box;
        any = true;
    }
    if (! any)
        return { 0.0f, 0.0f, 1000.0f, 600.0f };

    bounds = bounds.getUnion (visibleWorld());
    return bounds.expanded (bounds.getWidth() * 0.1f, bounds.getHeight() * 0.1f);
}

juce::Point<float> MinimapOverlay::worldToMinimap (juce::Point<float> p) const noexcept
{
    return (p - worldBounds.getPosition()) * scale + offset;
}

juce::Point<float> MinimapOverlay::minimapToWorld (juce::Point<float> q) const noexcept
{
    return (q - offset) / scale + worldBounds.getPosition();
}

juce::Point<float> MinimapOverlay::minimapToWorldDrag (juce::Point<float> q) const noexcept
{
    return (q - dragOffset) / dragScale + dragWorldOrigin;
}

bool MinimapOverlay::hitTest (int x, int y)
{
    return getLocalBounds().contains (x, y);
}

void MinimapOverlay::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (LF::getBackgroundColour().withAlpha (0.92f));
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (LF::getDividerColour());
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (0.0f, b.getWidth() - 1.0f), juce::jmax (0.0f, b.getHeight() - 1.0f), 6.0f, 1.0f);

    mapArea = b.reduced (6.0f);
    worldBounds = computeWorldBounds();
    scale = worldBounds.getWidth() > 0.0f && worldBounds.getHeight() > 0.0f
                ? std::min (mapArea.getWidth() / worldBounds.getWidth(), mapArea.getHeight() / worldBounds.getHeight())
                : 1.0f;
    offset = { mapArea.getX() + (mapArea.getWidth() - worldBounds.getWidth() * scale) * 0.5f,
               mapArea.getY() + (mapArea.getHeight() - worldBounds.getHeight() * scale) * 0.5f };

    for (auto& c : canvas.getNodeComponents())
    {
        if (! showsNode (*c))
            continue;
        const juce::Rectangle<float> box (offset.x + (c->getNode()->posX - worldBounds.getX()) * scale,
                                          offset.y + (c->getNode()->posY - worldBounds.getY()) * scale,
                                          (float) c->getWidth() * scale, (float) c->getHeight() * scale);
        g.setColour (c->getNodeColour().withAlpha (0.9f));
        // A box only a few pixels wide shows no rounding; a plain rectangle costs far less.
        if (box.getWidth() < 12.0f || box.getHeight() < 12.0f)
            g.fillRect (box);
        else
            g.fillRoundedRectangle (box, 1.0f);
        if (c->isSelected())
        {
            g.setColour (LF::getHighlightColour());
            g.drawRoundedRectangle (box, 1.0f, 1.0f);
        }
    }

    const auto world = visibleWorld();
    const auto view = juce::Rectangle<float> (worldToMinimap (world.getTopLeft()), worldToMinimap (world.getBottomRight()))
                          .getIntersection (mapArea);
    if (! view.isEmpty())
    {
        g.setColour (LF::getMinimapAccent().withAlpha (0.08f));
        g.fillRect (view);
        g.setColour (LF::getMinimapAccent().withAlpha (0.6f));
        g.drawRect (view, 2.0f);
    }
}

void MinimapOverlay::mouseDown (const juce::MouseEvent& e)
{
    dragWorldOrigin = worldBounds.getPosition();
    dragScale = scale;
    dragOffset = offset;
    canvas.panTo (minimapToWorld (e.position));
}

void MinimapOverlay::mouseDrag (const juce::MouseEvent& e)
{
    canvas.panTo (minimapToWorldDrag (e.position));
}
} // namespace zarpo
