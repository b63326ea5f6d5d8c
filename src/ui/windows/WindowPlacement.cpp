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

std::vector<juce::Point<int>> framesToAsk (const juce::ComponentPeer::OptionalBorderSize& decorations, juce::Point<int> window,
                                           juce::Point<int> wanted)
{
    if (! decorations)
        return {};   // not known (yet, or no window manager): nothing to correct
    const auto border = *decorations;
    const juce::Point<int> frame (window.x - border.getLeft(), window.y - border.getTop());
    if (frame == wanted)
        return {};
    if (window == wanted)
        return { wanted.translated (0, 1), wanted };
    return { wanted };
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
        if (peer == nullptr)
            return;
        const auto asks = framesToAsk (peer->getFrameSizeIfPresent(), window->getPosition(), frame.getTopLeft());
        if (asks.empty())
            return;
        ++moves;
        for (const auto place : asks)
            setFrame (*window, frame.withPosition (place));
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
    // The framework sends a new window's position once more when it first paints the window:
    // the position it holds then, with the decorations it knows by then. Between this placement
    // and the window manager's answer, that is the frame's position asked for here read back as
    // the window's own, and the frame would go up and left by the decorations. Painted now, the
    // window sends again the position it had before.
    if (auto* peer = window.getPeer())
    {
        window.repaint();
        peer->performAnyPendingRepaintsNow();
    }
    setFrame (window, frame);
    new FrameKeeper (window, frame);
}
} // namespace zarpo::WindowPlacement
