#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class Pattern;

/** The call-out of one Pattern lane: speed, pitch, velocity, inversion and looping, written at every change. [msg] */
class LaneSettingsContent : public juce::Component
{
public:
    LaneSettingsContent (Pattern* pattern, int laneIndex, std::function<void()> onChange);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Writes all five controls into the lane. */
    void applyToLane();
    /** Stops every further write: the lane's owner is going. */
    void detach();

    Pattern* pattern;
    int laneIndex;
    std::function<void()> onChange;
    juce::Label speedLabel { {}, "Speed" };
    juce::Label pitchLabel { {}, "Pitch" };
    juce::Label velocityLabel { {}, "Vel" };
    juce::Slider speedSlider;
    juce::Slider pitchSlider;
    juce::Slider velocitySlider;
    juce::ToggleButton invertedToggle { "Inverted" };
    juce::ToggleButton loopToggle { "Loop" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneSettingsContent)
};
} // namespace zarpo
