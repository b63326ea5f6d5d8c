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

namespace
{
void setFrame (juce::Component& window, juce::Rectangle<int> frame)
{
    // The framework moves the window's frame by the decorations it knows of: none before the
    // window manager has told them, when the window manager takes the position as the frame's.
    const auto border = decorationsOf (window);
    window.setBounds (frame.translated (border.getLeft(), border.getTop()));
}

/** Watches a placed window for a little while and puts its frame back where it was asked to be. */
class FrameKeeper : private juce::Timer
{
public:
    FrameKeeper (juce::Component& w, juce::Rectangle<int> f) : window (&w), frame (f) { startTimer (100); }

private:
    void timerCallback() override
    {
        if (window == nullptr || ++ticks > 50 || moves >= 3)
            return finish();
        auto* peer = window->getPeer();
        if (peer == nullptr || ! peer->getFrameSizeIfPresent())
            return;   // no decorations known (yet, or no window manager): nothing to correct
        if (frameOf (*window).getTopLeft() != frame.getTopLeft())
        {
            ++moves;
            setFrame (*window, frame);
        }
    }

    void finish()
    {
        stopTimer();
        delete this;
    }

    juce::Component::SafePointer<juce::Component> window;
    const juce::Rectangle<int> frame;
    int ticks = 0, moves = 0;
};
} // namespace

void placeFrame (juce::Component& window, juce::Rectangle<int> frame)
{
    setFrame (window, frame);
    new FrameKeeper (window, frame);
}
} // namespace zarpo::WindowPlacement
