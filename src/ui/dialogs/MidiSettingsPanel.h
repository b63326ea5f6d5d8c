#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class MidiInputManager;
class MidiCCBindingManager;

/** The MIDI input and CC learn settings, in a dialog window of its own titled "MIDI Settings". [msg] */
class MidiSettingsPanel : public juce::Component
{
public:
    /** Opens the dialog; returns at once. */
    static void showAsDialog (MidiInputManager* inputManager, MidiCCBindingManager* bindings, juce::Component* parent);

    static constexpr const char* dialogTitle = "MIDI Settings";
};
} // namespace zarpo
