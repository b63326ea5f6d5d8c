/*
 * Listens to the mouse across the whole desktop object for as long as it lives, and passes button,
 * drag, wheel and pinch events on as wake() calls.
 */
#include "ui/common/UiInputWake.h"

#include "ui/common/UiFrameClock.h"

namespace zarpo
{
UiInputWake::UiInputWake() { juce::Desktop::getInstance().addGlobalMouseListener (this); }
// The desktop would otherwise keep calling a destroyed listener.
UiInputWake::~UiInputWake() { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

void UiInputWake::mouseDown (const juce::MouseEvent&) { UiFrameClock::getInstance().wake(); }
void UiInputWake::mouseDrag (const juce::MouseEvent&) { UiFrameClock::getInstance().wake(); }
void UiInputWake::mouseUp (const juce::MouseEvent&) { UiFrameClock::getInstance().wake(); }
void UiInputWake::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) { UiFrameClock::getInstance().wake(); }
void UiInputWake::mouseMagnify (const juce::MouseEvent&, float) { UiFrameClock::getInstance().wake(); }
} // namespace zarpo
