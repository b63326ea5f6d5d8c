#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** The program's look and feel; its static getters give the colour roles of the dark theme. [msg] */
class ZarpoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZarpoLookAndFeel();

    static juce::Colour getBackgroundColour();
    static juce::Colour getSurfaceColour();
    static juce::Colour getTextColour();
    static juce::Colour getDimTextColour();
    static juce::Colour getStatusSuccess();

    /** The icon font at the given height. */
    static juce::Font getMaterialIconStatic (float height);
};
} // namespace zarpo
