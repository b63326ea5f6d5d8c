#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
class Slicer;

/** The docked editor of a Slicer node (audio cut into slices at its transients): its audio, record and conversion
    callbacks. [msg] */
class SlicerEditorPanel : public NodeEditorPanel
{
public:
    explicit SlicerEditorPanel (CompositionNode* node);

    int getPreferredHeight() const override { return 300; }
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Gives the node the file's audio: the transport stops, the tracks are rebuilt, the transport
        plays again, and the edit is reported. A file no reader takes changes nothing and says so. */
    void loadAudioFile (const juce::File& file);
    /** The record button's toggle and colour: full while recording, faded otherwise. */
    void setRecordButtonState (bool on);

    /** Hold-to-record: the node and true on press, false on release. */
    std::function<void (CompositionNode*, bool)> onRecordArmChanged;
    /** Before the panel removes and rebuilds the node's tracks: the mixer strips let go of them. */
    std::function<void()> onBeforeTracksRebuilt;
    /** A finished WAV of the node's audio, for a new Waveform. */
    std::function<void (const juce::File&)> onConvertToWaveform;

    juce::TextButton recordButton;
};
} // namespace zarpo
