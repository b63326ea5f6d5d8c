#pragma once

#include "composition/WaveClipLibrary.h"
#include "ui/editors/AudioYouTubeRequest.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/FileDragButton.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class Waveform;
class ScribblePlugin;

/** One lane of a Waveform: enable (deferred while another lane plays), direction, speed, level and
    the settings call-out. [msg] */
class WaveLaneControlStrip : public juce::Component, private juce::Timer
{
public:
    explicit WaveLaneControlStrip (int laneIndex);
    ~WaveLaneControlStrip() override;

    void setWaveform (Waveform* node);
    void updateFromLane();
    void applyChanges();
    void showSettingsPopup();

    void paint (juce::Graphics&) override;
    void resized() override;
    /** The 8 Hz blink of a deferred enable, and its application after a second. */
    void timerCallback() override;
    bool isBlinking() const noexcept { return isTimerRunning(); }

    std::function<void()> onLaneChanged;
    /** Milliseconds of a steady clock; a test sets its own. */
    std::function<double()> nowMs = [] { return juce::Time::getMillisecondCounterHiRes(); };

    /** The direction box is narrow: its text may run up to the chevron. */
    struct CompactComboLook : public ZarpoLookAndFeel
    {
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    };
    CompactComboLook compactLook;

    juce::TextButton enableButton;
    juce::ComboBox directionBox;
    std::array<juce::TextButton, 4> speedButtons;
    juce::Slider levelKnob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::TextButton settingsButton;

    static constexpr std::array<float, 4> speeds { 0.25f, 0.5f, 1.0f, 2.0f };

private:
    bool laneActive() const;

    const int laneIndex;
    Waveform* waveform = nullptr;
    bool blinkPhase = false;
    double lastToggleMs = 0.0;
};

/** The docked editor of a Waveform node (an audio loop played by four lanes): the audio with its
    sample and loop regions and the moving playheads, the lane strips, and the shared audio actions. [msg] */
class WaveformEditorPanel : public NodeEditorPanel, public juce::FileDragAndDropTarget
{
public:
    enum class DragMode
    {
        None = 0,
        LoopStart = 1,
        LoopEnd = 2,
        SampleStart = 3,
        SampleEnd = 4,
        Scrub = 5
    };

    /** The audio, the shaded sample region, the loop ruler with its handles and the playheads. */
    class WaveformDisplay : public juce::Component, private juce::Timer
    {
    public:
        WaveformDisplay();
        ~WaveformDisplay() override;

        void setWaveform (Waveform* node);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        /** 30 Hz: repaints only when a lane moved (every tick while scribbling). */
        void timerCallback() override;

        std::function<void()> onRegionChanged;
        std::function<void()> onSampleRangeChanged;
        std::function<void (float x, float y, bool down)> onScrub;
        bool scribbleMode = false;
        const std::atomic<float>* playPosition = nullptr;
        DragMode getDragMode() const noexcept { return dragMode; }
        /** Repaints asked for by the timer, for the idle check. */
        int timerRepaints = 0;

    private:
        juce::Rectangle<float> getArea() const;
        float xForBeat (double beat) const;
        double beatForX (float x) const;
        double resolvedSampleEnd() const;
        double resolvedLoopEnd() const;
        bool loopIsUserSet() const;
        /** The bounds the drag of the mode keeps its marker in. */
        juce::Range<double> dragBounds (DragMode mode) const;

        Waveform* waveform = nullptr;
        std::array<double, 4> lastPositions {};
        DragMode dragMode = DragMode::None;
        double grabbedValue = 0.0;
    };

    explicit WaveformEditorPanel (CompositionNode* node);
    ~WaveformEditorPanel() override;

    int getPreferredHeight() const override { return 340; }
    /** The top row, a short waveform and the four lane strips whole. */
    int getMinimumHeight() const override { return 270; }
    /** A lane strip: its buttons and a 28 px level knob. */
    static constexpr int stripRowHeight = 30;
    void paint (juce::Graphics&) override;
    void resized() override;
    void setNode (CompositionNode* newNode) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Gives the node the file's audio: the transport stops, the tracks are rebuilt, the transport
        plays again, and the edit is reported. A file no reader takes changes nothing and says so. */
    void loadAudioFile (const juce::File& file);
    void loadClip (const WaveClipLibrary::WaveClipInfo& clip);
    /** The record button's toggle and colour: full while recording, faded otherwise. */
    void setRecordButtonState (bool on);
    void updateFromWaveform();

    void showLoadFileDialog();
    void showWaveLibraryMenu();
    void randomizeWave();
    void showYouTubeSliceDialog();
    void startYouTubeSlice (const juce::String& input);
    void resetRegion();
    void halveLength();
    void doubleLength();
    void toggleStretchMode();
    void toggleOutputRouting();
    void armScribble();
    void disarmScribble();
    bool isScribbleArmed() const noexcept { return scribbleArmed; }
    void showSaveWavDialog();
    /** The sample and loop region of the node's file as a 16-bit WAV, through a temporary file
        beside the target. False when nothing could be written. */
    bool writeRegionToWav (const juce::File& target) const;
    void convertToSlicer();

    /** Hold-to-record: the node and true on press, false on release. */
    std::function<void (CompositionNode*, bool)> onRecordArmChanged;
    /** Before the panel removes and rebuilds the node's tracks: the mixer strips let go of them. */
    std::function<void()> onBeforeTracksRebuilt;
    /** After the output routing changed: the node is wired and routed again. */
    std::function<void (Waveform*)> onRoutingChanged;
    /** A finished WAV of the node's audio, for a new Slicer. */
    std::function<void (const juce::File&)> onConvertToSlicer;

    WaveformDisplay display;
    EditorToolbar toolbar;
    juce::TextButton* waveLibraryButton = nullptr;
    juce::TextButton* stretchButton = nullptr;
    juce::TextButton* routingButton = nullptr;
    juce::TextButton* scribbleButton = nullptr;
    FileDragButton wavButton { "WAV" };
    juce::Slider windowSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    juce::TextButton recordButton;
    std::array<std::unique_ptr<WaveLaneControlStrip>, 4> strips;
    AudioYouTubeRequest youTube;

private:
    bool beginReplace();
    void finishReplace (bool wasPlaying);
    void resync();
    /** The sample and loop region back to the whole audio. */
    void clearRegion();
    /** After an edit of the region or length: playback follows, the display repaints, the edit is reported. */
    void afterRegionEdit();
    void handleScrub (float x, float y, bool down);
    void finalizeScribble();
    ScribblePlugin* findScribble() const;

    Waveform* waveform = nullptr;
    bool scribbleArmed = false;
    std::vector<int> separators;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformEditorPanel)
};
} // namespace zarpo
