#include "ui/windows/WindowPlacement.h"

namespace zarpo::WindowPlacement
{
juce::Rectangle<int> screenArea()
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return { 0, 0, 16384, 16384 };
}

juce::Point<int> fitted (juce::Point<int> size, juce::Rectangle<int> area)
{
    const auto fit = [] (int value, int minimum, int room)
    { return juce::jmin (room, juce::jmax (juce::jmin (minimum, room), value)); };
    return { fit (size.x, minimumWidth, area.getWidth()), fit (size.y, minimumHeight, area.getHeight()) };
}

juce::Rectangle<int> fittedInto (juce::Rectangle<int> saved, juce::Rectangle<int> area)
{
    const auto size = fitted ({ saved.getWidth(), saved.getHeight() }, area);
    return saved.withSize (size.x, size.y).constrainedWithin (area);
}

namespace
{
/** The decorations around the window, once the window manager has said how large they are. */
juce::BorderSize<int> decorationsOf (const juce::Component& window)
{
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return {};
}
} // namespace

juce::Rectangle<int> frameOf (const juce::Component& window)
{
    const auto border = decorationsOf (window);
    return window.getBounds().translated (-border.getLeft(), -border.getTop());
}

void placeFrame (juce::Component& window, juce::Rectangle<int> frame)
{
    // The framework moves the window's frame by the decorations it knows of: none before the
    // window manager has told them, when the window manager takes the position as the frame's.
    const auto border = decorationsOf (window);
    window.setBounds (frame.translated (border.getLeft(), border.getTop()));
}
} // namespace zarpo::WindowPlacement
