#pragma once

#include "core/ZarpoProject.h"
#include "ui/common/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class ArrangementPanel;

/** The strip that runs the project's transport and tempo and shows where playback stands. [msg] */
class TransportPanel : public juce::Component,
                       public UiFrameClock::Listener,
                       public ZarpoProject::LinkListener
{
public:
    static constexpr int refreshRateHz = 30;
    static constexpr double minTempoBpm = 20.0, maxTempoBpm = 300.0;
    static constexpr int ticksPerBeat = 960;

    /** The project may be null; then nothing acts. With hideLinkControls the Link buttons stay hidden. */
    TransportPanel (ZarpoProject* project, bool hideLinkControls);
    ~TransportPanel() override;

    void setProject (ZarpoProject* newProject);
    ZarpoProject* getProject() const noexcept { return project; }

    /** Reads the project and writes each readout and toggle only when it changed. */
    void updateDisplay();
    void updateLinkButton();
    void showLinkModeMenu();
    void applyThemeColours();
    /** The arrangement row's controls follow whether the project has an arrangement to play. */
    void refreshArrangementEnableState();

    /** "Link", or "Link"/"LinkA" with the peer count and " S" for start/stop sync. [any] */
    static juce::String linkButtonText (ZarpoProject::LinkMode mode, std::size_t peers, bool startStopSync);
    /** The readouts for a beat position (a count-in's negative one reads as the start). [any] */
    static juce::String timeText (double beat, double tempoBpm);
    static juce::String barsText (double beat, int beatsPerBar);

    bool isTempoValueMouseEvent (const juce::MouseEvent& e) const noexcept;
    /** Applies a whole-number tempo from a drag or wheel step unless it is the one shown. */
    void setTempoFromInteraction (double bpm);
    void applyTempoFromDrag (const juce::MouseEvent& e);

    /** How many times updateDisplay wrote into a control; a probe for the idle refresh. */
    int getDisplayWrites() const noexcept { return displayWrites; }

    /** May arrive on any thread: it only posts updateLinkButton to the message thread. */
    void linkStatusChanged() override;
    void uiFrameTick() override;
    bool isUiFrameVisible() const override { return isShowing(); }
    /** While playing or armed to record automation; a stop or a jump wakes the clock for the rest. */
    bool isUiFrameAnimating() const override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void lookAndFeelChanged() override { applyThemeColours(); }
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called by the play button in place of the project's play when set. */
    std::function<void()> onPlayRequested;

    juce::TextButton playButton, stopButton, resetButton, recordButton, metronomeButton;
    juce::Slider metronomeVolumeSlider;
    juce::Label tempoLabel, bpmLabel, positionLabel, barsLabel;
    juce::TextButton linkButton, linkModeButton, tapButton;
    std::unique_ptr<ArrangementPanel> arrangementPanel;

private:
    void play();
    void stop();
    void recordClicked();
    void linkClicked();
    void tapClicked();
    void tempoTextCommitted();
    bool hasAutomationSource() const;
    bool isAnyAutomationRecording() const;
    void readMetronome();

    ZarpoProject* project = nullptr;
    const bool hideLinkControls;
    int lastShownTempo = 0;
    bool tempoDragging = false;
    double dragStartTempo = 120.0;
    double wheelRemainder = 0.0;
    std::vector<std::int64_t> tapTimes;
    bool automationArmed = false;
    juce::String lastTimeText, lastBarsText, lastSectionText, lastTotalText;
    int displayWrites = 0;
    // Made on the message thread, copied by posts from Link threads.
    const juce::Component::SafePointer<TransportPanel> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportPanel)
};
} // namespace zarpo
