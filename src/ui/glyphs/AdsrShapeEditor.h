#pragma once

#include "ui/widgets/DraggingHandCursor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** The four-handle envelope editor: attack, decay and release times and the sustain level. [msg] */
class AdsrShapeEditor : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int maxAreaWidth = 720;
    static constexpr float handleHitRadius = 9.0f;

    struct Range
    {
        float minimum = 0.001f, maximum = 5.0f;
    };

    struct Layout
    {
        float leftX = 0, attackPeakX = 0, decayEndX = 0, sustainEndX = 0, releaseEndX = 0;
        float topY = 0, bottomY = 0, sustainY = 0, segmentWidth = 0;
    };

    AdsrShapeEditor();

    /** Times clamped to their ranges, sustain to 0..1; repaints, reports nothing. */
    void setValues (float attack, float decay, float sustain, float release);
    void setColour (juce::Colour newColour);

    float getAttack() const noexcept { return attack; }
    float getDecay() const noexcept { return decay; }
    float getSustain() const noexcept { return sustain; }
    float getRelease() const noexcept { return release; }

    /** The local bounds, at most 720 px wide, from the left: it grows with a wide section. */
    juce::Rectangle<float> envelopeArea() const;
    Layout computeLayout (juce::Rectangle<float> area) const;
    /** 1..4 for the handle within 9 px of the point (the first one), 0 for none. */
    static int handleAt (juce::Point<float> point, const Layout& layout) noexcept;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Written by owners before the first setValues. */
    Range attackRange, decayRange, releaseRange;

    /** "attack", "decay", "sustain" or "release" with the new value, on every drag event. */
    std::function<void (const juce::String& parameter, float value)> onChange;

    int getDragHandle() const noexcept { return dragHandle; }

private:
    const juce::MouseCursor handCursor = makeDraggingHandCursor();
    void notify (const juce::String& name, float value);

    float attack = 0.05f, decay = 0.2f, sustain = 0.7f, release = 0.3f;
    juce::Colour colour;
    int hoverHandle = 0, dragHandle = 0;
};
} // namespace zarpo
