#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in effect effects ("reverb", "delay", "eq", "compressor", "chorus", "phaser", "filter"): its preset callbacks. [msg] */
class InternalEffectEditorPanel : public NodeEditorPanel
{
public:
    explicit InternalEffectEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 130; }

    /** "Save as Preset..." of the Presets menu. */
    std::function<void()> onSavePreset;
    /** "Browse All..." of the Presets menu. */
    std::function<void()> onBrowsePresets;
};
} // namespace zarpo
