#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace zarpo
{
class LaneSettingsContent;
class Pattern;

/** One Pattern lane's row: switch, direction, octave, speed and the call-out for the rest. [msg] */
class LaneControlStrip : public juce::Component, private juce::Timer
{
public:
    explicit LaneControlStrip (int laneIndex);
    ~LaneControlStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Blinks a pending switch; applies it itself after a second while the transport is stopped. */
    void timerCallback() override;

    void setPattern (Pattern* newPattern);
    void updateFromLane();
    void applyChanges();
    void showSettingsPopup();
    bool isTimerRunning() const noexcept { return juce::Timer::isTimerRunning(); }
    juce::Colour getLaneColour() const;

    static constexpr double fallbackMs = 1000.0;
    static constexpr std::array<float, 4> speeds { 0.25f, 0.5f, 1.0f, 2.0f };

    const int laneIndex;
    Pattern* pattern = nullptr;
    juce::TextButton enableButton;
    juce::ComboBox directionBox;
    juce::TextButton octaveDownButton;
    juce::TextButton octaveUpButton;
    std::array<juce::TextButton, 4> speedButtons;
    juce::TextButton settingsButton;
    bool blinkPhase = false;
    double pendingSince = 0.0;
    std::function<void()> onLaneChanged;
    /** Whether the transport plays; while it does the Pattern switches lanes on the beat. Unset: stopped. */
    std::function<bool()> isTransportPlaying;
    /** The call-out while it is open; it turns null once the call-out has gone. */
    juce::Component::SafePointer<LaneSettingsContent> openSettings;
    /** The clock used for the fallback, in milliseconds; replaceable by tests. */
    std::function<double()> nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    void switchOnNow();
    void shiftOctave (int semitones);
    void closeSettings();
    void laneChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneControlStrip)
};
} // namespace zarpo
