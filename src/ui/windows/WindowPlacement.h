#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** Where the program's window goes on the screen: sizes fitted to the screen, and positions
    kept as the position of the window's outer frame, which is what a window manager places, so
    that a window opens where it closed with or without decorations. [msg] */
namespace WindowPlacement
{
/** The smallest window, in desktop units, on a screen that has room for it. */
constexpr int minimumWidth = 800;
constexpr int minimumHeight = 500;

/** The primary display's user area; a large area when there is no display. */
juce::Rectangle<int> screenArea();

/** The size, no larger than the area and no smaller than the minimum (or the area). */
juce::Point<int> fitted (juce::Point<int> size, juce::Rectangle<int> area);

/** A saved outer frame (top left and the window's own size) moved and shrunk into the area. */
juce::Rectangle<int> fittedInto (juce::Rectangle<int> saved, juce::Rectangle<int> area);

/** The window's outer frame: its top left includes the decorations the window manager put
    around it (none when there is none, or before the window manager has told their size); its
    size is the window's own. */
juce::Rectangle<int> frameOf (const juce::Component& window);

/** The frame positions to ask for, one after the other, to bring the outer frame of a window
    whose own top left is at the point to the top left wanted: none while the window manager has
    not told the decorations' size, nor when the frame is there. A window manager that took a
    position asked for as the window's own (the window sits where its frame should) may ignore
    the same position asked again, taking it for a program that mixes the two up: the frame
    then goes a pixel aside first. */
std::vector<juce::Point<int>> framesToAsk (const juce::ComponentPeer::OptionalBorderSize& decorations, juce::Point<int> window,
                                           juce::Point<int> wanted);

/** Puts the window's outer frame at the frame's top left, with the frame's size as the window's.
    For a short while after, once the window manager has told the decorations' size, a frame
    that it put elsewhere (it may take a position asked for early as the window's own) is moved
    back, a few times at most. */
void placeFrame (juce::Component& window, juce::Rectangle<int> frame);
} // namespace WindowPlacement
} // namespace zarpo
