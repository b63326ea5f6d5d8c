#pragma once

#include "composition/WaveClipLibrary.h"
#include "ui/common/UiFrameClock.h"
#include "ui/editors/AudioYouTubeRequest.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/FileDragButton.h"

#include <functional>
#include <vector>

namespace zarpo
{
class Slicer;
class ScribblePlugin;

/** The docked editor of a Slicer node (audio cut into slices that notes play): the slices with their
    markers and note names, auditions by click, re-slicing, and the shared audio actions. [msg] */
class SlicerEditorPanel : public NodeEditorPanel, public juce::FileDragAndDropTarget
{
public:
    /** The audio with its slices shaded, marker lines from marker 1 and a note label per wide slice. */
    class SlicerWaveformDisplay : public juce::Component, public UiFrameClock::Listener
    {
    public:
        SlicerWaveformDisplay();
        ~SlicerWaveformDisplay() override;

        void setSlicer (Slicer* node);
        /** The slice under x (component coordinates), or -1. */
        int hitTestSliceIndex (float x) const;
        /** "C2" for 48, "C#3" for 61. [any] */
        static juce::String midiNoteName (int note);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void uiFrameTick() override;
        bool isUiFrameVisible() const override { return isShowing(); }

        std::function<void()> onMarkersChanged;
        std::function<void (int slice, bool down)> onSliceAudition;
        std::function<void (float x, float y, bool down)> onScrub;
        bool scribbleMode = false;
        /** The read position 0..1 while scrubbing; null when there is none to show. */
        const std::atomic<float>* playPosition = nullptr;

        int getGrabbedMarker() const noexcept { return grabbedMarker; }
        int getAuditionedSlice() const noexcept { return auditionedSlice; }

    private:
        juce::Rectangle<float> getArea() const;
        float xForSample (long long sample, long long total, juce::Rectangle<float> area) const;
        juce::Point<float> unitPosition (juce::Point<float> p) const;

        Slicer* slicer = nullptr;
        int grabbedMarker = -1;
        long long grabbedValue = 0;
        int auditionedSlice = -1;
        bool scrubbing = false;
    };

    explicit SlicerEditorPanel (CompositionNode* node);
    ~SlicerEditorPanel() override;

    int getPreferredHeight() const override { return 300; }
    void paint (juce::Graphics&) override;
    void resized() override;
    void setNode (CompositionNode* newNode) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Gives the node the file's audio and slices it: the transport stops, the tracks are rebuilt,
        the transport plays again, and the edit is reported. A file no reader takes changes nothing
        and says so. */
    void loadAudioFile (const juce::File& file);
    /** The same with a library clip, named after it. */
    void loadClip (const WaveClipLibrary::WaveClipInfo& clip);
    /** The record button's toggle and colour: full while recording, faded otherwise. */
    void setRecordButtonState (bool on);
    /** The sensitivity slider from the node. */
    void updateFromSlicer();

    void showLoadFileDialog();
    void showWaveLibraryMenu();
    void randomizeWave();
    void showYouTubeSliceDialog();
    void startYouTubeSlice (const juce::String& input);
    void detectTransients();
    void sliceStraight (bool sixteenths);
    void auditionSlice (int slice, bool down);
    void armScribble();
    void disarmScribble();
    void showSaveWavDialog();
    void convertToWaveform();
    bool isScribbleArmed() const noexcept { return scribbleArmed; }

    /** Hold-to-record: the node and true on press, false on release. */
    std::function<void (CompositionNode*, bool)> onRecordArmChanged;
    /** Before the panel removes and rebuilds the node's tracks: the mixer strips let go of them. */
    std::function<void()> onBeforeTracksRebuilt;
    /** A finished WAV of the node's audio, for a new Waveform. */
    std::function<void (const juce::File&)> onConvertToWaveform;

    SlicerWaveformDisplay display;
    EditorToolbar toolbar;
    juce::TextButton* waveLibraryButton = nullptr;
    juce::TextButton* scribbleButton = nullptr;
    FileDragButton wavButton { "WAV" };
    juce::Slider windowSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    juce::TextButton recordButton;
    juce::Label sensitivityLabel { {}, "Sensitivity" };
    juce::Slider sensitivitySlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    AudioYouTubeRequest youTube;

private:
    void stopTransportForSlicerEdit();
    void resumeTransportAfterSlicerEdit();
    void reloadAndSlice();
    bool beginReplace();
    void finishReplace (bool wasPlaying);
    void handleScrub (float x, float y, bool down);
    void finalizeScribble();
    ScribblePlugin* findScribble() const;

    Slicer* slicer = nullptr;
    bool scribbleArmed = false;
    bool resumeAfterEdit = false;
    std::vector<int> separators;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicerEditorPanel)
};
} // namespace zarpo
