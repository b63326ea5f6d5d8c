#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
ZarpoLookAndFeel::ZarpoLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, getBackgroundColour());
}

juce::Colour ZarpoLookAndFeel::getBackgroundColour() { return juce::Colour (0xff1a1a1a); }
juce::Colour ZarpoLookAndFeel::getSurfaceColour() { return juce::Colour (0xff2d2d2d); }
juce::Colour ZarpoLookAndFeel::getTextColour() { return juce::Colour (0xffe8e8e8); }
juce::Colour ZarpoLookAndFeel::getDimTextColour() { return juce::Colour (0xff888888); }
juce::Colour ZarpoLookAndFeel::getStatusSuccess() { return juce::Colour (0xff50fa7b); }

juce::Font ZarpoLookAndFeel::getMaterialIconStatic (float height)
{
    // Until the embedded icon typeface is added, the default typeface stands in.
    return juce::Font (height);
}
} // namespace zarpo
