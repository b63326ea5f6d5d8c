/*
 * Decides at the press whether a gesture belongs to the menu or the slider; a flag carries that
 * decision through drag and release.
 */
#include "ui/widgets/MenuSlider.h"

namespace zarpo
{
void MenuSlider::mouseDown (const juce::MouseEvent& e)
{
    // Without a callback, a right press goes to the slider.
    inMenuGesture = e.mods.isPopupMenu() && onPopupMenu != nullptr;
    if (! inMenuGesture)
    {
        juce::Slider::mouseDown (e);
        return;
    }
    onPopupMenu();
}

void MenuSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! inMenuGesture)
        juce::Slider::mouseDrag (e);
}

void MenuSlider::mouseUp (const juce::MouseEvent& e)
{
    if (inMenuGesture)
    {
        inMenuGesture = false;
        return;
    }
    juce::Slider::mouseUp (e);
}

void MenuSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Tests the button itself, since the flag covers only press to release.
    if (! e.mods.isPopupMenu())
        juce::Slider::mouseDoubleClick (e);
}
} // namespace zarpo
