#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace zarpo::testing
{
/** The description a scan would find for a plug-in installed from Debian's packages, or none when
    the plug-in (or its format) is not there. An empty name takes the file's first plug-in. */
std::optional<juce::PluginDescription> findInstalledPlugin (juce::AudioPluginFormatManager& formats,
                                                            const juce::String& formatName,
                                                            const juce::String& fileOrIdentifier,
                                                            const juce::String& name = {});
} // namespace zarpo::testing
