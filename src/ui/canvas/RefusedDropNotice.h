#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
/** The short note a canvas shows beside a cable drop it refused, saying why; it fades out on its own. [msg] */
class RefusedDropNotice : public juce::Component
{
public:
    static constexpr double holdSeconds = 2.5;
    static constexpr double fadeSeconds = 1.0;

    RefusedDropNotice();

    /** Shows the text just above and left of the point (parent coordinates), kept inside the
        parent, from the time given in seconds; an empty text hides the notice. */
    void show (const juce::String& text, juce::Point<float> nearPoint, double nowSeconds);
    void hide();
    /** The frame clock's time in seconds: fully shown for holdSeconds, then fading, then hidden. */
    void tick (double nowSeconds);
    /** The text on show; empty once the notice has gone. */
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics&) override;

private:
    juce::String text;
    double shownAtSeconds = 0.0;
};
} // namespace zarpo
