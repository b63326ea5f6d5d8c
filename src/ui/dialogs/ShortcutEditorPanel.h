#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class KeyboardShortcutManager;

/** The keyboard shortcut table, in a dialog window of its own titled "Keyboard Shortcuts". [msg] */
class ShortcutEditorPanel : public juce::Component
{
public:
    /** Opens the dialog; returns at once. */
    static void showAsDialog (KeyboardShortcutManager& shortcuts, juce::Component* parent);

    static constexpr const char* dialogTitle = "Keyboard Shortcuts";
};
} // namespace zarpo
