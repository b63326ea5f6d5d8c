#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in wavetable instrument ("zelzel"): its preset callbacks. [msg] */
class ZelzelEditorPanel : public NodeEditorPanel
{
public:
    explicit ZelzelEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 440; }

    /** "Save as Preset..." of the Presets menu. */
    std::function<void()> onSavePreset;
    /** "Browse All..." of the Presets menu. */
    std::function<void()> onBrowsePresets;
};
} // namespace zarpo
