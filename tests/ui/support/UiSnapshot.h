#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo::testing
{
/** The component at the given size painted into an ARGB image, over the theme's background
    colour so the picture reads as it would on screen. */
juce::Image snapshotOf (juce::Component& component, int width, int height);

/** The component at its current size, painted as above. */
juce::Image snapshotOf (juce::Component& component);

/** Saves the image as ui-shots/<suite>/<name>.png in the build folder, for people to look at.
    Returns the file written. */
juce::File saveShot (const juce::Image& image, const juce::String& suite, const juce::String& name);
} // namespace zarpo::testing
