/*
 * Draws a thin hover-sensitive bar and turns horizontal drags into a new panel width, which it
 * only reports. The owner must write the applied width back to currentWidth, because the next
 * press starts from it.
 */
#include "ui/widgets/PanelSplitter.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
PanelSplitter::PanelSplitter() { setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); }

void PanelSplitter::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto bar = b.getWidth() < 2.0f ? b.getWidth() : 2.0f;
    g.setColour (ZarpoLookAndFeel::getModMatrixGrid().withAlpha (hovered ? 0.7f : 0.3f));
    g.fillRect (juce::Rectangle<float> (b.getX() + b.getWidth() / 2.0f - bar / 2.0f, b.getY() + 6.0f, bar, b.getHeight() - 12.0f));
}

void PanelSplitter::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void PanelSplitter::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

// Drag distances count from the press, so each step starts from this fixed width. From 400, a drag
// 50 px left gives 400 - (-50) = 450.
void PanelSplitter::mouseDown (const juce::MouseEvent&) { dragStartWidth = currentWidth; }

void PanelSplitter::mouseDrag (const juce::MouseEvent& e)
{
    // Dragging left widens the panel on the right of the bar.
    auto width = dragStartWidth - e.getDistanceFromDragStartX();
    width = width < minWidth ? minWidth : juce::jmin (width, maxWidth);
    if (onWidthChanged)
        onWidthChanged (width);
}
} // namespace zarpo
