#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** A slider that offers a menu on a right-button press instead of moving: the press, the drag
    and the release of that gesture leave the value where it was and call `onPopupMenu` once.
    Every other gesture is the slider's own. [msg] */
class MenuSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    std::function<void()> onPopupMenu;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    bool inMenuGesture = false;
};
} // namespace zarpo
