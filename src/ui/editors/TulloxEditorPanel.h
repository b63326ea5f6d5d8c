#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in drum machine ("tullox"): its preset callbacks. [msg] */
class TulloxEditorPanel : public NodeEditorPanel
{
public:
    explicit TulloxEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 170; }

    /** "Save as Preset..." of the Presets menu. */
    std::function<void()> onSavePreset;
    /** "Browse All..." of the Presets menu. */
    std::function<void()> onBrowsePresets;
};
} // namespace zarpo
