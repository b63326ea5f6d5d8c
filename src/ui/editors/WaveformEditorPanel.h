#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
class Waveform;

/** The docked editor of a Waveform node (an audio loop played by four lanes): its audio, record and conversion
    callbacks. [msg] */
class WaveformEditorPanel : public NodeEditorPanel
{
public:
    explicit WaveformEditorPanel (CompositionNode* node);

    int getPreferredHeight() const override { return 340; }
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
    /** After the output routing changed: the node is wired and routed again. */
    std::function<void (Waveform*)> onRoutingChanged;
    /** A finished WAV of the node's audio, for a new Slicer. */
    std::function<void (const juce::File&)> onConvertToSlicer;

    juce::TextButton recordButton;
};
} // namespace zarpo
