/*
 * Pairs a slider with a caption strip along the bottom edge, and configures sliders as rotary
 * knobs. The constructor leaves the slider's style, range and value alone, so an owner calls
 * setupKnob on the inner slider as well.
 */
#include "ui/modulation/CaptionedKnob.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
CaptionedKnob::CaptionedKnob (const juce::String& captionText, const juce::String& tooltip)
{
    addAndMakeVisible (knob);
    knob.setTooltip (tooltip);
    addAndMakeVisible (caption);
    caption.setText (captionText, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centredTop);
    caption.setInterceptsMouseClicks (false, false);
    caption.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Medium));
    caption.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
}

void CaptionedKnob::resized()
{
    const auto b = getLocalBounds();
    // The caption takes up to 12 px and the knob the rest less a 2 px margin: at height 60 the
    // caption starts at y 48 and the knob is 44 px high.
    const int c = juce::jmin (12, b.getHeight());
    caption.setBounds (b.getX(), b.getBottom() - c, b.getWidth(), c);
    knob.setBounds (b.getX() + 2, b.getY() + 2, juce::jmax (0, b.getWidth() - 4), juce::jmax (0, b.getHeight() - c - 4));
}

void setupKnob (juce::Slider& knob, double minimum, double maximum, double interval, double value, const juce::String& tooltip)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The range goes first, because setValue clamps to the range in force.
    knob.setRange (minimum, maximum, interval);
    knob.setValue (value, juce::dontSendNotification);
    knob.setTooltip (tooltip);
}
} // namespace zarpo
