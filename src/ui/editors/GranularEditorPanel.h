#pragma once

#include "composition/WaveClipLibrary.h"
#include "ui/common/UiFrameClock.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/FileDragButton.h"
#include "ui/widgets/ParamKnob.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class Granular;

/** The docked editor of a Granular node: playback mode, grain envelope, the audio's overview with the
    grain position and scatter over it, and the eight grain knobs. Audio comes from a file, a drop or
    the wave library and leaves as a WAV. [msg] */
class GranularEditorPanel : public NodeEditorPanel, public juce::FileDragAndDropTarget
{
public:
    /** The overview with the scatter band, the position line and a dot per sounding grain. */
    class GranularWaveformDisplay : public juce::Component, public UiFrameClock::Listener
    {
    public:
        GranularWaveformDisplay();
        ~GranularWaveformDisplay() override;

        void setGranular (Granular* node);
        void paint (juce::Graphics&) override;
        void uiFrameTick() override;
        bool isUiFrameVisible() const override { return isShowing(); }

    private:
        Granular* granular = nullptr;
    };

    explicit GranularEditorPanel (CompositionNode* node);
    ~GranularEditorPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() const override { return 230; }
    /** Below this the knob row loses its knobs. */
    int getMinimumHeight() const override { return 230; }
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Every control from the node, without notification. */
    void updateFromGranular();
    /** Replaces the node's audio with the file; the node keeps its name. A file no reader takes
        changes nothing and says so. */
    void loadAudioFile (const juce::File& file);
    /** Replaces the node's audio with a library clip; the node keeps its name. */
    void loadClip (const WaveClipLibrary::WaveClipInfo& clip);
    void showLoadFileDialog();
    void showWaveLibraryMenu();
    /** A random library clip with randomized grain settings. */
    void randomizeWave();
    void showSaveWavDialog();

    /** Before the panel removes and rebuilds the node's tracks: the mixer strips let go of them. */
    std::function<void()> onBeforeTracksRebuilt;

    GranularWaveformDisplay display;
    std::array<std::unique_ptr<ParamKnob>, 8> knobs;
    juce::TextButton modeButton { "Free-Running" };
    juce::ComboBox envelopeBox;
    juce::Label envelopeLabel { {}, "Envelope" };
    EditorToolbar toolbar;
    juce::TextButton* waveLibraryButton = nullptr;
    FileDragButton wavButton { "WAV" };

    /** The parameter ids of the knobs, in order. */
    static const std::array<const char*, 8> knobParameterIds;

private:
    Granular* granular = nullptr;
    std::vector<int> separators;

    /** Stops, lets the mixer go and removes the tracks; returns whether the transport played. */
    bool beginReplace();
    void finishReplace (bool wasPlaying);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GranularEditorPanel)
};
} // namespace zarpo
