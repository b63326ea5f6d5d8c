#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zarpo::testing
{
/** The contrast ratio of two opaque colours by their relative luminance, 1 to 21. */
double contrastRatio (juce::Colour a, juce::Colour b);

/** What a text area of a picture shows: its most frequent colour as the background, and of all
    its other pixels the one that stands out most from it as the text. */
struct TextReading
{
    juce::Colour background, text;
    double ratio = 1.0;
    int inkPixels = 0; // pixels that differ from the background at all
};
TextReading readText (const juce::Image& image, juce::Rectangle<int> area);

/** The component painted at the given magnification over the theme's background, so that even
    small text has pixels of its full colour; read an area of it with the area scaled up alike. */
juce::Image magnifiedSnapshotOf (juce::Component& component, int factor);

/** One piece of text on screen: what draws it, and where in the root's picture. */
struct ShownText
{
    juce::Component* component = nullptr;
    juce::String text;
    juce::Rectangle<int> area;
};

/** Every label, text button and toggle button under the root that is visible, enabled, not faded,
    has text and is not hidden behind something else, with its area in the root. */
std::vector<ShownText> shownTexts (juce::Component& root);
} // namespace zarpo::testing
