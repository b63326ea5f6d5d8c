#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zarpo
{
class OscService;

/** The "OSC Settings" dialog's content: the service's switch, ports and host, its state and message counts. [msg] */
class OscSettingsPanel : public juce::Component,
                         private juce::Timer
{
public:
    static constexpr const char* dialogTitle = "OSC Settings";
    static constexpr int defaultReceivePort = 9000;
    static constexpr int defaultSendPort = 9001;

    /** The service must outlive the panel. */
    explicit OscSettingsPanel (OscService& service);
    ~OscSettingsPanel() override;

    /** Opens the panel (420 x 330) in its own window and returns at once; Escape closes it.
        Nothing opens without a service. */
    static void showAsDialog (OscService* service, juce::Component* parent);

    /** "Listening on port n" while the service is on, else "Disconnected". */
    void updateStatus();
    /** "In: n  Out: m" from the service's counters; the timer does this twice a second. */
    void updateCounters();
    /** Service and controls back to off, 9000, "127.0.0.1" and 9001. */
    void resetToDefaults();

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    const std::vector<juce::Rectangle<int>>& getDividers() const noexcept { return dividers; }

    juce::ToggleButton enableToggle { "Enable OSC" };
    juce::Label connectionHeader, statusHeader, receivePortLabel, sendHostLabel, sendPortLabel;
    juce::Slider receivePortSlider;
    juce::TextEditor sendHostEditor;
    juce::Slider sendPortSlider;
    juce::Label statusLabel, countersLabel;
    juce::TextButton resetButton { "Reset" };

private:
    void timerCallback() override;
    void applyDimColours();

    OscService& service;
    std::vector<juce::Rectangle<int>> dividers;

    JUCE_DECLARE_NON_COPYABLE (OscSettingsPanel)
};
} // namespace zarpo
