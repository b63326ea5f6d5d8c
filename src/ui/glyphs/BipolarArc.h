#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
/** Shows and edits a modulation route's depth (drag) and polarity (right click). [msg] */
class BipolarArc : public juce::Component
{
public:
    static constexpr float halfSweepRadians = 2.670354f; // 153 degrees either side of the top
    static constexpr float pixelsPerUnit = 80.0f;

    BipolarArc();

    /** Clamped to -1..1; nothing when about equal to the current depth. */
    void setDepth (float newDepth, juce::NotificationType notification = juce::sendNotification);
    void setBipolar (bool shouldBeBipolar);
    void setColour (juce::Colour newColour);

    float getDepth() const noexcept { return depth; }
    bool isBipolar() const noexcept { return bipolar; }
    /** The text in the middle: the depth in whole percent. */
    juce::String getDepthText() const;

    /** Equal within the smallest normal float or the larger magnitude times the float epsilon. [any] */
    static bool approximatelyEqual (float a, float b) noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    std::function<void (float depth)> onDepthChange;
    std::function<void (bool bipolar)> onBipolarChange;

private:
    float depth = 0.5f;
    bool bipolar = true;
    juce::Colour colour;
    float dragStartDepth = 0.0f;
};
} // namespace zarpo
