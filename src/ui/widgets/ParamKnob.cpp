/*
 * Combines a rotary slider with a caption below it and an optional dot marking automation. The
 * slider handles its own mouse input, while presses on the caption and margins reach the knob
 * itself. The dot is painted after the children so that it lies on top of the slider.
 */
#include "ui/widgets/ParamKnob.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo
{
ParamKnob::ParamKnob (const juce::String& caption, const juce::String& tooltip)
    : slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
{
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    if (tooltip.isNotEmpty())
        slider.setTooltip (tooltip);
    addAndMakeVisible (slider);

    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setJustificationType (juce::Justification::centredTop);
    // Lets a right press on the caption fall through to the knob's own mouseDown.
    captionLabel.setInterceptsMouseClicks (false, false);
    captionLabel.setFont (ZarpoLookAndFeel::getInterStatic (10.0f, ZarpoLookAndFeel::FontWeight::Medium));
    captionLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    addAndMakeVisible (captionLabel);
}

void ParamKnob::setup (double minimum, double maximum, double interval, double value, const juce::String& tooltip)
{
    slider.setRange (minimum, maximum, interval);
    // Set after the range, so that the value is held to the new limits and not the old ones.
    slider.setValue (value, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, value);
    // An empty tooltip keeps the one set before.
    if (tooltip.isNotEmpty())
        slider.setTooltip (tooltip);
}

void ParamKnob::setDefaultValue (double value) { slider.setDoubleClickReturnValue (true, value); }

void ParamKnob::setCaption (const juce::String& text) { captionLabel.setText (text, juce::dontSendNotification); }

void ParamKnob::setAutomated (juce::Colour colour)
{
    const bool shown = ! colour.isTransparent();
    // Comparing the colour too lets a dot already shown change its colour.
    if (shown == automated && colour == automationColour)
        return;
    automated = shown;
    automationColour = colour;
    repaint();
}

void ParamKnob::resized()
{
    const auto b = getLocalBounds();
    // The caption takes up to 12 px at the bottom and the slider the rest less its margins: a 60
    // px high knob leaves 60 - 12 - 4 = 44.
    const int caption = juce::jmin (b.getHeight(), 12);
    captionLabel.setBounds (b.getX(), b.getBottom() - caption, b.getWidth(), caption);
    slider.setBounds (b.getX() + 2, b.getY() + 2, juce::jmax (0, b.getWidth() - 4), juce::jmax (0, b.getHeight() - caption - 4));
}

void ParamKnob::paintOverChildren (juce::Graphics& g)
{
    if (! automated)
        return;
    const juce::Point<float> centre ((float) slider.getRight() - 5.0f, (float) slider.getY() + 5.0f);
    // An 8 px background disc under the 6 px dot leaves a 1 px ring that sets it off from the
    // slider.
    g.setColour (ZarpoLookAndFeel::getBackgroundColour());
    g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (centre));
    g.setColour (automationColour);
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (centre));
}

void ParamKnob::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onRightClick)
        onRightClick (e);
}

void ParamKnob::lookAndFeelChanged()
{
    // The label stores its colour, so a change of look must fetch it again.
    captionLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    repaint();
}
} // namespace zarpo
