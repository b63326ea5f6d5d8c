#pragma once

#include "core/SceneManager.h"
#include "engine/AudioTrack.h"
#include "engine/plugins/LevelMeasurer.h"
#include "ui/common/PaintDiagnosticsCollector.h"
#include "ui/common/UiFrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace zarpo
{
class ZarpoProject;

/** The full-window page for playing live: transport, scene pads, macro sliders and simple mixer
    faders with meters, shown in place of the normal content. [msg] */
class PerformanceView : public juce::Component,
                        private SceneManager::Listener,
                        private juce::ScrollBar::Listener,
                        public UiFrameClock::Listener
{
public:
    static constexpr int frameRateHz = 30;
    static constexpr int headerHeight = 48;
    static constexpr int mixerSectionHeight = 200;
    static constexpr double slowPaintMicros = 4000.0;

    /** A slider whose paints the view's collector times. */
    class TimedSlider : public juce::Slider
    {
    public:
        explicit TimedSlider (PerformanceView& owner) : view (owner) {}
        void paint (juce::Graphics&) override;

    private:
        PerformanceView& view;
    };

    /** One big scene pad: any click recalls, Ctrl-click captures. */
    class ScenePad : public juce::Component
    {
    public:
        ScenePad (PerformanceView& owner, int sceneIndex);

        bool populated = false, active = false, crossfadeTarget = false, pending = false;
        juce::String name;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        PerformanceView& view;
        int index;
    };

    /** A macro-knob source's row; the source is found again by id whenever it is read. */
    struct MacroRow
    {
        juce::Uuid sourceId;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<TimedSlider> slider;
    };

    /** A track feeding the Mixer: its fader and stereo meter. */
    struct MixerStrip
    {
        juce::String name;
        engine::AudioTrack::Ptr track;
        juce::WeakReference<engine::LevelMeasurer> measurer;  // the one the client is attached to
        engine::LevelMeasurer::Client client;
        float levelLeft = 0.0f, levelRight = 0.0f, peakLeft = 0.0f, peakRight = 0.0f;
        std::unique_ptr<TimedSlider> fader;
        /** The meters' bar heights and peak marks in pixels as last asked to repaint. */
        std::array<int, 4> shownMeters { -1, -1, -1, -1 };
    };

    PerformanceView();
    ~PerformanceView() override;

    /** Rebuilds pads, macros and strips from the project; null empties the view. */
    void setProject (ZarpoProject* newProject);
    ZarpoProject* getProject() const noexcept { return project; }
    /** 0, 1, 2, 4, 8 or 16 beats from the selector; 0 for no choice. */
    double getSelectedCrossfadeBeats() const;
    /** Without a project nothing; Ctrl captures, else a populated scene is recalled. */
    void handleScenePadClick (int sceneIndex, juce::ModifierKeys modifiers);

    void refreshSceneSlots();
    void refreshMacroKnobs();
    void rebuildMixerStrips();
    void updateTransportDisplay();

    void uiFrameTick() override;
    bool isUiFrameVisible() const override { return isShowing(); }
    /** While playing, fading or waiting to recall a scene, or while a meter still falls. */
    bool isUiFrameAnimating() const override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    juce::ComboBox& getFadeSelector() noexcept { return fadeSelector; }
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    juce::TextButton& getToStartButton() noexcept { return toStartButton; }
    juce::Label& getTempoLabel() noexcept { return tempoLabel; }
    juce::Label& getPositionLabel() noexcept { return positionLabel; }
    juce::Label& getNoMacrosLabel() noexcept { return noMacrosLabel; }
    ScenePad& getPad (int index) { return *pads[(size_t) index]; }
    const std::vector<std::unique_ptr<MacroRow>>& getMacroRows() const noexcept { return macroRows; }
    const std::vector<std::unique_ptr<MixerStrip>>& getStrips() const noexcept { return strips; }
    PaintDiagnosticsCollector& getPaintCollector() noexcept { return paintCollector; }
    /** The width of each mixer strip: the strips share the width inside the 8 px margins, but
        none is narrower than 60 px; strips that do not fit scroll sideways. */
    int getStripWidth() const noexcept;
    /** Strip k's box in the view's coordinates, where the scroll puts it now. */
    juce::Rectangle<int> getStripBounds (int k) const noexcept;
    /** Where strip k's two meters are drawn, within the strips' clip. */
    juce::Rectangle<int> getMeterArea (int k) const noexcept;
    /** Shown only while the strips are wider than the view; it moves them by whole pixels. */
    juce::ScrollBar& getStripScrollBar() noexcept { return stripScrollBar; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void activeSceneChanged (int) override;
    void crossfadeStarted (int) override;
    void crossfadeProgressChanged (float) override;
    void crossfadeCompleted (int) override;
    void sceneContentChanged (int) override;
    void scenePending (int) override;

    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void layoutStrips (int mixerTop, int mixerHeight);

    void postSceneRefresh (bool repaintAll, bool rebuildMacros);
    void detachStripMeters();
    void updateStripMeters (MixerStrip&);

    ZarpoProject* project = nullptr;
    juce::TextButton playButton, stopButton, toStartButton;
    juce::Label tempoLabel, positionLabel, escLabel { {}, "Esc to exit" };
    int shownTempo = -1;
    juce::String shownPosition;
    std::array<std::unique_ptr<ScenePad>, SceneManager::numScenes> pads;
    juce::Label fadeLabel { {}, "Xfade:" };
    juce::ComboBox fadeSelector;
    std::vector<std::unique_ptr<MacroRow>> macroRows;
    juce::Label noMacrosLabel { {}, "No macros" };
    std::vector<std::unique_ptr<MixerStrip>> strips;
    juce::ScrollBar stripScrollBar { false };
    int stripScroll = 0;
    PaintDiagnosticsCollector paintCollector;
    bool crossfading = false;
    float crossfadeProgress = 0.0f;
    float shownCrossfade = 0.0f;   // the bar's width as last asked to repaint

    JUCE_DECLARE_WEAK_REFERENCEABLE (PerformanceView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformanceView)
};
} // namespace zarpo
