#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** Wakes the frame clock whenever the user clicks, drags or scrolls anywhere in the program, so
    views that follow the model by polling catch what the hand changed. [msg] */
class UiInputWake : private juce::MouseListener
{
public:
    UiInputWake();
    ~UiInputWake() override;

private:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float) override;

    JUCE_DECLARE_NON_COPYABLE (UiInputWake)
};
} // namespace zarpo
