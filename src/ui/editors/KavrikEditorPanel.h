#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of a plug-in node playing the built-in instrument "kavrik": its preset callbacks. [msg] */
class KavrikEditorPanel : public NodeEditorPanel
{
public:
    explicit KavrikEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 200; }

    /** "Save as Preset..." of the Presets menu. */
    std::function<void()> onSavePreset;
    /** "Browse All..." of the Presets menu. */
    std::function<void()> onBrowsePresets;
};
} // namespace zarpo
