#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::testing
{
/** Mouse and key input made up by a test and handed to a component's own handlers, so no window
    or pointer is needed. Positions are in the component's local coordinates. A press, the drags
    that follow and the release share one gesture, which remembers where it went down. */
class SyntheticMouse
{
public:
    explicit SyntheticMouse (juce::Component& target) : component (target), origin (target) {}
    /** Events as a mouse listener of `source` receives them: handed to the listener's handlers,
        with positions in the source's coordinates and the source as the event's component. */
    SyntheticMouse (juce::Component& listener, juce::Component& source) : component (listener), origin (source) {}

    /** Modifiers for the right button or the left one with keys held, e.g. ModifierKeys::rightButtonModifier. */
    void press (juce::Point<float> position, juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier, int clicks = 1);
    void drag (juce::Point<float> position);
    void release (juce::Point<float> position);
    /** Press and release at one point. */
    void click (juce::Point<float> position, juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier, int clicks = 1);
    void doubleClick (juce::Point<float> position);
    void move (juce::Point<float> position);
    void wheel (juce::Point<float> position, float deltaY, juce::ModifierKeys modifiers = {});
    void magnify (juce::Point<float> position, float scaleFactor);
    void enter (juce::Point<float> position);
    void exit (juce::Point<float> position);

private:
    juce::MouseEvent eventAt (juce::Point<float> position, juce::ModifierKeys modifiers, int clicks, bool dragged) const;

    juce::Component& component;
    juce::Component& origin;
    juce::Point<float> downAt;
    juce::ModifierKeys downModifiers;
    juce::Time downTime;
    int downClicks = 1;
    bool dragged = false;
};

/** Runs every message posted to the message thread so far (they run in order, so one more post
    marks the end). */
void deliverPostedMessages();

/** A button click as the button handles it (triggerClick), delivered before returning. */
void clickButton (juce::Button& button);

/** A key press handed to the component's keyPressed. */
bool pressKey (juce::Component& component, const juce::KeyPress& key);

/** A click through the component's window peer, as the display would deliver it: the component
    must be showing in a window on the desktop. The position is in the component's coordinates. */
void clickThroughPeer (juce::Component& component, juce::Point<float> position,
                       juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);
} // namespace zarpo::testing
