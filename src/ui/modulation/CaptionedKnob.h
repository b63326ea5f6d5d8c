#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** A source card's knob with its caption under it. [msg] */
class CaptionedKnob : public juce::Component
{
public:
    CaptionedKnob (const juce::String& captionText, const juce::String& tooltip);

    void resized() override;

    juce::Slider knob;
    juce::Label caption;
};

/** A rotary knob without a text box over min..max in steps of interval, at value (no notification). */
void setupKnob (juce::Slider& knob, double minimum, double maximum, double interval, double value, const juce::String& tooltip);
} // namespace zarpo
