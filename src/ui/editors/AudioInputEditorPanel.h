#pragma once

#include "ui/editors/NodeEditorPanel.h"

namespace zarpo
{
/** The docked editor of an audio input node: tells the main window when another device was
    picked. [msg] */
class AudioInputEditorPanel : public NodeEditorPanel
{
public:
    explicit AudioInputEditorPanel (CompositionNode* node) : NodeEditorPanel (node) {}

    int getPreferredHeight() const override { return 150; }

    /** After the user picked another input device. */
    std::function<void (CompositionNode*)> onInputDeviceChanged;
};
} // namespace zarpo
