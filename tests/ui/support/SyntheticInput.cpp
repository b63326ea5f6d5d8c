/*
 * Builds JUCE mouse events and passes them straight to a component's handlers or, in
 * clickThroughPeer(), sends raw input to its window. press() stores the position, modifiers, time
 * and click count that drag() and release() reuse, so it must come first in a gesture. Button
 * clicks arrive as posted messages, so clickButton() runs the message loop before it returns.
 */
#include "ui/support/SyntheticInput.h"

namespace zarpo::testing
{
juce::MouseEvent SyntheticMouse::eventAt (juce::Point<float> position, juce::ModifierKeys modifiers, int clicks, bool wasDragged) const
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, position, modifiers, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &origin, &origin, juce::Time::getCurrentTime(), downAt, downTime, clicks, wasDragged);
}

void SyntheticMouse::press (juce::Point<float> position, juce::ModifierKeys modifiers, int clicks)
{
    downAt = position;
    downModifiers = modifiers;
    downTime = juce::Time::getCurrentTime();
    downClicks = clicks;
    // Cleared here and set by drag(), so release() can report whether the gesture included a drag.
    dragged = false;
    component.mouseDown (eventAt (position, modifiers, clicks, false));
}

void SyntheticMouse::drag (juce::Point<float> position)
{
    dragged = true;
    component.mouseDrag (eventAt (position, downModifiers, downClicks, true));
}

void SyntheticMouse::release (juce::Point<float> position)
{
    // JUCE's own mouse-up carries the modifiers as they were while the button was down.
    component.mouseUp (eventAt (position, downModifiers, downClicks, dragged));
}

void SyntheticMouse::click (juce::Point<float> position, juce::ModifierKeys modifiers, int clicks)
{
    press (position, modifiers, clicks);
    release (position);
}

void SyntheticMouse::doubleClick (juce::Point<float> position)
{
    // The order is down, up, down with count 2, double-click, up, so the double-click handler runs
    // while the second press is still held.
    click (position);
    press (position, juce::ModifierKeys::leftButtonModifier, 2);
    component.mouseDoubleClick (eventAt (position, downModifiers, 2, false));
    release (position);
}

void SyntheticMouse::move (juce::Point<float> position)
{
    // The down position follows the pointer, so a plain move shows no offset from an earlier
    // press.
    downAt = position;
    component.mouseMove (eventAt (position, {}, 0, false));
}

void SyntheticMouse::wheel (juce::Point<float> position, float deltaY, juce::ModifierKeys modifiers)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    component.mouseWheelMove (eventAt (position, modifiers, 0, false), details);
}

void SyntheticMouse::magnify (juce::Point<float> position, float scaleFactor)
{
    component.mouseMagnify (eventAt (position, {}, 0, false), scaleFactor);
}

void SyntheticMouse::enter (juce::Point<float> position) { component.mouseEnter (eventAt (position, {}, 0, false)); }

void SyntheticMouse::exit (juce::Point<float> position) { component.mouseExit (eventAt (position, {}, 0, false)); }

void deliverPostedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    // Dispatches in slices of 1 ms until the marker runs; the limit on turns ends the loop if it
    // never does.
    for (int turns = 0; ! reached && turns < 10000; ++turns)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

void clickButton (juce::Button& button)
{
    button.triggerClick();
    deliverPostedMessages();
}

bool pressKey (juce::Component& component, const juce::KeyPress& key) { return component.keyPressed (key); }

void clickThroughPeer (juce::Component& component, juce::Point<float> position, juce::ModifierKeys buttons)
{
    auto* peer = component.getPeer();
    jassert (peer != nullptr);
    if (peer == nullptr)
        return;
    // The peer takes positions relative to its own component, so the point is converted from the
    // clicked component's space.
    const auto inPeer = peer->getComponent().getLocalPoint (&component, position);
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    const auto now = juce::Time::currentTimeMillis();
    // A move with no buttons puts the pointer in place first, then the button goes down and up;
    // the times rise by 1 ms to keep the events in order.
    peer->handleMouseEvent (type, inPeer, {}, juce::MouseInputSource::defaultPressure, 0.0f, now);
    peer->handleMouseEvent (type, inPeer, buttons, juce::MouseInputSource::defaultPressure, 0.0f, now + 1);
    peer->handleMouseEvent (type, inPeer, {}, juce::MouseInputSource::defaultPressure, 0.0f, now + 2);
}
} // namespace zarpo::testing
