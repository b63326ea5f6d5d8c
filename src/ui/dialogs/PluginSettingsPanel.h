#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarpo
{
/** The plug-in formats and folders, in a dialog window of its own titled "Plugin Settings". [msg] */
class PluginSettingsPanel : public juce::Component
{
public:
    /** Opens the dialog; returns at once. */
    static void showAsDialog (juce::AudioPluginFormatManager& formats, juce::PropertiesFile* settings, juce::Component* parent);

    static constexpr const char* dialogTitle = "Plugin Settings";
};
} // namespace zarpo
