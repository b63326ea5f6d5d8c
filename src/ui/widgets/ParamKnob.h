#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** A captioned rotary knob with a dot that shows it is automated. [msg] */
class ParamKnob : public juce::Component
{
public:
    explicit ParamKnob (const juce::String& caption, const juce::String& tooltip = {});

    /** Range, value (without notification) and the double-click / Alt+click return value. */
    void setup (double minimum, double maximum, double interval, double value, const juce::String& tooltip = {});
    void setDefaultValue (double value);
    void setCaption (const juce::String& text);
    /** Shows the dot in the colour; a transparent colour hides it. Repaints only on a change. */
    void setAutomated (juce::Colour colour);
    bool isAutomated() const noexcept { return automated; }

    void resized() override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;

    /** A right press on the knob's own area (caption and margins; the slider takes its own). */
    std::function<void (const juce::MouseEvent&)> onRightClick;

    juce::Slider slider;
    juce::Label captionLabel;

private:
    juce::Colour automationColour { 0x00000000 };
    bool automated = false;
};
} // namespace zarpo
