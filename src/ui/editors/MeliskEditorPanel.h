#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in singing instrument ("melisk"): its preset callbacks. [msg] */
class MeliskEditorPanel : public NodeEditorPanel
{
public:
    explicit MeliskEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 380; }

    /** "Save as Preset..." of the Presets menu. */
    std::function<void()> onSavePreset;
    /** "Browse All..." of the Presets menu. */
    std::function<void()> onBrowsePresets;
    /** A finished bounce: the WAV file and "waveform" or "slicer", the kind of node to make. */
    std::function<void (const juce::File&, const juce::String&)> onBounceToNewNode;

};
} // namespace zarpo
