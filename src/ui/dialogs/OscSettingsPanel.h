#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarpo
{
class OscService;

/** The OSC ports and addresses, in a dialog window of its own titled "OSC Settings". [msg] */
class OscSettingsPanel : public juce::Component
{
public:
    /** Opens the dialog; returns at once. */
    static void showAsDialog (OscService* service, juce::Component* parent);

    static constexpr const char* dialogTitle = "OSC Settings";
};
} // namespace zarpo
