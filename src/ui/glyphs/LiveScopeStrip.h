#pragma once

#include "ui/common/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace zarpo
{
/** The scrolling trace of a modulation source's current value, sampled at 30 Hz while showing. [msg] */
class LiveScopeStrip : public juce::Component, private UiFrameClock::Listener
{
public:
    static constexpr int ringSize = 256;
    static constexpr int rateHz = 30;

    /** The value function may be empty; it must not block. */
    LiveScopeStrip (std::function<float()> valueFunction, juce::Colour colour);
    ~LiveScopeStrip() override;

    void setColour (juce::Colour newColour);
    void setBipolar (bool shouldBeBipolar);
    bool isBipolar() const noexcept { return bipolar; }

    /** One sample as a frame tick takes it; frame-animated code is stepped this way in tests. */
    void takeSample();
    /** The samples, oldest first. */
    float getSample (int age) const noexcept { return ring[(size_t) ((writeIndex + age) % ringSize)]; }

    void paint (juce::Graphics&) override;

private:
    void uiFrameTick() override { takeSample(); }
    bool isUiFrameVisible() const override { return isShowing(); }

    std::function<float()> value;
    juce::Colour colour;
    std::array<float, ringSize> ring {};
    int writeIndex = 0;
    bool bipolar = true;
};
} // namespace zarpo
