#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** A tile showing a wave shape (sine, triangle, square, saw, reverse saw, random) that reports clicks. [msg] */
class WaveformGlyph : public juce::Component, public juce::SettableTooltipClient
{
public:
    void setShape (int newShape) { shape = newShape; repaint(); }
    void setActive (bool shouldBeActive) { active = shouldBeActive; repaint(); }
    void setAccent (juce::Colour newAccent) { accent = newAccent; repaint(); }
    int getShape() const noexcept { return shape; }
    bool isActive() const noexcept { return active; }
    bool isHovered() const noexcept { return hovered; }

    /** The open path of a shape inside the rectangle; empty for a shape outside 0..5. */
    static juce::Path shapePath (int shape, juce::Rectangle<float> area);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** A click that was no drag and ended on the tile; the owner decides what becomes active. */
    std::function<void()> onClick;

private:
    int shape = 0;
    bool active = false, hovered = false;
    juce::Colour accent = juce::Colours::white;
};
} // namespace zarpo
