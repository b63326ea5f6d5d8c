#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in four-oscillator synth ("pravino"): its preset callbacks. [msg] */
class PravinoEditorPanel : public NodeEditorPanel
{
public:
    explicit PravinoEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 400; }

    /** "Save as Preset..." of the Presets menu. */
    std::function<void()> onSavePreset;
    /** "Browse All..." of the Presets menu. */
    std::function<void()> onBrowsePresets;
};
} // namespace zarpo
